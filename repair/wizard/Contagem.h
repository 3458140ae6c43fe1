// What a database holds before a repair changes it: its header as gstat reads it (without
// opening the database), and the rows of each table and the blobs that cannot be read, counted
// by a helper process of this program under the watchdog (a damaged page can make the engine
// hang or fall over: the program is not taken with it).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace tornafix {

// ---- the header page --------------------------------------------------------------------------
enum class TDesligamento { Nenhum, Multi, Single, Full };
enum class TEstadoNbackup { Normal, Travado, Mesclando };

// What gstat -h tells of the header page.
struct TEstadoBanco {
  bool lido = false;  // gstat read the header
  std::string erro;   // why not
  int tamanhoPagina = 0;
  std::string ods;  // "12.0"
  bool somenteLeitura = false;
  TDesligamento desligamento = TDesligamento::Nenhum;
  TEstadoNbackup nbackup = TEstadoNbackup::Normal;
};
// The header from gstat -h's text ("Page size", "ODS version", "Attributes").
TEstadoBanco EstadoDoGstat(const std::string& texto);
// "ODS 12.0, página de 4096 bytes, online, leitura e gravação, nbackup: normal"
std::string DescreverEstado(const TEstadoBanco& e);
// "desligado (shutdown full)" and the others, for messages.
std::string TextoDesligamento(TDesligamento d);

// ---- the counts -----------------------------------------------------------------------------------
struct TContagemTabela {
  std::string nome;
  int64_t linhas = -1;  // -1: not countable
  int64_t blobs = 0;    // blobs read to their end
  int64_t blobsIlegiveis = 0;
  std::string erro;  // why it could not be counted (or why its rows could not all be read)
};
struct TContagemBanco {
  bool feita = false;  // the helper ran and reached the database's table list
  std::string erro;    // why not
  std::vector<TContagemTabela> tabelas;
};

// The helper's side: attaches banco (a local path: the embedded engine; or server/port:path)
// as usuario with the password of the first line of entrada, collecting no garbage, and writes
// one line per fact to saida, flushed as it goes, from the table numbered desde on:
//   TABELA <i> <name>, then LINHAS <i> <n> or ERRO <i> <text>, then for a table with blobs
//   BLOBS <i> <read> <unreadable> <error>, then PRONTA <i>;
//   NAOABRIU <text> or ERROLISTA <text> when it gets no table list; FIM at the end
// (fields separated by tabs). Returns kContagemTerminada when the database was detached (the
// process ends as any other), kContagemSemDesanexar after the engine reported an error: its
// detach may then wait forever on a damaged page, and the caller must leave the process at once,
// without the engine's own ending. Leaving so is kept to that case: a process that ends without
// the engine's ending may leave others of this machine waiting on the engine's shared state.
inline constexpr int kContagemTerminada = 0;
inline constexpr int kContagemSemDesanexar = 3;
int ContagemInterna(const std::vector<std::string>& argumentos, std::istream& entrada, std::ostream& saida);
// The console command that runs it.
inline constexpr const char* kComandoContagem = "--contagem-interna";

// The parent's side: the helper's lines put together. A table announced with no result after it
// is where the helper hung or died: ProximaTabela tells where a new helper starts.
class TLeitorContagem {
 public:
  void Linha(const std::string& linha);
  // After a helper ended: the table it was on is marked not countable with motivo.
  void HelperTerminou(const std::string& motivo);
  bool Fim() const { return fim_; }
  bool Abriu() const { return abriu_; }
  size_t ProximaTabela() const { return r_.tabelas.size(); }
  const TContagemBanco& Resultado() const { return r_; }

 private:
  TContagemBanco r_;
  bool fim_ = false;
  bool abriu_ = false;
  bool emCurso_ = false;  // the last TABELA has no result yet
};

}  // namespace tornafix
