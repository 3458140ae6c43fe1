// A database restored by gbak from a backup file, for whoever asks: the run's restore after each
// backup (over the entry's own database), its test restore (into a scratch database) and a
// restore command. The command is MontarGbak's ("gbak -c -v BACKUP BASE ... -fetch_password
// stdin", the password on gbak's standard input), run by ExecutarGbak; a backup that arrives on a
// pipe is restored by TRestauroFluxo (RestauroFluxo.h) instead.
//
// Over an existing database, the database is first moved aside under its old-copy name
// (CaminhoBaseVelha: "base.fdb" -> "basevelho.fdb") and comes back however the restore fails
// (gbak's failure, a new database that does not open, an exception, a stop); the old copy goes
// only once the new database is restored, attached and online, and the new one takes the old
// one's owner, group and mode, so that the server that opened the old one opens the new one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "backup/job/Job.h"
#include "common/Cancelamento.h"
#include "common/Interacao.h"
#include "common/Marcadores.h"
#include "common/firebird/FbCliente.h"
#include "common/platform/SemCopia.h"
#include "common/platform/plataforma.h"

namespace velbrak {

// A restore that did not give a new database. The text says what went wrong and where.
class TErroRestauro : public std::runtime_error {
 public:
  explicit TErroRestauro(const std::string& texto, bool cancelado = false, int32_t codigo = 0)
      : std::runtime_error(texto), cancelado_(cancelado), codigo_(codigo) {}
  bool Cancelado() const { return cancelado_; }
  int32_t CodigoGbak() const { return codigo_; }  // gbak's exit code (0 when gbak was not at fault)

 private:
  bool cancelado_;
  int32_t codigo_;
};

// The marker switch that pauses before each step of a restore over a database, with a box that
// shows what comes ("Criar Base velha ...", then the gbak command with the password masked).
constexpr const char* kMarcadorPausa = "CorvaneBakcup.pausado";

// The old copy of a database during its restore: ".fdb" -> "velho.fdb" (the name itself when it
// has no ".fdb").
std::string CaminhoBaseVelha(const std::string& base);

// Whether the database of the connection is shut down (mon$shutdown_mode other than 0): gbak
// has reported success for databases that could not be used afterwards, so a restored database
// must attach and be online before it counts as restored.
bool BaseForaDeLinha(nutil::TFbConexao& conexao);

// A database moved aside under its old-copy name while a new one is restored at its path. Linux
// renames a file that a server holds open and replaces an existing target, so both are checked
// first: the rename never destroys an older copy or a database in use.
class TBaseAfastada : private plataforma::TSemCopia {
 public:
  explicit TBaseAfastada(std::string base);
  // Puts the old copy back when neither Manter nor Devolver was called (an exception, a stop).
  ~TBaseAfastada();

  // Moves the database aside; "" or why it could not (it does not exist, the old-copy name is
  // taken, a Firebird process holds it, the rename failed), with nothing changed.
  std::string Afastar();
  // The restore went well: the new database takes the owner, group and mode the old one had (as
  // far as this user may give them: the server's service makes the file its own), and the old
  // copy goes.
  void Manter();
  // The restore failed: whatever is at the path goes and the old copy comes back; "" or the
  // system's reason and the paths when it cannot (the database then stays under the old name).
  std::string Devolver();
  const std::string& Velha() const { return velha_; }

 private:
  std::string base_;
  std::string velha_;
  std::optional<plataforma::TDonoArquivo> dono_;
  bool afastada_ = false;
};

// How a restore from a backup file ended.
enum class TDesfechoRestauro {
  Restaurada,   // the database is restored, attaches and is online
  Recusada,     // nothing was done (Motivo: the database cannot be moved aside, or a new one exists)
  FalhaGbak,    // gbak ended with an error (Codigo; its log and Saida say why)
  NaoAbre,      // gbak ended well, but the new database does not attach (Motivo: the client's words)
  ForaDeLinha,  // gbak ended well, but the new database is shut down
  Interrompida  // parar answered true
};

struct TOpcoesRestauro {
  // The new database replaces the entry's own, which must exist; false: a new database, refused
  // when a file of its name exists.
  bool Substituir = true;
  std::string Log;                          // gbak's log; empty: the database's path + ".log"
  std::string Rotulo = "GBAK restauração";  // what the progress line says runs
  std::string NomeNaLinha;                  // the database it names; empty: the file name of EditBase
};

struct TRestauroFeito {
  TDesfechoRestauro Desfecho = TDesfechoRestauro::Recusada;
  int32_t Codigo = -1;  // gbak's exit code; -1 when it did not run
  std::string Motivo;   // see TDesfechoRestauro
  std::string Saida;    // gbak's lines that are not its report, and its errors (ExecutarGbak)
  std::string Log;      // gbak's log
  std::string Comando;  // the last gbak command, as shown (password masked)
};

// Restores the backup file into the database of entrada (EditBase: a path on this machine; a
// Firebird server on this machine restores through its own service first, and when that is
// refused the entry's connection restores as for any other server). gbak logs in as the entry
// says (SYSDBA and the default administrator password when empty). parar is asked before and
// after each gbak call; a stop leaves no new database and the old one back. In every outcome but
// Restaurada the database is as it was (over an existing one: back at its path; a new one: not
// there). Raises TErroRestauro when an old database cannot be put back (its text says where it
// stays), and lets through what the prompt seam raises.
TRestauroFeito RestaurarBase(const TEntradaBase& entrada, const std::string& backup, nutil::TConfig& config,
                             nutil::TInteracao& interacao, const std::function<bool()>& parar,
                             const TOpcoesRestauro& opcoes = {});
// The same, stopped by a cancel token: the run's own, or one of a command of its own.
TRestauroFeito RestaurarBase(const TEntradaBase& entrada, const std::string& backup, nutil::TConfig& config,
                             nutil::TInteracao& interacao, const nutil::TCancelamento& cancelamento,
                             const TOpcoesRestauro& opcoes = {});

}  // namespace velbrak
