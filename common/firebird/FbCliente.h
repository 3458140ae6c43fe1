// A small RAII layer over libfbclient: attach, one-value queries, parameterised statements in
// a transaction, database information. Errors raise TFbErro with the status vector's text.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "common/platform/SemCopia.h"

namespace nutil {

class TFbErro : public std::runtime_error {
 public:
  TFbErro(const std::string& texto, long codigoSql = 0, long codigoIsc = 0)
      : std::runtime_error(texto), codigoSql_(codigoSql), codigoIsc_(codigoIsc) {}
  long CodigoSql() const { return codigoSql_; }
  long CodigoIsc() const { return codigoIsc_; }

 private:
  long codigoSql_;
  long codigoIsc_;
};

struct TParametrosConexao {
  std::string servidor;  // "" for a local (embedded) attachment
  std::string porta;     // "" for the default port
  std::string base;      // path or alias
  std::string usuario = "SYSDBA";
  std::string senha;
  std::string charset = "UTF8";
  int tempoLimiteSegundos = 0;  // connection timeout to a server; 0 = the system's own
  bool semColetaLixo = false;   // the attachment collects no garbage (it only reads)
  // The text libfbclient takes: servidor[/porta]:base, or base alone when servidor is empty.
  std::string TextoConexao() const;
};

struct TFbData {
  int ano, mes, dia;
  int hora = 0, minuto = 0, segundo = 0, milissegundo = 0;
};
// The date and time of a broken-down local time.
TFbData FbDataDeTm(const std::tm& t);
using TFbValor = std::variant<std::monostate, int64_t, double, std::string, TFbData>;

class TFbTransacao;

class TFbConexao : private plataforma::TSemCopia {
 public:
  explicit TFbConexao(const TParametrosConexao& p);
  ~TFbConexao();

  // Creates a new database (page size 0 = the engine's default) and attaches to it.
  static std::unique_ptr<TFbConexao> Criar(const TParametrosConexao& p, int tamanhoPagina = 0);

  int TamanhoPagina();
  std::vector<std::string> UsuariosConectados();  // one name per attachment
  std::string VersaoServidor();                   // e.g. "LI-V3.0.11.33637 Firebird 3.0"
  // Runs a statement with parameters in its own transaction and commits it.
  void Executar(const std::string& sql, const std::vector<TFbValor>& parametros = {});
  // The first column of the first row, or monostate when there is none.
  TFbValor ValorUnico(const std::string& sql, const std::vector<TFbValor>& parametros = {});
  std::vector<std::vector<TFbValor>> Consultar(const std::string& sql,
                                               const std::vector<TFbValor>& parametros = {});
  void* Handle();  // the isc_db_handle, for TFbTransacao

 private:
  TFbConexao();  // not attached yet, for Criar
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
  friend class TFbTransacao;
};

// Statements in one transaction: Confirmar commits; the destructor rolls back what was not
// committed.
class TFbTransacao {
 public:
  explicit TFbTransacao(TFbConexao& c);
  ~TFbTransacao();
  void Executar(const std::string& sql, const std::vector<TFbValor>& parametros = {});
  std::vector<std::vector<TFbValor>> Consultar(const std::string& sql,
                                               const std::vector<TFbValor>& parametros = {});
  // The first column of the first row (only that row is fetched), or monostate.
  TFbValor ValorUnico(const std::string& sql, const std::vector<TFbValor>& parametros = {});
  // Reads every blob of every row the select returns, without keeping them (for finding blobs
  // that cannot be read). Errors do not raise: they are in the result.
  struct TLeituraBlobs {
    int64_t linhas = 0;     // rows fetched
    int64_t blobs = 0;      // blobs read to their end
    int64_t ilegiveis = 0;  // blobs the engine could not read
    std::string erroBlob;   // the first of those errors
    std::string erro;       // a row or the select that failed: the reading stopped there
  };
  TLeituraBlobs LerBlobs(const std::string& sql);
  void Confirmar();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

// The client library this program has loaded: its file, as the loader answers for one of its
// functions, and the release that library reports of itself ("3.0.11.33637"; when it reports
// none, the build string in its file). Empty texts when it cannot be told.
struct TClienteCarregado {
  std::string arquivo;
  std::string versao;
};
TClienteCarregado BibliotecaClienteCarregada();

}  // namespace nutil
