// The console front-end of tornafix: a table of commands (each one word after "--" and its
// value), a table of options shared by them, the help text and the exit codes.
#pragma once

#include <iosfwd>
#include <map>
#include <string>
#include <vector>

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

// One console command. A new command is one more row of ComandosConsole() and a function.
// A wizard command takes a value and the shared options; a command with options of its own
// (the server configuration's) must come first, gets every argument and brings its own usage
// lines instead of a help line.
struct TComandoConsole {
  const char* nome;   // "verificar" for --verificar
  const char* valor;  // its value in the help ("DB"), or "" when it takes none
  const char* ajuda;  // one line of help; nullptr for a command with options of its own
  int (*executar)(const TArgsConsole& args);
  bool opcoesProprias = false;
};
const std::vector<TComandoConsole>& ComandosConsole();

// An option with a value, for the commands that use it.
struct TOpcaoConsole {
  const char* nome;   // "gfix" for --gfix
  const char* valor;  // its value in the help
  const char* ajuda;
};
const std::vector<TOpcaoConsole>& OpcoesConsole();

TArgsConsole AnalisarLinhaTornafix(const std::vector<std::string>& args);
void MostrarAjuda(std::ostream& saida);
// Runs the command of args; returns the exit code.
int ExecutarConsole(const TArgsConsole& args);

// The password for the tools: ISC_PASSWORD when set, else one line from the standard input
// (read without echo from a terminal), else the configured default administrator password.
std::string SenhaConsole();

}  // namespace tornafix
