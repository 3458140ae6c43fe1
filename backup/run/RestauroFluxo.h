// A gbak restore of a backup that arrives on a pipe, into a new database:
//   gbak -c -v stdin NEW -USER ... -fetch_password /dev/fd/3
// gbak reads the backup on its standard input: the output of another child of this process
// (7-Zip's "x -so ARCHIVE ENTRY", chained without a shell) or a pipe the caller writes as the
// backup comes (a backup being written). Its password comes through a second private pipe, at
// descriptor 3; it is never on the argument list or in the environment.
//
// The new database is written under a hidden temporary name beside NEW
// (".NEW-<pid>.parcial.fdb") and takes its name only when everything went well, by a rename
// that never replaces: an existing NEW is refused before gbak starts and never touched, and no
// partial database is ever found under NEW, however the restore ends (the temporary file goes
// on every failure and cancel; a process killed outright leaves only the hidden name).
//
// A failure raises TErroRestauro (Restauro.h); no database is then left under the new name.
//
// The restore went well when gbak ended with 0, its log (written here from its verbose output,
// as the run writes it) has the closing line of a restore, the source of the stream was judged
// good (7-Zip's exit status and CRCs, checked only at the end of its entry), and the new
// database attaches and is online. Its tables and rows are counted.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "backup/job/Job.h"
#include "backup/run/Restauro.h"
#include "backup/run/TesteRestauro.h"
#include "common/Interacao.h"
#include "common/Marcadores.h"
#include "common/platform/plataforma.h"

namespace velbrak {

// Where the new database goes and how gbak logs in.
struct TDestinoRestauro {
  // EditBase: the new database, a path on this machine. EditServidor and EditPorta: a Firebird
  // server on this machine that writes it (empty: the embedded engine). EditUser and the
  // password: the login (SYSDBA and the default administrator password when empty).
  TEntradaBase base;
  std::string log;  // the restore's gbak log; empty: EditBase + ".log"
  // Tables and rows are counted in the new database (every user table, a count(*) each).
  bool contar = true;
  // What gbak's progress line says runs, and the database it names (empty: the file name of
  // the new database).
  std::string rotulo = "GBAK restauração";
  std::string nomeNaLinha;
};

struct TResultadoRestauro {
  std::string base;  // the new database
  std::string log;
  int64_t tabelas = 0;
  int64_t registros = 0;
  std::vector<TTabelaDoBackup> porTabela;  // each user table and its rows, by name (when counted)
};

class TRestauroFluxo : private plataforma::TSemCopia {
 public:
  // interacao, when given, hears gbak's progress ("GBAK restauração: NEW — tabela X, N
  // registros") through Andamento.
  TRestauroFluxo(nutil::TConfig& config, TDestinoRestauro destino, nutil::TInteracao* interacao = nullptr);
  // Ends a gbak still running and removes the temporary database.
  ~TRestauroFluxo();

  // Starts gbak reading the output of origem (a running child of this process whose output
  // nobody read). Raises TErroRestauro when NEW exists or gbak cannot start.
  void Iniciar(plataforma::TProcesso& origem);
  // Starts gbak reading a pipe that the caller writes; the writer may be moved to the thread
  // that feeds it, and must be closed at the end of the backup (or gbak waits for more).
  // Write from a thread other than the one that calls Concluir.
  plataforma::TEscritaCano& IniciarComEscrita();

  // Reads gbak's output until gbak ends, then judges the restore. julgarOrigem, when given, is
  // called once gbak has ended (told whether gbak ended well) and before the new database takes
  // its name: it raises when the source of the stream failed (7-Zip's TFluxoEntrada::Concluir),
  // and that exception then leaves this call as it is, after the temporary database went. parar
  // is asked while gbak works; true ends gbak (and the call raises a cancelled TErroRestauro).
  // Raises TErroRestauro for every failure of gbak or of the new database.
  TResultadoRestauro Concluir(const std::function<void(bool gbakTerminouBem)>& julgarOrigem = {},
                              const std::function<bool()>& parar = {});

  // Ends gbak at once, from any thread (a cancel); Concluir then raises a cancelled error.
  void Encerrar();
  // gbak's process id while it runs (for a caller that watches it); -1 otherwise.
  int PidGbak() const { return gbak_.Pid(); }
  // The name gbak writes the new database under until it is complete.
  const std::string& BaseTemporaria() const { return temporaria_; }

  // The hidden name beside base that a restore writes ("/d/x.fdb" -> "/d/.x-<pid>.parcial.fdb",
  // "/d/.x.fdb" -> "/d/.x-<pid>.parcial.fdb").
  static std::string NomeBaseTemporaria(const std::string& base);

 private:
  void Preparar();
  void IniciarGbak(plataforma::TOpcoesProcesso op);
  std::string MotivoDaFalha(int32_t codigo, const std::string& textoLog) const;
  // Reads gbak's output (its log, its kept lines, the progress line) until gbak ends, ending it
  // when parar answers true (cancelado); its exit code. textoLog: the lines read; erroLog: a log
  // that could not be written.
  int32_t LerGbak(const std::function<bool()>& parar, std::string& textoLog, std::string& erroLog,
                  bool& cancelado);
  // The new database attached under its temporary name, online, its tables and rows counted as
  // asked; raises TErroRestauro (prefixo first) otherwise.
  TResultadoRestauro AbrirBaseNova(const std::string& prefixo) const;

  nutil::TConfig& config_;
  TDestinoRestauro destino_;
  nutil::TInteracao* interacao_;
  std::string temporaria_;
  std::string log_;
  plataforma::TProcesso gbak_;
  std::string saida_;  // gbak's lines that are not its report (a loader's error, ...)
  bool iniciado_ = false;
  bool concluido_ = false;
  std::atomic<bool> encerrado_{false};
};

}  // namespace velbrak
