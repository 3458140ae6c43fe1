// A client of S3-compatible object storage (AWS S3, MinIO, Ceph, Backblaze B2, Wasabi) for the
// offsite copies of a run: upload (one PUT below 64 MiB, a multipart upload of parallel parts
// from there on), listing, HEAD, download to a file, removal that respects Object Lock, and
// the clean-up of multipart uploads a killed run left behind. Through libcurl: every request
// signed with AWS Signature Version 4 (x-amz-content-sha256 the SHA-256 of the body), TLS
// checked against the system's store and the site's ArquivoCA and never turned off; the XML
// answers read by RespostaS3.
//
// Objects are named below the configured prefix: the client's names are keys without it.
// The secret signs requests and reaches no message, log or command line.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "backup/delivery/RespostaS3.h"
#include "common/Cancelamento.h"
#include "common/platform/SemCopia.h"

namespace plataforma {
class TArquivoLeitura;
}

namespace velbrak::entrega {

struct TConfiguracaoS3 {
  // The service's address: "https://s3.us-east-1.amazonaws.com", "https://minio.loja.local:9000",
  // "http://127.0.0.1:9000". Without a scheme, https. Only a host and a port: no path, no login.
  std::string Endereco;
  // The region the signature names; empty: the one an "s3.<região>.<domínio>" host names
  // (AWS, Backblaze B2, Wasabi), else "us-east-1" (MinIO's and Ceph's default).
  std::string Regiao;
  std::string Bucket;
  // The folder of the job's objects in the bucket ("velbrak/loja1"); a "/" is added at its end
  // and taken from its start. Empty: the bucket's top.
  std::string Prefixo;
  std::string Chave;    // access key id
  std::string Segredo;  // secret access key
  // Storage class of new objects (STANDARD, STANDARD_IA, GLACIER_IR, ...). STANDARD is the
  // server's default and sends no header, for the servers that know no other.
  std::string Classe = "STANDARD";
  // Days of Object Lock (COMPLIANCE) of every object written; 0: none. Above 0 the bucket
  // must have Object Lock enabled, which is checked before the first upload.
  int DiasBloqueio = 0;
  // Path-style addressing (https://host/bucket/key) whatever the address; without it, path
  // style is still used for an address given by IP or with a port, and for a bucket name that
  // cannot be a host name; virtual-host style (https://bucket.host/key) otherwise.
  bool EstiloCaminho = false;
  // Part size of multipart uploads in MiB: 5 at the least, 5120 at the most, and large
  // enough for the file to fit in 10000 parts.
  int ParteMiB = 64;
  // The site's certificate authority, trusted besides the system's store (empty: none).
  std::string ArquivoCA;
  // A connection that moves less than a byte a second for this many seconds is given up.
  long SegundosParado = 60;
  // The wait before a failed request is sent again, doubled at each further attempt.
  int MilissegundosAntesDeTentarDeNovo = 1000;
  // The run's cancel token, asked while data moves and between attempts: a stop ends the
  // transfer (a multipart upload is then aborted). Without one, the program's order to end
  // (plataforma::EncerramentoPedido) does. It is asked, and Andamento called, on the thread
  // that called the client, never on a part's sender.
  const nutil::TCancelamento* Cancelamento = nullptr;
  // Bytes done and the total of the transfer in progress (an upload or a download).
  std::function<void(int64_t feito, int64_t total)> Andamento;
};

// A failed request. what() is the text for a summary: the server's code and message
// ("NoSuchBucket: The specified bucket does not exist"), "HTTP <status>: ..." for an error
// without a body, or for a transport failure a Portuguese sentence followed by libcurl's words
// ("Não foi possível conectar ao servidor S3 127.0.0.1:9: Failed to connect ..."). Never the
// secret.
class TErroS3 : public std::runtime_error {
 public:
  TErroS3(const std::string& mensagem, std::string codigo, long statusHttp, bool cancelado = false,
          bool transitorio = false)
      : std::runtime_error(mensagem),
        codigo_(std::move(codigo)),
        status_(statusHttp),
        cancelado_(cancelado),
        transitorio_(transitorio) {}
  const std::string& Codigo() const { return codigo_; }  // the server's code; empty without one
  long StatusHttp() const { return status_; }            // 0: no answer
  bool Cancelado() const { return cancelado_; }          // stopped by the cancel token or the order to end
  // The same request may pass a moment later (the network dropped, the server was busy).
  bool Transitorio() const { return transitorio_; }

