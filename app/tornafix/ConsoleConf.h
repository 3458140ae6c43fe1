// The console commands of the server configuration: the tuning proposal without the window,
// and the UDF copy.
//
//   tornafix --calcular-conf [--memoria MB] [--perc P] [--cpus N] [--usuarios U]
//                            [--page-size S] [--classic] [--dedicado] [--base CONEXAO]
//                            [--arquivo-conf PATH] [--salvar]
//   tornafix --copiar-udfs
//
// A value not given is read from the machine as the window reads it (memory, 50 or 80 per
// cent, processors, the server kind, the installation's firebird.conf). --base names a
// database (servidor/porta:caminho, servidor:caminho or a local path) whose page size and
// other attachments are read; its password comes from ISC_PASSWORD when set, else from the
// standard input, else the default administrator password of the build; the user from
// ISC_USER, else SYSDBA. The proposal is printed exactly as the window's memo shows it;
// --salvar then writes it into the conf file after the dated backup copy.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "common/Interacao.h"
#include "common/Marcadores.h"

namespace tornafix {

// args: the arguments after the command's own switch (a leading "--calcular-conf" or
// "--copiar-udfs" is skipped too). Returns the exit code: 0; 64 with the reason told through
// interacao for an input missing, invalid or out of its range (nothing is computed or written);
// 1 for a failed connection or a failed save.
int ComandoCalcularConf(const std::vector<std::string>& args, nutil::TInteracao& interacao);
int ComandoCalcularConf(const std::vector<std::string>& args, nutil::TInteracao& interacao,
                        std::ostream& saida, std::istream& entrada);
// Copies the UDF libraries; 1 when no Firebird installation was found or a copy failed.
int ComandoCopiarUdfs(const std::vector<std::string>& args, nutil::TConfig& config,
                      nutil::TInteracao& interacao);

// The usage lines of both commands, for the program's help.
std::string UsoComandosConf();

}  // namespace tornafix
