// The test restore of a database backup: gbak restores it into a scratch database of the
// working folder, the scratch database is attached, checked and counted, then deleted. The
// live database is never touched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velbrak {

// A table that a verbose backup log names, with the rows gbak wrote for it (-1 when the log
// does not say).
struct TTabelaDoBackup {
  std::string Nome;
  int64_t Registros = -1;
};
// The tables of a backup from its gbak -v log: the "writing table X" lines (views and the
// constraints line are no tables), each with the count of its "records written" line.
std::vector<TTabelaDoBackup> TabelasDoLogGbak(const std::string& textoLog);

// The scratch database for a backup: ".teste-<backup name without extension>-<pid>.fdb" in
// pasta (which ends with "/"); "-2", "-3"... are added while something of that name exists.
std::string CaminhoBaseDeTeste(const std::string& pasta, const std::string& nomeBackup);
// The process id in the name of a scratch database (".teste-NAME-PID.fdb", or
// ".teste-NAME-PID.N.fdb" for a second one of the same run, either with "-PID.parcial" before
// ".fdb" while a restore beside the backup writes it); 0 for any other name.
int PidDaBaseDeTeste(const std::string& nome);

// An identifier as a quoted SQL name ("A""B" for A"B).
std::string NomeSqlCitado(const std::string& nome);

enum class TEstadoTeste { Testado, Falhou, NaoFeito };

// How the test restore of one entry's backup ended.
struct TTesteDoBackup {
  std::string Base;  // the entry's connection text, without its password
  std::string Item;  // the entry's database (EditBase)
  TEstadoTeste Estado = TEstadoTeste::NaoFeito;
  int64_t Tabelas = 0;
  int64_t Registros = 0;
  std::string Motivo;  // why it failed or was not made
};

// "testado: N tabelas, M registros", "backup não pôde ser restaurado: ..." or
// "backup não testado: ...".
std::string TextoTeste(const TTesteDoBackup& t);

}  // namespace velbrak
