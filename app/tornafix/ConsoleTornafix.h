// The console front-end of tornafix: one table of commands (each one word after "--" and its
// value) and of the options they share, the help text made from it, and the exit codes.
#pragma once

#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "common/Comandos.h"
#include "common/SaidaPrograma.h"

namespace tornafix {

using nutil::kSaidaFalha;
using nutil::kSaidaOk;
using nutil::kSaidaUso;
using nutil::TErroUso;

// The command line, parsed: the command, its value, the options with their values.
struct TArgsConsole {
  std::string comando;                        // "verificar", ... ("" for none)
  std::string valor;                          // the command's value (the database), or the
                                              // first plain argument when there is no command
  std::map<std::string, std::string> opcoes;  // "gfix" -> "/usr/bin/gfix"
  bool ajuda = false;
  // A command that reads its own options (--calcular-conf) gets every argument as given.
  bool opcoesProprias = false;
  std::vector<std::string> argumentos;
  std::string Opcao(const std::string& nome, const std::string& padrao = "") const;
};

// What a row of the table of commands does. A command (executar set) takes a value when the
// row names its arguments ("DB"), and the shared options; a command with options of its own
// (the server configuration's) must come first, gets every argument and brings its own usage
// lines instead of a help line. A row without executar is an option with a value, for the
// commands that use it. A new command is one more row of ComandosConsole() and a function.
struct TAcaoTornafix {
  int (*executar)(const TArgsConsole& args) = nullptr;
  bool opcoesProprias = false;
};
using TComandoConsole = nutil::TComando<TAcaoTornafix>;
const std::vector<TComandoConsole>& ComandosConsole();

TArgsConsole AnalisarLinhaTornafix(const std::vector<std::string>& args);
void MostrarAjuda(std::ostream& saida);
// Runs the command of args; returns the exit code.
int ExecutarConsole(const TArgsConsole& args);

// The password for the tools: ISC_PASSWORD when set, else one line of entrada (read without
// echo after pergunta when a person types at the terminal), else the configured default
// administrator password.
std::string SenhaConsole(std::istream& entrada, const std::string& pergunta);

}  // namespace tornafix
