// The gbak command lines of a database entry, written once for every caller: the run's backups
// and restores, its test restore, and a restore from an archive.
#pragma once

#include <string>
#include <vector>

#include "backup/job/Job.h"
#include "common/Marcadores.h"
#include "common/firebird/FbCliente.h"

namespace velbrak {

// What a gbak call needs: the text that is shown and logged (password masked), and the
// arguments that really run. The password travels on a pipe of its own (senha), never on the
// argument list.
struct TChamadaGbak {
  std::string texto;
  std::vector<std::string> argumentos;
  std::string senha;
};

enum class TOperacaoGbak { Backup, Restore };

// The connection text of an entry without user and password: server[/port]:base.
std::string ConexaoSemOpcoes(const TEntradaBase& e);

// How the run logs in to the entry's database, as gbak did: SYSDBA stands in for an empty user
// and senha is the password the gbak call used.
nutil::TParametrosConexao ConexaoDaEntrada(const TEntradaBase& e, const std::string& senha);

// The user and password options of a gbak call, as the entry's connection text asks for them:
// SYSDBA and the default administrator password stand in for an empty user or password.
void Credenciais(const TEntradaBase& e, std::string& opcaoUsuario, std::string& opcaoSenha,
                 std::vector<std::string>& argsUsuario, std::string& senha);

// One gbak call of an entry: "-Backup -z BASE BACKUP ... -v -y LOG" or, for a restore,
// "-c -v BACKUP BASE ... -y LOG" (gbak 3 refuses a second "-v", so verbose is asked for once).
// With servico ("host/port:service_mgr") the server's backup service does the work: BASE is
// the database path on the server and "-se servico" follows the file names. origemSenha is
// where gbak reads the password ("-fetch_password origemSenha"): its standard input, or a
// descriptor of its own ("/dev/fd/3") when the standard input carries the backup ("stdin" as
// BACKUP).
TChamadaGbak MontarGbak(TOperacaoGbak operacao, const TEntradaBase& e, const std::string& backup,
                        const std::string& log, const std::string& servico = {},
                        const std::string& origemSenha = "stdin");

// The server's backup service of an entry whose server is this machine
// ("host/port:service_mgr"); empty for a local path or another machine.
std::string ServicoLocal(const TEntradaBase& e);

// The gbak that runs: the one in the program's own folder, else the Firebird installation's;
// with neither, the bare name (the runner then looks it up and reports a missing tool).
std::string ProgramaGbak(nutil::TConfig& config);

}  // namespace velbrak