 private:
  std::string codigo_;
  long status_;
  bool cancelado_;
  bool transitorio_;
};

// What HEAD says of an object.
struct TInfoObjetoS3 {
  int64_t Tamanho = 0;
  std::string ETag;          // without its quotes
  std::string Versao;        // x-amz-version-id; empty in a bucket without versioning
  std::string ModoBloqueio;  // "COMPLIANCE", "GOVERNANCE" or empty
  int64_t BloqueadoAte = 0;  // the end of its retention, seconds since the epoch; 0: none
};

// The outcome of removing one object.
struct TRemocaoS3 {
  enum class TSituacao {
    Apagado,    // removed (its current version, in a bucket with versioning)
    Ausente,    // there was no such object
    Bloqueado,  // under Object Lock until BloqueadoAte: nothing was asked of the server
    Diferente,  // its ETag is not the expected one: another writer's object, left alone
  };
  TSituacao Situacao = TSituacao::Apagado;
  int64_t BloqueadoAte = 0;
  // For Bloqueado and Diferente, the line of a summary: "a.zip: bloqueado até 10/01/2027 11:00".
  std::string Mensagem;
};

// Addressing of one configuration, as the client builds its URLs.
struct TEnderecoS3 {
  std::string Esquema;  // "https" or "http"
  std::string Host;     // as written (an IPv6 address without brackets)
  int Porta = 0;        // 0: the scheme's own
  std::string Regiao;
  bool EstiloCaminho = false;
};
// Throws TErroS3 for an address that is not "[scheme://]host[:port][/]".
TEnderecoS3 LerEnderecoS3(const TConfiguracaoS3& c);
// The URL of key in the bucket (key empty: the bucket itself), with the query string as given.
std::string UrlS3(const TEnderecoS3& e, const std::string& bucket, const std::string& chave,
                  const std::string& consulta = {});
// A query string as SigV4 signs it: the pairs sorted by name, names and values percent-encoded
// (all but A-Z a-z 0-9 - _ . ~), an empty value still written with "=" ("uploads=").
std::string ConsultaS3(std::vector<std::pair<std::string, std::string>> pares);
// "2027-01-10T11:00:00Z", "2027-01-10T11:00:00.000Z", "...+01:00": seconds since the epoch.
std::optional<int64_t> LerDataIsoS3(const std::string& texto);

class TClienteS3 : private plataforma::TSemCopia {
 public:
  // Throws TErroS3 for an address that cannot be used.
  explicit TClienteS3(TConfiguracaoS3 c);
  ~TClienteS3();

  const TConfiguracaoS3& Configuracao() const { return c_; }
  // The key of a name: the prefix followed by the name.
  std::string ChaveDe(const std::string& nome) const;

  // Uploads a local file as the object nome and returns it as listed (size, ETag).
  // - Below 64 MiB one PUT; from there on a multipart upload of ParteMiB parts, 4 in flight,
  //   each with its Content-MD5 and SHA-256. A request that fails for the network or the
  //   server's moment (5xx, SlowDown, RequestTimeout) is sent again up to 3 times, after 1, 2
  //   and 4 seconds (MilissegundosAntesDeTentarDeNovo); a server that never answered is not
  //   waited for.
  // - The object exists only once the upload completes, so an earlier object of the name
  //   stays whole until then; any failure or a cancel aborts the upload, so no part is left.
  // - With DiasBloqueio the object is written under Object Lock (COMPLIANCE) until now plus
  //   the days, once the bucket showed it has Object Lock enabled; after a multipart upload
  //   the retention is read back (HEAD) and set (PutObjectRetention) where the server left it
  //   out.
  // - A part is read from the file twice, once for its digests (while the part before it is
  //   sent) and once as it is sent: memory is a block of 1 MiB per part, whatever the part
  //   size.
  // Throws TErroS3, also for a file that cannot be read or that shrinks while it is sent.
  TObjetoS3 Enviar(const std::string& arquivo, const std::string& nome);

