// The command line of velbrak and its console front-end: one table of commands (the switch, its
// operands, its help, what it runs), from which the help page is made too. Options beginning
// with "--" (and their operands) are taken out first; what remains goes to the start-up rules
// (job file, automatic mode, restore). Exit codes: 0 done, 1 stopped by an error (file error,
// run stopped or unavailable), 2 ran to its end with failures left, 64 bad command line
// (nothing is written then).
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "backup/job/SessaoBackup.h"
#include "common/SaidaPrograma.h"

namespace velbrak {

// The commands of the console, one row each in the table of ConsoleVelbrak.cpp (the switch, its
// operands, the help, what it runs).
enum class TComandoConsole {
  Nenhum,           // the start-up: interactive, or automatic from the arguments
  Mostrar,          // --mostrar
  Definir,          // --definir CHAVE=VALOR [...]
  DefinirSenha,     // --definir-senha CHAVE (password on standard input)
  AdicionarBase,    // --adicionar-base SERVIDOR PORTA BASE USUARIO (password on standard input)
  RemoverBase,      // --remover-base N
  EditarBase,       // --editar-base N CAMPO=VALOR... [senha] (the password on standard input)
  MoverBase,        // --mover-base N M
  Estado,           // --estado
  VerificarUltimo,  // --verificar-ultimo [--max-idade IDADE]
  Agendar,          // --agendar (the daily task of the job)
  Listar,           // --listar [--json]
  Restaurar,        // --restaurar [ARQUIVO] [--base N] (--para BASE | --extrair PASTA) [--substituir]
  Ajuda,            // --help
  Versao            // --version
};

struct TLinhaVelbrak {
  bool Console = false;  // --console was given
  bool Verboso = false;  // -v or --verboso was given
  TComandoConsole Comando = TComandoConsole::Nenhum;
  std::vector<std::string> Operandos;   // the command's operands
  std::string IdadeMaxima;              // --max-idade, checked; empty: the default
  bool Json = false;                    // --json (with --listar)
  std::string BaseRestauro;             // --base N (with --restaurar), checked; empty: entry 0
  std::string Para;                     // --para BASE (with --restaurar)
  std::string Extrair;                  // --extrair PASTA (with --restaurar)
  bool Substituir = false;              // --substituir (with --restaurar)
  std::vector<std::string> Argumentos;  // what the start-up sees (the job file first)
};

// The monitoring check's code for an answer it cannot give (a bad command line among them).
inline constexpr int kSaidaVerificacaoDesconhecida = 3;
// Whether the command line asks for the monitoring check (--verificar-ultimo anywhere in it):
// its usage errors are then the check's UNKNOWN answer on the standard output, exit code 3.
bool PedeVerificacao(const std::vector<std::string>& args);

using nutil::kSaidaComFalhas;
using nutil::kSaidaFalha;
using nutil::kSaidaOk;
using nutil::kSaidaUso;
using nutil::TErroUso;

// args excludes the program itself. Throws TErroUso for unknown options (also single-dash ones
// such as "-x"; "-auto" and "-restore" are the start-up's words), missing operands, more than one
// command, unknown or password keys in --definir, values that are no integer for flags and
// integers, entry numbers that are no number, unknown entry fields or a password given as a
// value in --editar-base, and start-up arguments that the start-up would
// ignore: after the job file only a word ending in "auto" or "restore", and after that only one
// ending in "restore".
TLinhaVelbrak AnalisarLinhaVelbrak(const std::vector<std::string>& args);

// The program's whole command line: -v and --verboso hold for any command and may stand
// anywhere, even among a command's operands; they are taken out first and the rest read by
// AnalisarLinhaVelbrak.
TLinhaVelbrak AnalisarLinhaDoPrograma(std::vector<std::string> args);

// The console front-end serves when --console is given or there is no display.
bool UsarConsole(const TLinhaVelbrak& linha, bool telaDisponivel);

std::string TextoAjudaVelbrak();

// Runs the command (or the start-up) on sessao, through its row of the table. Passwords are read from
// entrada, one line (from the terminal without echo when entrada is std::cin and a person types); the job is
// shown on saida, messages go to erro. With telaDisponivel the start-up registers the job-file type with the
// desktop first.
int ExecutarVelbrak(const TLinhaVelbrak& linha, TSessaoBackup& sessao, std::istream& entrada,
                    std::ostream& saida, std::ostream& erro, bool telaDisponivel);

// A --definir value: the two characters "\n" and a real line break each become a line break
// (CR LF); "\\n" gives a backslash followed by n; other backslashes stay as they are.
std::string ValorDaLinhaDeComando(const std::string& texto);

// The job as the program reads it, one "KEY=value" line per key under "[section]" lines;
// further lines of a multi-line value begin with a tab; passwords show as "****".
std::string TextoJob(const TJob& job);

}  // namespace velbrak
