// A small RAII layer over libfbclient: attach, one-value queries, parameterised statements in
// a transaction, database information. Errors raise FbErro with the status vector's text.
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

class FbErro : public std::runtime_error {
 public:
  FbErro(const std::string& texto, long codigoSql = 0, long codigoIsc = 0)
      : std::runtime_error(texto), codigoSql_(codigoSql), codigoIsc_(codigoIsc) {}
  long CodigoSql() const { return codigoSql_; }
  long CodigoIsc() const { return codigoIsc_; }

 private:
  long codigoSql_;
  long codigoIsc_;
};

struct ParametrosConexao {
  std::string servidor;  // "" for a local (embedded) attachment
  std::string porta;     // "" for the default port
  std::string base;      // path or alias
  std::string usuario = "SYSDBA";
  std::string senha;
  std::string charset = "UTF8";
  int tempoLimiteSegundos = 0;  // connection timeout to a server; 0 = the system's own
  // The text libfbclient takes: servidor[/porta]:base, or base alone when servidor is empty.
  std::string TextoConexao() const;
};

struct FbData {
  int ano, mes, dia;
  int hora = 0, minuto = 0, segundo = 0, milissegundo = 0;
};
// The date and time of a broken-down local time.
FbData FbDataDeTm(const std::tm& t);
using FbValor = std::variant<std::monostate, int64_t, double, std::string, FbData>;

class FbTransacao;

class FbConexao : private plataforma::TSemCopia {
 public:
  explicit FbConexao(const ParametrosConexao& p);
  ~FbConexao();

  // Creates a new database (page size 0 = the engine's default) and attaches to it.
  static std::unique_ptr<FbConexao> Criar(const ParametrosConexao& p, int tamanhoPagina = 0);

  int TamanhoPagina();
  std::vector<std::string> UsuariosConectados();  // one name per attachment
  std::string VersaoServidor();                   // e.g. "LI-V3.0.11.33637 Firebird 3.0"
  // Runs a statement with parameters in its own transaction and commits it.
  void Executar(const std::string& sql, const std::vector<FbValor>& parametros = {});
  // The first column of the first row, or monostate when there is none.
  FbValor ValorUnico(const std::string& sql, const std::vector<FbValor>& parametros = {});
  std::vector<std::vector<FbValor>> Consultar(const std::string& sql,
                                              const std::vector<FbValor>& parametros = {});
  void* Handle();  // the isc_db_handle, for FbTransacao

 private:
  FbConexao();  // not attached yet, for Criar
  struct Impl;
  std::unique_ptr<Impl> impl_;
  friend class FbTransacao;
};

// Statements in one transaction: Confirmar commits; the destructor rolls back what was not
// committed.
class FbTransacao {
 public:
  explicit FbTransacao(FbConexao& c);
  ~FbTransacao();
  void Executar(const std::string& sql, const std::vector<FbValor>& parametros = {});
  std::vector<std::vector<FbValor>> Consultar(const std::string& sql,
                                              const std::vector<FbValor>& parametros = {});
  // The first column of the first row (only that row is fetched), or monostate.
  FbValor ValorUnico(const std::string& sql, const std::vector<FbValor>& parametros = {});
  void Confirmar();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The client library this program has loaded: its file, as the loader answers for one of its
// functions, and the release that library reports of itself ("3.0.11.33637"; when it reports
// none, the build string in its file). Empty texts when it cannot be told.
struct ClienteCarregado {
  std::string arquivo;
  std::string versao;
};
ClienteCarregado BibliotecaClienteCarregada();

}  // namespace nutil