  // Every object below the prefix (and below sub, a name's beginning), in key order, through
  // as many pages as the bucket needs.
  std::vector<TObjetoS3> Listar(const std::string& sub = {});

  // HEAD of an object: nullopt when there is none.
  std::optional<TInfoObjetoS3> Consultar(const std::string& nome);

  // Downloads the object into arquivo: written as arquivo + ".parcial" and renamed only once
  // the size the server announced arrived whole; an earlier file of the name is replaced.
  void Baixar(const std::string& nome, const std::string& arquivo);

  // Removes the object nome, unless it is under Object Lock (retention not over: nothing is
  // asked of the server) or, with etagEsperada, its ETag differs. In a bucket with versioning
  // the current version itself is removed, so its bytes are gone.
  TRemocaoS3 Apagar(const std::string& nome, const std::string& etagEsperada = {});
  // Removes one version of an object, as the server decides (a version under Object Lock is
  // refused: TErroS3 with AccessDenied).
  void ApagarVersao(const std::string& nome, const std::string& versao);

  // Multipart uploads below the prefix that were begun and never completed nor aborted (a run
  // killed while it uploaded), and their clean-up: the number aborted.
  std::vector<TEnvioIncompletoS3> ListarEnviosIncompletos();
  size_t AbortarEnviosIncompletos();
  // Aborts one of them (one that ended meanwhile counts as aborted).
  void AbortarEnvio(const TEnvioIncompletoS3& envio);

  // Throws TErroS3 unless the bucket has Object Lock enabled (GetObjectLockConfiguration).
  void VerificarBloqueio();

 private:
  class TConexao;
  struct TPedido;
  struct TResposta;

  TResposta Executar(TConexao& conexao, const TPedido& pedido);
  TObjetoS3 EnviarInteiro(const plataforma::TArquivoLeitura& f, const std::string& arquivo,
                          const std::string& chave, int64_t tamanho);
  TObjetoS3 EnviarEmPartes(const plataforma::TArquivoLeitura& f, const std::string& arquivo,
                           const std::string& chave, int64_t tamanho);
  // The steps of a multipart upload: begun (its id), the parts sent by 4 senders, joined into
  // the object (or found already joined), aborted after any failure.
  struct TParte;
  struct TPartesEmVoo;
  std::string IniciarEmPartes(const std::string& chave, int64_t bloqueadoAte);
  void EnviarPartes(TPartesEmVoo& envio);
  void Remeter(TPartesEmVoo& envio);  // one sender, part after part on its own connection
  void EnviarParte(TConexao& conexao, TPartesEmVoo& envio, const TParte& parte);
  TObjetoS3 ConcluirEmPartes(const TPartesEmVoo& envio, int64_t bloqueadoAte);
  std::optional<TObjetoS3> ObjetoJaConcluido(const TPartesEmVoo& envio, int64_t bloqueadoAte);
  void AbortarEmPartes(const TPartesEmVoo& envio, const std::exception_ptr& original);
  TObjetoS3 ObjetoGravado(const std::string& chave, int64_t tamanho, std::string etag,
                          int64_t bloqueadoAte) const;
  int64_t FimDoBloqueio() const;  // now plus DiasBloqueio; 0 without Object Lock
  std::vector<std::string> CabecalhosNovoObjeto(int64_t bloqueadoAte) const;
  void ConfirmarBloqueio(const std::string& chave, int64_t bloqueadoAte);
  bool CanceladoAgora() const;

  TConfiguracaoS3 c_;
  TEnderecoS3 e_;
  std::unique_ptr<TConexao> conexao_;  // the caller's thread's; parts have their own
  bool bloqueioVerificado_ = false;
  std::atomic<bool> respondeu_{false};  // the server answered a request of this client
};

}  // namespace velbrak::entrega
