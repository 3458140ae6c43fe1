/*
 * Sends backup archives to an S3-compatible bucket through libcurl, and lists, checks, downloads
 * and deletes the objects there. Every request is a TPedido handed to Executar, which builds the
 * URL, signs the request, runs the transfer and turns any answer outside 2xx into a TErroS3. Files
 * below 64 MiB go up in one PUT; larger ones are cut into parts that several threads send, each
 * over its own connection, while the calling thread reports progress and watches for a cancel. The
 * digests of a body are made before it is sent, so a file is read once to hash it and again to
 * send it. With lock days set, the bucket's Object Lock is checked before the first upload.
 */
#include "backup/delivery/ClienteS3.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "backup/delivery/CurlComum.h"
#include "backup/delivery/TextoEntrega.h"
#include "common/platform/plataforma.h"

namespace velbrak::entrega {
namespace {

constexpr int64_t kMiB = int64_t{1024} * 1024;
// From this size on an object goes up in parts.
constexpr int64_t kLimiteParteUnica = 64 * kMiB;
// Upper limit of sender threads in a multipart upload; EnviarPartes starts fewer when the file has
// fewer parts.
constexpr int kPartesEmVoo = 4;
// The first attempt of a part and the 3 after a failure that may pass.
constexpr int kTentativas = 4;
// The limits S3 sets on a multipart upload: parts of 5 MiB to 5 GiB (the last may be smaller) and
// at most 10000 of them. TamanhoParte keeps the part size within them.
constexpr int64_t kParteMinima = 5 * kMiB;
constexpr int64_t kParteMaxima = 5120 * kMiB;
constexpr int64_t kMaximoPartes = 10000;
// The block in which a file is read to make its digests.
constexpr int64_t kBlocoLeitura = kMiB;
// The largest answer kept in memory (an error, a page of a listing).
constexpr size_t kRespostaMaxima = size_t{16} * 1024 * 1024;

std::string Minusculas(std::string s) {
  // The cast to unsigned char matters: std::tolower is undefined for the negative values a plain
  // char can hold, such as the bytes of accented letters.
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

std::string Aparado(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

// Writes two lower-case digits a byte, high half first: 0x3f gives "3f". The signature needs the
// lower-case form.
std::string Hex(const unsigned char* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string r;
  r.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) {
    r += d[p[i] >> 4];
    r += d[p[i] & 15];
  }
  return r;
}

std::string Base64(const unsigned char* p, size_t n) {
  // EVP_EncodeBlock writes four characters for every three bytes begun, plus a closing NUL, hence
  // the extra byte. A 16-byte MD5 gets 4 * 6 + 1 = 25 bytes here and is cut back to its 24
  // characters below.
  std::string r(4 * ((n + 2) / 3) + 1, '\0');
  const int k = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(r.data()), p, static_cast<int>(n));
  r.resize(k > 0 ? static_cast<size_t>(k) : 0);
  return r;
}

// The two digests every body carries: SHA-256 for the signature, MD5 for Content-MD5 (which
// S3 checks, and asks for with Object Lock). One pass over the bytes, a block at a time.
struct TResumos {
  std::string Sha256;  // hex
  std::string Md5;     // base64
};
// Feeds the same bytes to both digests. Fim finishes the two contexts, so an object serves one
// body and takes no more data afterwards.
class TResumidor {
 public:
  TResumidor() {
    if (!sha_ || !md5_ || EVP_DigestInit_ex(sha_.get(), EVP_sha256(), nullptr) != 1 ||
        EVP_DigestInit_ex(md5_.get(), EVP_md5(), nullptr) != 1)
      throw std::runtime_error("Não foi possível calcular os resumos SHA-256 e MD5 (OpenSSL)");
  }
  void Acrescentar(const char* p, size_t n) {
    EVP_DigestUpdate(sha_.get(), p, n);
    EVP_DigestUpdate(md5_.get(), p, n);
  }
  TResumos Fim() {
    unsigned char r[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    TResumos t;
    EVP_DigestFinal_ex(sha_.get(), r, &n);
    t.Sha256 = Hex(r, n);
    EVP_DigestFinal_ex(md5_.get(), r, &n);
    t.Md5 = Base64(r, n);
    return t;
  }

 private:
  using TCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
  TCtx sha_{EVP_MD_CTX_new(), EVP_MD_CTX_free};
  TCtx md5_{EVP_MD_CTX_new(), EVP_MD_CTX_free};
};

// Digests of a body held in memory. An empty body has digests too, and Executar relies on this for
// requests without one.
TResumos Resumir(std::string_view dados) {
  TResumidor r;
  r.Acrescentar(dados.data(), dados.size());
  return r.Fim();
}

// Reads up to n bytes of the file at posicao; a file that cannot be read is a TErroS3.
size_t LerDoArquivo(const plataforma::TArquivoLeitura& f, int64_t posicao, char* destino, size_t n) {
  try {
    return f.LerEm(posicao, destino, n);
  } catch (const std::system_error& e) {
    // The system error becomes a TErroS3 so that callers have one error type to handle. Status 0
    // marks a failure that came from no server answer.
    throw TErroS3(std::string("Não foi possível ler ") + e.what(), "", 0);
  }
}

std::string TextoDiminuiu(const std::string& arquivo) {
  return "O arquivo " + arquivo + " diminuiu enquanto era enviado";
}

// The digests of [posicao, posicao + n) of the file, read a block at a time into buffer.
TResumos ResumirTrecho(const plataforma::TArquivoLeitura& f, const std::string& arquivo, int64_t posicao,
                       int64_t n, std::vector<char>& buffer) {
  // buffer must hold at least one byte when n is above zero, or the loop would never advance. It
  // is not resized here, so the caller decides the block size.
  TResumidor r;
  for (int64_t feito = 0; feito < n;) {
    const size_t pedir =
        static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(buffer.size()), n - feito));
    const size_t lido = LerDoArquivo(f, posicao + feito, buffer.data(), pedir);
    // Fewer bytes than asked for means the file ended early. Hashing what is left would announce
    // digests for a body shorter than the size already fixed for the request.
    if (lido != pedir) throw TErroS3(TextoDiminuiu(arquivo), "", 0);
    r.Acrescentar(buffer.data(), lido);
    feito += static_cast<int64_t>(lido);
  }
  return r.Fim();
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t DiasCivis(int64_t a, int m, int d) {
  // The year is counted from March, so a leap day falls at its end and needs no special case. For
  // 2024-03-01 the era is 5, the year in it 24, the day of the year 0 and the day of the era 24 *
  // 365 + 6 = 8766; 5 * 146097 + 8766 - 719468 gives 19783.
  a -= m <= 2;
  const int64_t era = (a >= 0 ? a : a - 399) / 400;
  const int64_t ano = a - era * 400;
  // (153 * month + 2) / 5 gives the days before a month counted from March as 0: April (1) gives
  // 31, May (2) gives 61.
  const int64_t diaAno = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t diaEra = ano * 365 + ano / 4 - ano / 100 + diaAno;
  return era * 146097 + diaEra - 719468;
}

// UTC in the form S3 takes for a retention date, such as 2024-03-01T12:00:00Z. It throws when the
// system cannot convert the time.
std::string DataIso(int64_t segundos) {
  const auto t = plataforma::HoraUtc(segundos);
  if (!t) throw std::runtime_error("Data fora do alcance");
  char b[64];
  std::snprintf(b, sizeof b, "%04d-%02d-%02dT%02d:%02d:%02dZ", t->tm_year + 1900, t->tm_mon + 1, t->tm_mday,
                t->tm_hour, t->tm_min, t->tm_sec);
  return b;
}

std::string DataLocal(int64_t segundos) {
  const auto t = plataforma::HoraLocal(segundos);
  // This text goes only into a message for the user, so a time that has no local form is shown in
  // UTC rather than failing.
  if (!t) return DataIso(segundos);
  char b[64];
  std::snprintf(b, sizeof b, "%02d/%02d/%04d %02d:%02d", t->tm_mday, t->tm_mon + 1, t->tm_year + 1900,
                t->tm_hour, t->tm_min);
  return b;
}

bool EnderecoIp(const std::string& host) {
  if (host.find(':') != std::string::npos) return true;  // IPv6
  int pontos = 0;
  for (char ch : host) {
    if (ch == '.') {
      ++pontos;
    } else if (!std::isdigit(static_cast<unsigned char>(ch))) {
      return false;
    }
  }
  return pontos == 3;
}

// A bucket name that can be the first label of a host name (and, under TLS, one label: a
// name with dots would not match the server's wildcard certificate).
bool BucketComoHost(const std::string& b, bool tls) {
  // A label of a host name holds at most 63 characters. A name refused here is still usable:
  // LerEnderecoS3 then puts the bucket in the path.
  if (b.size() < 3 || b.size() > 63) return false;
  for (char ch : b)
    if (!(std::islower(static_cast<unsigned char>(ch)) || std::isdigit(static_cast<unsigned char>(ch)) ||
          ch == '-' || (ch == '.' && !tls)))
      return false;
  return b.find("..") == std::string::npos && b.front() != '-' && b.back() != '-';
}

std::string EscaparChave(const std::string& chave) {
  std::string r;
  size_t i = 0;
  for (;;) {
    const size_t barra = chave.find('/', i);
    // Each piece between slashes is escaped by itself and the slashes are put back as they are, so
    // the folders of the key stay visible in the URL path.
    r += EscaparUrl(chave.substr(i, barra == std::string::npos ? std::string::npos : barra - i));
    if (barra == std::string::npos) return r;
    r += '/';
    i = barra + 1;
  }
}

// The Portuguese sentence in front of libcurl's words for a transfer that failed.
const char* FraseTransporte(CURLcode c) {
  switch (c) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return "O nome do servidor S3 não foi encontrado";
    case CURLE_COULDNT_CONNECT:
      return "Não foi possível conectar ao servidor S3";
    case CURLE_OPERATION_TIMEDOUT:
      return "O servidor S3 parou de responder";
    case CURLE_PEER_FAILED_VERIFICATION:
      return "O certificado do servidor S3 não foi confirmado (a autoridade que o assinou pode ser "
             "indicada em ArquivoCA)";
    case CURLE_SSL_CACERT_BADFILE:
      return "O arquivo de autoridades (ArquivoCA) não pôde ser lido";
    case CURLE_SSL_CONNECT_ERROR:
      return "A negociação TLS com o servidor S3 falhou";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return "A conexão com o servidor S3 caiu";
    case CURLE_ABORTED_BY_CALLBACK:
      return "Transferência cancelada";
    case CURLE_WRITE_ERROR:
      return "A resposta do servidor S3 não pôde ser guardada";
    default:
      return "Falha na comunicação com o servidor S3";
  }
}

// Whether the same request may pass a moment later: the network dropped, or the server
// asked for it (busy, timed out, an internal error).
bool TransporteTransitorio(CURLcode c) {
  switch (c) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_SSL_CONNECT_ERROR:
      return true;
    default:
      return false;
  }
}

// The code is looked at as well as the status because an error can arrive inside an answer of 200,
// as ConcluirEmPartes meets when the parts are joined.
bool RespostaTransitoria(long status, const std::string& codigo) {
  return status == 500 || status == 502 || status == 503 || status == 504 || status == 429 || status == 408 ||
         codigo == "SlowDown" || codigo == "RequestTimeout" || codigo == "InternalError" ||
         codigo == "ServiceUnavailable";
}

const char* FraseStatus(long status) {
  switch (status) {
    case 400:
      return "pedido recusado pelo servidor S3";
    case 401:
    case 403:
      return "acesso negado";
    case 404:
      return "não encontrado";
    case 405:
    case 501:
      return "operação não aceita pelo servidor S3";
    case 409:
      return "conflito";
    case 412:
      return "condição não atendida";
    default:
      return status >= 500 ? "erro no servidor S3" : "resposta inesperada do servidor S3";
  }
}

// Waits up to milissegundos, in short steps, while parar stays false.
void Esperar(int milissegundos, const std::function<bool()>& parar) {
  // Sleeps in steps of at most 50 ms so that a cancel is noticed quickly: 120 ms is slept as 50,
  // 50 and 20, with parar asked before each step.
  for (int feito = 0; feito < milissegundos && !parar(); feito += 50)
    plataforma::Dormir(static_cast<uint32_t>(std::min(50, milissegundos - feito)));
}

// The part size starts from the job's setting and grows only when the file would need more than
// 10000 parts. A file of 100 GiB in 8 MiB parts would need 12800; the smallest size that fits is
// 10.24 MiB, rounded up to 11 MiB, which gives 9310 parts.
int64_t TamanhoParte(int64_t tamanhoArquivo, int parteMiB) {
  int64_t parte = std::clamp<int64_t>(static_cast<int64_t>(parteMiB) * kMiB, kParteMinima, kParteMaxima);
  if ((tamanhoArquivo + parte - 1) / parte > kMaximoPartes) {
    const int64_t minimo = (tamanhoArquivo + kMaximoPartes - 1) / kMaximoPartes;
    // Rounding up to a whole MiB can only lower the number of parts, so the limit still holds
    // unless kParteMaxima cuts the size.
    parte = std::min(kParteMaxima, (minimo + kMiB - 1) / kMiB * kMiB);
  }
  return parte;
}

// nome must be in lower case, as GuardarCabecalho stores the names. A header that is absent and
// one that is empty both give an empty string.
std::string Cabecalho(const std::map<std::string, std::string>& m, const std::string& nome) {
  const auto it = m.find(nome);
  return it == m.end() ? std::string() : it->second;
}

// A document of the server read into its record: one that says something else is the server's
// failure, with the answer's status.
template <class F>
auto LerDocumento(F&& ler, long status = 0) -> decltype(ler()) {
  try {
    return ler();
  } catch (const TErroS3&) {
    // The callers usually run the request inside ler, so its own failures pass through here. They
    // must leave unchanged, or the code, the status and the cancel mark would be lost in the
    // conversion below.
    throw;
  } catch (const std::runtime_error& e) {
    throw TErroS3(e.what(), "", status);
  }
}

}  // namespace

// ---- addressing -----------------------------------------------------------------------------

TEnderecoS3 LerEnderecoS3(const TConfiguracaoS3& c) {
  // libcurl has to be initialised before its other functions are used, the URL parser among them.
  IniciarCurl();
  std::string texto = Aparado(c.Endereco);
  if (texto.empty()) throw TErroS3("Endereço do servidor S3 não informado", "", 0);
  // A bare server name is taken as https; plain http has to be written out in the address.
  if (texto.find("://") == std::string::npos) texto = "https://" + texto;
  CURLU* u = curl_url();
  if (!u) throw std::bad_alloc();
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> dono(u, curl_url_cleanup);
  // The flag lets libcurl parse a scheme it does not support, so the check of Esquema below can
  // answer with a message that names it.
  const CURLUcode r = curl_url_set(u, CURLUPART_URL, texto.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (r != CURLUE_OK)
    throw TErroS3(std::string("Endereço do servidor S3 inválido: ") + curl_url_strerror(r), "", 0);
  // Gives one component of the address, or nullopt when it is absent, and frees libcurl's copy of
  // the text. The checks below depend on telling absent from present.
  auto parte = [&](CURLUPart p) -> std::optional<std::string> {
    char* v = nullptr;
    if (curl_url_get(u, p, &v, 0) != CURLUE_OK || !v) return std::nullopt;
    std::string s(v);
    curl_free(v);
    return s;
  };
  TEnderecoS3 e;
  e.Esquema = Minusculas(parte(CURLUPART_SCHEME).value_or(""));
  if (e.Esquema != "https" && e.Esquema != "http")
    throw TErroS3("Endereço do servidor S3 com protocolo \"" + e.Esquema + "\": use https:// (ou http://)",
                  "", 0);
  if (parte(CURLUPART_USER) || parte(CURLUPART_PASSWORD))
    throw TErroS3(
        "O endereço do servidor S3 não pode levar usuário nem senha: a chave e o segredo têm campos próprios",
        "", 0);
  const std::string caminho = parte(CURLUPART_PATH).value_or("/");
  if ((caminho != "/" && !caminho.empty()) || parte(CURLUPART_QUERY) || parte(CURLUPART_FRAGMENT))
    throw TErroS3("O endereço do servidor S3 é só o servidor e a porta (" + e.Esquema +
                      "://servidor:porta): o bucket e a pasta têm campos próprios",
                  "", 0);
  e.Host = Minusculas(parte(CURLUPART_HOST).value_or(""));
  // An IPv6 host comes back from libcurl in brackets. They are removed here so that Host is the
  // bare address, and UrlS3 puts them back.
  if (e.Host.size() >= 2 && e.Host.front() == '[' && e.Host.back() == ']')
    e.Host = e.Host.substr(1, e.Host.size() - 2);
  if (e.Host.empty()) throw TErroS3("Endereço do servidor S3 sem servidor", "", 0);
  // Porta stays at its default when the address names no port; the rest of the code reads 0 as the
  // scheme's own port.
  if (const auto p = parte(CURLUPART_PORT)) e.Porta = static_cast<int>(std::strtol(p->c_str(), nullptr, 10));

  e.Regiao = Aparado(c.Regiao);
  if (e.Regiao.empty()) {
    // s3.<região>.amazonaws.com, s3.<região>.backblazeb2.com, s3.<região>.wasabisys.com
    e.Regiao = "us-east-1";
    // The region is read from the second label only when at least two more follow:
    // s3.eu-west-1.amazonaws.com gives eu-west-1, while s3.amazonaws.com has too few labels and
    // stays at us-east-1. A region set in the configuration is used as it is.
    if (e.Host.rfind("s3.", 0) == 0) {
      const size_t fim = e.Host.find('.', 3);
      if (fim != std::string::npos && e.Host.find('.', fim + 1) != std::string::npos && !EnderecoIp(e.Host))
        e.Regiao = e.Host.substr(3, fim - 3);
    }
  }
  // The bucket goes in the path when asked for, and also when it cannot stand in front of the
  // host: the server is an address or the bucket name does not fit. Any explicit port has the same
  // effect, even 443.
  e.EstiloCaminho = c.EstiloCaminho || EnderecoIp(e.Host) || e.Porta != 0 ||
                    !BucketComoHost(c.Bucket, e.Esquema == "https");
  return e;
}

std::string UrlS3(const TEnderecoS3& e, const std::string& bucket, const std::string& chave,
                  const std::string& consulta) {
  std::string url = e.Esquema + "://";
  if (!e.EstiloCaminho) url += bucket + ".";
  url += e.Host.find(':') != std::string::npos ? "[" + e.Host + "]" : e.Host;
  if (e.Porta != 0) url += ":" + std::to_string(e.Porta);
  if (e.EstiloCaminho) url += "/" + EscaparUrl(bucket);
  if (!chave.empty() || !e.EstiloCaminho) url += "/" + EscaparChave(chave);
  if (!consulta.empty()) url += "?" + consulta;
  return url;
}

std::string ConsultaS3(std::vector<std::pair<std::string, std::string>> pares) {
  // The signature is computed over the parameters in sorted order, so they are also sent that way:
  // uploadId and partNumber come out as partNumber=3&uploadId=x. A parameter without a value keeps
  // its equals sign, as in "uploads=".
  std::sort(pares.begin(), pares.end());
  std::string r;
  for (const auto& [nome, valor] : pares) {
    if (!r.empty()) r += '&';
    r += EscaparUrl(nome) + "=" + EscaparUrl(valor);
  }
  return r;
}

namespace {

// The number written by the n digits at texto[i], advancing i; nullopt when they are not digits.
std::optional<int> Digitos(const std::string& texto, size_t& i, size_t n) {
  // i moves only when all n digits are there, so a failed attempt leaves the position as it was.
  if (i + n > texto.size()) return std::nullopt;
  int v = 0;
  for (size_t k = 0; k < n; ++k) {
    const char ch = texto[i + k];
    if (ch < '0' || ch > '9') return std::nullopt;
    v = v * 10 + (ch - '0');
  }
  i += n;
  return v;
}

// Steps over ch when it is the next character. On anything else, or at the end of the text, i
// stays, which lets LerDataIsoS3 try one sign and then another.
bool Sinal(const std::string& texto, size_t& i, char ch) {
  if (i >= texto.size() || texto[i] != ch) return false;
  ++i;
  return true;
}

}  // namespace

// Reads a date and time with its zone into seconds since 1970. The offset is subtracted to reach
// UTC: 2024-03-01T12:00:00+02:00 is 10:00 UTC, 19783 * 86400 + 36000 = 1709287200. A missing zone
// or text left over at the end gives nullopt.
std::optional<int64_t> LerDataIsoS3(const std::string& texto) {
  size_t i = 0;
  const auto a = Digitos(texto, i, 4);
  if (!a || !Sinal(texto, i, '-')) return std::nullopt;
  const auto m = Digitos(texto, i, 2);
  if (!m || !Sinal(texto, i, '-')) return std::nullopt;
  const auto d = Digitos(texto, i, 2);
  if (!d || !Sinal(texto, i, 'T')) return std::nullopt;
  const auto h = Digitos(texto, i, 2);
  if (!h || !Sinal(texto, i, ':')) return std::nullopt;
  const auto mi = Digitos(texto, i, 2);
  if (!mi || !Sinal(texto, i, ':')) return std::nullopt;
  const auto s = Digitos(texto, i, 2);
  // Second 60 is accepted because a leap second is written that way; it counts as the first second
  // of the next minute.
  if (!s || *m < 1 || *m > 12 || *d < 1 || *d > 31 || *h > 23 || *mi > 59 || *s > 60) return std::nullopt;
  // Fractions of a second are read over and dropped, as the result is in whole seconds.
  if (Sinal(texto, i, '.'))
    while (i < texto.size() && std::isdigit(static_cast<unsigned char>(texto[i]))) ++i;
  int64_t desvio = 0;
  if (i < texto.size() && (texto[i] == '+' || texto[i] == '-')) {
    const int64_t lado = texto[i++] == '+' ? 1 : -1;
    const auto dh = Digitos(texto, i, 2);
    if (!dh || !Sinal(texto, i, ':')) return std::nullopt;
    const auto dm = Digitos(texto, i, 2);
    if (!dm) return std::nullopt;
    desvio = lado * (int64_t{*dh} * 3600 + int64_t{*dm} * 60);
  } else if (!Sinal(texto, i, 'Z') && !Sinal(texto, i, 'z')) {
    return std::nullopt;
  }
  if (i != texto.size()) return std::nullopt;
  return DiasCivis(*a, *m, *d) * 86400 + int64_t{*h} * 3600 + int64_t{*mi} * 60 + *s - desvio;
}

// ---- one request ----------------------------------------------------------------------------

// A libcurl handle set up for the server: the signature, TLS, the time-outs. Each thread that
// sends has its own; the connection stays open between its requests.
class TClienteS3::TConexao {
 public:
  TConexao(const TConfiguracaoS3& c, const TEnderecoS3& e) {
    CURL* h = curl.h();
    // Provider, region and service for libcurl's AWS signature version 4. The region is part of
    // what is signed, so a wrong one makes the server refuse the request. The user name and
    // password set next serve as the key and secret of that signature.
    assinatura_ = "aws:amz:" + e.Regiao + ":s3";
    curl_easy_setopt(h, CURLOPT_AWS_SIGV4, assinatura_.c_str());
    curl_easy_setopt(h, CURLOPT_USERNAME, c.Chave.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, c.Segredo.c_str());
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // A request is signed for one host, so a redirect is not followed. Its 3xx status then reaches
    // Executar's error path like any other refusal.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl.ConfiarCA(c.ArquivoCA);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // There is no limit on the whole transfer, which may rightly take hours; it ends only when
    // less than 1 byte a second moves for this long. The minimum of 1 is needed because 0 would
    // switch the check off.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, std::max(1L, c.SegundosParado));
    curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 512L * 1024);
    curl.DefinirServidor({.Esquema = e.Esquema,
                          .Host = e.Host,
                          .Porta = e.Porta != 0 ? e.Porta : (e.Esquema == "https" ? 443 : 80),
                          .Pasta = {}});
  }
  TCurl curl;

 private:
  std::string assinatura_;
};

// One request, as data. Corpo, Arquivo and Saida are only borrowed: what they refer to must live
// until Executar returns, and through every retry that reuses the request.
struct TClienteS3::TPedido {
  std::string Metodo = "GET";
  std::string Chave;     // the object's key; empty: the bucket
  std::string Consulta;  // from ConsultaS3
  std::vector<std::string> Cabecalhos;
  bool ComCorpo = false;   // a body is sent (PUT, POST), also when empty
  std::string_view Corpo;  // the body in memory, or:
  // a piece of a file, read while it is sent, with its digests made beforehand
  const plataforma::TArquivoLeitura* Arquivo = nullptr;
  std::string NomeArquivo;
  int64_t Posicao = 0;
  // With Arquivo set, Posicao and Tamanho bound the piece sent, and ResumosArquivo must be the
  // digests of exactly those bytes, because Executar announces them without computing them again.
  int64_t Tamanho = 0;
  TResumos ResumosArquivo;
  std::FILE* Saida = nullptr;  // the body of a 2xx answer goes here instead of into memory
  // Hears the bytes sent (or received, for a GET into Saida) and their total; true stops the
  // transfer.
  std::function<bool(int64_t feito, int64_t total)> Andou;
};

struct TClienteS3::TResposta {
  long Status = 0;
  std::string Corpo;
  std::map<std::string, std::string> Cabecalhos;  // names in lower case
  int64_t Gravado = 0;                            // bytes written to Saida
};

namespace {

// The state libcurl's callbacks share during one transfer. It lives on Executar's stack and points
// into the request and the answer, so it is valid only until curl_easy_perform has returned.
struct TTransferencia {
  CURL* h = nullptr;
  std::string_view corpo;
  const plataforma::TArquivoLeitura* arquivo = nullptr;
  const std::string* nomeArquivo = nullptr;
  int64_t posicao = 0;
  int64_t tamanho = 0;
  size_t lido = 0;
  std::FILE* saida = nullptr;
  std::string* respostaCorpo = nullptr;
  std::map<std::string, std::string>* cabecalhos = nullptr;
  int64_t* gravado = nullptr;
  bool excedeu = false;
  bool falhaGravar = false;
  const std::function<bool(int64_t, int64_t)>* andou = nullptr;
  bool baixando = false;
  bool parou = false;
  // An exception must not travel through libcurl's C code. The callbacks store it here and abort
  // the transfer, and Executar throws it again afterwards.
  std::exception_ptr erro;
};

size_t LerCorpo(char* destino, size_t tamanho, size_t n, void* dados) {
  auto* t = static_cast<TTransferencia*>(dados);
  // Never offers more than the rest of this body. Once everything has been handed over k is 0,
  // which libcurl takes as the end of the upload.
  const size_t k = std::min(tamanho * n, static_cast<size_t>(t->tamanho) - t->lido);
  if (!t->arquivo) {
    std::memcpy(destino, t->corpo.data() + t->lido, k);
  } else if (k > 0) {
    try {
      if (LerDoArquivo(*t->arquivo, t->posicao + static_cast<int64_t>(t->lido), destino, k) != k)
        throw TErroS3(TextoDiminuiu(*t->nomeArquivo), "", 0);
    } catch (...) {
      t->erro = std::current_exception();
      return CURL_READFUNC_ABORT;
    }
  }
  t->lido += k;
  return k;
}

// libcurl calls this to send the body again from an earlier point, for example when a reused
// connection turned out to be closed. Only the counter moves, since LerCorpo works out its
// position from it each time.
int VoltarCorpo(void* dados, curl_off_t posicao, int origem) {
  auto* t = static_cast<TTransferencia*>(dados);
  if (origem != SEEK_SET || posicao < 0 || posicao > t->tamanho) return CURL_SEEKFUNC_FAIL;
  t->lido = static_cast<size_t>(posicao);
  return CURL_SEEKFUNC_OK;
}

size_t GravarResposta(char* p, size_t tamanho, size_t n, void* dados) {
  auto* t = static_cast<TTransferencia*>(dados);
  const size_t k = tamanho * n;
  long status = 0;
  curl_easy_getinfo(t->h, CURLINFO_RESPONSE_CODE, &status);
  // Only the body of a 2xx answer goes to the file. An error's text is kept in memory, where
  // Executar can read its code and message, and does not end up in the download.
  if (t->saida && status >= 200 && status < 300) {
    if (std::fwrite(p, 1, k, t->saida) != k) {
      t->falhaGravar = true;
      return 0;
    }
    *t->gravado += static_cast<int64_t>(k);
    return k;
  }
  if (t->respostaCorpo->size() + k > kRespostaMaxima) {
    // Returning less than k makes libcurl stop with a write error. The flag tells Executar that
    // the answer was too large, so the message does not speak of a write failure.
    t->excedeu = true;
    return 0;
  }
  t->respostaCorpo->append(p, k);
  return k;
}

size_t GuardarCabecalho(char* p, size_t tamanho, size_t n, void* dados) {
  auto* t = static_cast<TTransferencia*>(dados);
  const std::string_view linha(p, tamanho * n);
  if (linha.rfind("HTTP/", 0) == 0) {
    // Headers of the earlier answer are dropped, so the map holds only those of the final one.
    t->cabecalhos->clear();  // a new answer (after "100 Continue")
  } else if (const size_t dp = linha.find(':'); dp != std::string_view::npos) {
    (*t->cabecalhos)[Minusculas(Aparado(linha.substr(0, dp)))] = Aparado(linha.substr(dp + 1));
  }
  return tamanho * n;
}

int Progresso(void* dados, curl_off_t totalBaixar, curl_off_t baixado, curl_off_t totalEnviar,
              curl_off_t enviado) {
  auto* t = static_cast<TTransferencia*>(dados);
  if (!t->andou || !*t->andou) return 0;
  try {
    // A result other than 0 makes libcurl abort the transfer. parou tells Executar that the
    // request to stop came from here, so it reports a cancel and not a network failure.
    const bool parar = t->baixando ? (*t->andou)(baixado, totalBaixar) : (*t->andou)(enviado, totalEnviar);
    if (parar) t->parou = true;
    return parar ? 1 : 0;
  } catch (...) {
    t->erro = std::current_exception();
    return 1;
  }
}

}  // namespace

// Runs one request on the given connection and returns only for a 2xx status. It makes a single
// attempt: repeating is up to the callers, which read the error's transient mark.
TClienteS3::TResposta TClienteS3::Executar(TConexao& conexao, const TPedido& p) {
  TCurl& c = conexao.curl;
  CURL* h = c.h();
  c.LimparErro();
  TResposta r;
  TTransferencia t;
  t.h = h;
  t.corpo = p.Corpo;
  t.arquivo = p.Arquivo;
  t.nomeArquivo = &p.NomeArquivo;
  t.posicao = p.Posicao;
  t.tamanho = p.Arquivo ? p.Tamanho : static_cast<int64_t>(p.Corpo.size());
  t.saida = p.Saida;
  t.respostaCorpo = &r.Corpo;
  t.cabecalhos = &r.Cabecalhos;
  t.gravado = &r.Gravado;
  t.andou = &p.Andou;
  t.baixando = p.Saida != nullptr;

  const std::string url = UrlS3(e_, c_.Bucket, p.Chave, p.Consulta);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // GET resets the method, the upload and the HEAD of an earlier request of the handle.
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  // An earlier POST or DELETE on this handle may have left its method here, and it would override
  // the one chosen below.
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, static_cast<const char*>(nullptr));
  if (p.Metodo == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (p.ComCorpo) {
    // A body goes as an upload, also for POST: the signature then covers it as it is sent.
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(t.tamanho));
    curl_easy_setopt(h, CURLOPT_READFUNCTION, LerCorpo);
    curl_easy_setopt(h, CURLOPT_READDATA, &t);
    curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, VoltarCorpo);
    curl_easy_setopt(h, CURLOPT_SEEKDATA, &t);
    if (p.Metodo != "PUT") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, p.Metodo.c_str());
  } else if (p.Metodo != "GET") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, p.Metodo.c_str());
  }
  TListaCurl cabecalhos;
  for (const std::string& l : p.Cabecalhos) cabecalhos.Adicionar(l);
  const TResumos resumos = p.Arquivo ? p.ResumosArquivo : Resumir(p.Corpo);
  // The signature covers this hash, so it must match the body sent byte for byte. If the file
  // changes between hashing and sending, S3 refuses the body.
  cabecalhos.Adicionar("x-amz-content-sha256: " + resumos.Sha256);
  if (p.ComCorpo) cabecalhos.Adicionar("Content-MD5: " + resumos.Md5);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, cabecalhos.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, GravarResposta);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, GuardarCabecalho);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, Progresso);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);

  const CURLcode codigo = curl_easy_perform(h);
  // The handle outlives this call, but the header list and t do not. The pointers to them are
  // taken out so that the next request cannot reach freed memory.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, static_cast<void*>(nullptr));
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 1L);
  // Comes before the libcurl code is examined: a callback that stored an exception also aborted
  // the transfer, and that generic code would hide the real cause.
  if (t.erro) std::rethrow_exception(t.erro);
  if (codigo != CURLE_OK) {
    if (t.parou) throw TErroS3("Transferência cancelada", "", 0, true);
    std::string m = FraseTransporte(codigo);
    if (t.falhaGravar) m = "Não foi possível gravar o arquivo baixado";
    if (t.excedeu) m = "Resposta grande demais do servidor S3";
    // A server that never answered is not there (a wrong address or port): no use waiting.
    const bool transitorio = TransporteTransitorio(codigo) && (codigo != CURLE_COULDNT_CONNECT || respondeu_);
    throw TErroS3(m + ": " + c.Mensagem(codigo, c_.Segredo), "", 0, false, transitorio);
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.Status);
  respondeu_ = true;
  if (r.Status >= 200 && r.Status < 300) return r;
  const auto erro = LerErroS3(r.Corpo);
  std::string m = erro ? erro->Codigo + ": " + erro->Mensagem
                       : "HTTP " + std::to_string(r.Status) + ": " + FraseStatus(r.Status);
  const std::string codigoServidor = erro ? erro->Codigo : std::string();
  // The server's text may repeat parts of the request, so the secret is masked before the message
  // leaves this method.
  throw TErroS3(OcultarSegredo(m, c_.Segredo), codigoServidor, r.Status, false,
                RespostaTransitoria(r.Status, codigoServidor));
}

// ---- the client ---------------------------------------------------------------------------

TClienteS3::TClienteS3(TConfiguracaoS3 c) : c_(std::move(c)) {
  // The address is checked here, so a bad configuration fails when the client is built and not at
  // the first upload.
  e_ = LerEnderecoS3(c_);
  if (Aparado(c_.Bucket).empty()) throw TErroS3("Bucket do servidor S3 não informado", "", 0);
  std::string prefixo = c_.Prefixo;
  while (!prefixo.empty() && prefixo.front() == '/') prefixo.erase(0, 1);
  if (!prefixo.empty() && prefixo.back() != '/') prefixo += '/';
  // Stored without leading slashes and with one at the end, or empty for the whole bucket:
  // "/jobs/a" becomes "jobs/a/". ChaveDe and Listar join and cut names on this assumption.
  c_.Prefixo = prefixo;
  conexao_ = std::make_unique<TConexao>(c_, e_);
}

// Defined here because TConexao is complete only in this source, and destroying conexao_ needs its
// full definition.
TClienteS3::~TClienteS3() = default;

std::string TClienteS3::ChaveDe(const std::string& nome) const { return c_.Prefixo + nome; }

bool TClienteS3::CanceladoAgora() const { return nutil::ParadaPedida(c_.Cancelamento); }

// The end of the retention in seconds since 1970, or 0 for no lock. It is counted from the moment
// of the call: 30 days add 2592000 seconds. Each upload asks once and passes the value on, so the
// headers, the check and the returned record agree.
int64_t TClienteS3::FimDoBloqueio() const {
  return c_.DiasBloqueio > 0 ? plataforma::SegundosAgora() + static_cast<int64_t>(c_.DiasBloqueio) * 86400
                             : 0;
}

std::vector<std::string> TClienteS3::CabecalhosNovoObjeto(int64_t bloqueadoAte) const {
  std::vector<std::string> h{"Content-Type: application/octet-stream"};
  // STANDARD is what S3 uses when no class is named, so the header is left out for it.
  if (!c_.Classe.empty() && c_.Classe != "STANDARD") h.push_back("x-amz-storage-class: " + c_.Classe);
  if (bloqueadoAte > 0) {
    h.emplace_back("x-amz-object-lock-mode: COMPLIANCE");
    h.push_back("x-amz-object-lock-retain-until-date: " + DataIso(bloqueadoAte));
  }
  return h;
}

// Reads the lock of a finished object back and accepts it when the mode is COMPLIANCE and the date
// is no earlier than the one asked for. Otherwise it sets the retention with a request of its own;
// a failure of either request goes to the caller.
void TClienteS3::ConfirmarBloqueio(const std::string& chave, int64_t bloqueadoAte) {
  TPedido p;
  p.Metodo = "HEAD";
  p.Chave = chave;
  const TResposta r = Executar(*conexao_, p);
  const auto ate = LerDataIsoS3(Cabecalho(r.Cabecalhos, "x-amz-object-lock-retain-until-date"));
  if (Cabecalho(r.Cabecalhos, "x-amz-object-lock-mode") == "COMPLIANCE" && ate && *ate >= bloqueadoAte)
    return;
  // A server that left the retention of the upload's start out of the object gets it now.
  const std::string corpo = MontarRetencaoS3(DataIso(bloqueadoAte));
  TPedido reter;
  reter.Metodo = "PUT";
  reter.Chave = chave;
  reter.Consulta = ConsultaS3({{"retention", ""}});
  reter.Cabecalhos = {"Content-Type: application/xml"};
  reter.ComCorpo = true;
  // Corpo is only a view, so the text has to stay in the local variable corpo until the request
  // has run.
  reter.Corpo = corpo;
  Executar(*conexao_, reter);
}

void TClienteS3::VerificarBloqueio() {
  TPedido p;
  p.Consulta = ConsultaS3({{"object-lock", ""}});
  bool habilitado = false;
  try {
    habilitado = LerBloqueioHabilitadoS3(Executar(*conexao_, p).Corpo);
  } catch (const TErroS3& e) {
    // This code is the server's way of saying that the bucket has no Object Lock, so it counts as
    // "not enabled" and gets the explanatory message below. Any other failure says nothing about
    // the bucket and passes through.
    if (e.Codigo() != "ObjectLockConfigurationNotFoundError") throw;
  } catch (const std::runtime_error& e) {
    throw TErroS3(e.what(), "", 0);
  }
  if (!habilitado)
    throw TErroS3("O bucket " + c_.Bucket + " não tem Object Lock habilitado, e a tarefa pede " +
                      std::to_string(c_.DiasBloqueio) +
                      " dia(s) de bloqueio: crie um bucket com Object Lock ou zere os dias de bloqueio",
                  "ObjectLockConfigurationNotFoundError", 0);
  // Set only after a positive answer. Later uploads skip the question, while a failed check is
  // made again at the next one.
  bloqueioVerificado_ = true;
}

// The file is opened once and its size taken once; both upload paths work from these. A file of
// exactly 64 MiB already goes in parts. An error from the lock check after a multipart upload does
// not mean that the object is missing.
TObjetoS3 TClienteS3::Enviar(const std::string& arquivo, const std::string& nome) {
  if (c_.DiasBloqueio > 0 && !bloqueioVerificado_) VerificarBloqueio();
  plataforma::TArquivoLeitura f;
  if (!f.Abrir(arquivo))
    throw TErroS3(
        "Não foi possível abrir " + arquivo + ": " + plataforma::TextoSistemaErro(plataforma::UltimoErro()),
        "", 0);
  const int64_t tamanho = f.Tamanho();
  if (tamanho < 0)
    throw TErroS3(
        "Não foi possível ler " + arquivo + ": " + plataforma::TextoSistemaErro(plataforma::UltimoErro()), "",
        0);
  const std::string chave = ChaveDe(nome);
  if (tamanho < kLimiteParteUnica) {
    TObjetoS3 o = EnviarInteiro(f, arquivo, chave, tamanho);
    o.Nome = nome;
    return o;
  }
  TObjetoS3 o = EnviarEmPartes(f, arquivo, chave, tamanho);
  o.Nome = nome;
  if (o.BloqueadoAte > 0) {
    try {
      ConfirmarBloqueio(chave, o.BloqueadoAte);
    } catch (const TErroS3& e) {
      // The new message says that the object is stored, so the user does not take the upload for
      // lost. Code, status, cancel and transient marks are kept from the original error.
      throw TErroS3(
          "O objeto " + nome + " foi gravado, mas o Object Lock dele não pôde ser confirmado: " + e.what(),
          e.Codigo(), e.StatusHttp(), e.Cancelado(), e.Transitorio());
    }
  }
  return o;
}

TObjetoS3 TClienteS3::EnviarInteiro(const plataforma::TArquivoLeitura& f, const std::string& arquivo,
                                    const std::string& chave, int64_t tamanho) {
  // At least one byte, so that an empty file still has a valid buffer; at most 1 MiB, because the
  // file is hashed in blocks.
  std::vector<char> buffer(static_cast<size_t>(std::clamp<int64_t>(tamanho, 1, kBlocoLeitura)));
  TPedido p;
  p.Metodo = "PUT";
  p.Chave = chave;
  const int64_t bloqueadoAte = FimDoBloqueio();
  p.Cabecalhos = CabecalhosNovoObjeto(bloqueadoAte);
  p.ComCorpo = true;
  p.Arquivo = &f;
  p.NomeArquivo = arquivo;
  p.Tamanho = tamanho;
  p.ResumosArquivo = ResumirTrecho(f, arquivo, 0, tamanho, buffer);
  p.Andou = [this, tamanho](int64_t feito, int64_t) {
    if (c_.Andamento) c_.Andamento(feito, tamanho);
    return CanceladoAgora();
  };
  TResposta r;
  for (int tentativa = 0;; ++tentativa) {
    try {
      r = Executar(*conexao_, p);
      break;
    } catch (const TErroS3& e) {
      // Only a failure marked as transient is repeated, and the fourth one is thrown whatever its
      // kind.
      if (!e.Transitorio() || tentativa + 1 >= kTentativas) throw;
    }
    // The wait doubles each time: with a setting of 1000 ms the pauses are 1000, 2000 and 4000 ms
    // before the second, third and fourth attempts.
    Esperar(c_.MilissegundosAntesDeTentarDeNovo << tentativa, [this] { return CanceladoAgora(); });
    if (CanceladoAgora()) throw TErroS3("Transferência cancelada", "", 0, true);
  }
  return ObjetoGravado(chave, tamanho, ETagSemAspas(Cabecalho(r.Cabecalhos, "etag")), bloqueadoAte);
}

// ---- multipart upload ---------------------------------------------------------------------

// One part of a multipart upload, with its digests.
struct TClienteS3::TParte {
  int64_t Indice = 0;
  int64_t Posicao = 0;
  int64_t Tamanho = 0;
  TResumos Resumos;
};

// A multipart upload while its parts go up: what the senders share. Each takes the next part
// number, reads that part into its own buffer and sends it; the first failure stops them all.
struct TClienteS3::TPartesEmVoo {
  const plataforma::TArquivoLeitura& Arquivo;
  const std::string& NomeArquivo;
  const std::string& Chave;
  std::string Id;  // the upload's, as the server gave it
  int64_t Tamanho = 0;
  int64_t TamanhoParte = 0;
  int64_t Partes = 0;

  // Shared between the threads without Trava, so these three are atomic. Ativos and Erro below
  // change only under Trava.
  std::atomic<int64_t> ProximaParte{0};
  std::atomic<int64_t> Enviado{0};
  std::atomic<bool> Parar{false};
  std::mutex Trava;
  std::condition_variable Mudou;
  int Ativos = 0;
  std::exception_ptr Erro;
  // Sized before the senders start and never resized while they run. Each part has its own place,
  // so the senders write without a lock, and the vector is read only after they have been joined.
  std::vector<std::string> ETags;  // one a part, in order

  // The next part no sender has taken, with its digests: nullopt when none is left or the
  // upload stops.
  std::optional<TParte> Proxima() {
    // The atomic increment gives each index to one sender only. The counter may run past Partes,
    // which simply means that nothing is left.
    const int64_t i = ProximaParte++;
    if (i >= Partes || Parar) return std::nullopt;
    // The last part takes what remains: 100 MiB in parts of 16 MiB makes 7 parts, the last with
    // index 6, position 96 MiB and size 4 MiB.
    TParte r{i, i * TamanhoParte, std::min(TamanhoParte, Tamanho - i * TamanhoParte), {}};
    std::vector<char> buffer(static_cast<size_t>(std::min(kBlocoLeitura, r.Tamanho)));
    r.Resumos = ResumirTrecho(Arquivo, NomeArquivo, r.Posicao, r.Tamanho, buffer);
    return r;
  }
};

namespace {

// The senders always end before the upload's function does, however it ends.
struct TRemetentes {
  std::atomic<bool>& parar;
  std::vector<std::thread> fios;
  ~TRemetentes() {
    // Parar has to be set before joining, or the join would wait for the remaining parts to go up.
    // After a normal end the threads are already joined and the loop finds nothing to do.
    parar = true;
    for (std::thread& f : fios)
      if (f.joinable()) f.join();
  }
};

// The text, code, status and cancel of a failure, whatever it was thrown as.
TErroS3 ErroDe(const std::exception_ptr& falha) {
  try {
    std::rethrow_exception(falha);
  } catch (const TErroS3& o) {
    return o;
  } catch (const std::exception& o) {
    return TErroS3(o.what(), "", 0);
  } catch (...) {
  }
  return TErroS3("O envio em partes falhou", "", 0);
}

}  // namespace

TObjetoS3 TClienteS3::ObjetoGravado(const std::string& chave, int64_t tamanho, std::string etag,
                                    int64_t bloqueadoAte) const {
  TObjetoS3 o;
  o.Chave = chave;
  o.Tamanho = tamanho;
  o.ETag = std::move(etag);
  o.Classe = c_.Classe;
  o.BloqueadoAte = bloqueadoAte;
  return o;
}

TObjetoS3 TClienteS3::EnviarEmPartes(const plataforma::TArquivoLeitura& f, const std::string& arquivo,
                                     const std::string& chave, int64_t tamanho) {
  // Taken before the upload starts, so the retention runs from the start and not from the end of a
  // long transfer.
  const int64_t bloqueadoAte = FimDoBloqueio();
  // The upload is opened outside the try block: if that fails there is no upload id and nothing to
  // abort.
  TPartesEmVoo envio{
      .Arquivo = f, .NomeArquivo = arquivo, .Chave = chave, .Id = IniciarEmPartes(chave, bloqueadoAte)};
  envio.Tamanho = tamanho;
  envio.TamanhoParte = TamanhoParte(tamanho, c_.ParteMiB);
  // Rounds up, so a remainder gets a part of its own.
  envio.Partes = (tamanho + envio.TamanhoParte - 1) / envio.TamanhoParte;
  envio.ETags.resize(static_cast<size_t>(envio.Partes));
  try {
    EnviarPartes(envio);
    return ConcluirEmPartes(envio, bloqueadoAte);
  } catch (...) {
    // When the abort works, this returns and the original failure is thrown again below. When the
    // abort fails too, it throws an error that carries both messages.
    AbortarEmPartes(envio, std::current_exception());
    throw;
  }
}

// Opens the upload with an empty body and returns the id that its later requests must carry.
// Storage class and lock are given here because they belong to the object; the part requests do
// not repeat them.
std::string TClienteS3::IniciarEmPartes(const std::string& chave, int64_t bloqueadoAte) {
  TPedido inicio;
  inicio.Metodo = "POST";
  inicio.Chave = chave;
  inicio.Consulta = ConsultaS3({{"uploads", ""}});
  inicio.Cabecalhos = CabecalhosNovoObjeto(bloqueadoAte);
  inicio.ComCorpo = true;
  return LerDocumento([&] { return LerIdEnvioS3(Executar(*conexao_, inicio).Corpo); });
}

// Starts the senders and stays in the calling thread until the last has ended. Andamento is
// therefore called only from this thread, never from a sender.
void TClienteS3::EnviarPartes(TPartesEmVoo& envio) {
  {
    TRemetentes remetentes{envio.Parar, {}};
    const int quantos = static_cast<int>(std::min<int64_t>(kPartesEmVoo, envio.Partes));
    // Set before any thread starts, since each sender takes one away when it ends. Counting them
    // as they start could reach 0 too early.
    envio.Ativos = quantos;
    for (int k = 0; k < quantos; ++k) remetentes.fios.emplace_back([this, &envio] { Remeter(envio); });
    bool cancelado = false;
    for (;;) {
      {
        std::unique_lock<std::mutex> l(envio.Trava);
        // Wakes when the last sender ends, and otherwise every 100 ms to report progress and look
        // for a cancel. The lock is released before Andamento runs, so a slow listener does not
        // hold up the senders.
        envio.Mudou.wait_for(l, std::chrono::milliseconds(100), [&] { return envio.Ativos == 0; });
        if (envio.Ativos == 0) break;
      }
      if (c_.Andamento) c_.Andamento(envio.Enviado.load(), envio.Tamanho);
      if (!cancelado && CanceladoAgora()) {
        cancelado = true;
        envio.Parar = true;
      }
    }
    for (std::thread& fio : remetentes.fios) fio.join();
    // After a cancel the senders' errors are mostly consequences of the stop, so the cancel itself
    // is reported instead.
    if (envio.Erro && !cancelado) std::rethrow_exception(envio.Erro);
    if (cancelado) throw TErroS3("Transferência cancelada", "", 0, true);
  }
  if (c_.Andamento) c_.Andamento(envio.Tamanho, envio.Tamanho);
  // A cancel that arrived after the last look in the loop is still honoured here, before the
  // upload is completed on the server.
  if (CanceladoAgora()) throw TErroS3("Transferência cancelada", "", 0, true);
  for (size_t k = 0; k < envio.ETags.size(); ++k)
    if (envio.ETags[k].empty()) throw TErroS3("A parte " + std::to_string(k + 1) + " não foi enviada", "", 0);
}

void TClienteS3::Remeter(TPartesEmVoo& envio) {
  try {
    // A libcurl handle may be used by one thread at a time, so a sender never touches conexao_,
    // which belongs to the calling thread.
    TConexao conexao(c_, e_);
    std::optional<TParte> atual = envio.Proxima();
    while (atual) {
      // The digests of the sender's next part are made while this one is sent.
      std::future<std::optional<TParte>> seguinte =
          std::async(std::launch::async, [&] { return envio.Proxima(); });
      EnviarParte(conexao, envio, *atual);
      // If EnviarParte throws, this line is skipped, but the future's destructor still waits for
      // the running Proxima. The task therefore never outlives the variables it refers to.
      atual = seguinte.get();
    }
  } catch (...) {
    std::lock_guard<std::mutex> l(envio.Trava);
    if (!envio.Erro) envio.Erro = std::current_exception();
    envio.Parar = true;
  }
  std::lock_guard<std::mutex> l(envio.Trava);
  // Reached on success and on failure alike, exactly once per sender; without it EnviarPartes
  // would wait forever. The lock taken in the catch block is already released here, so locking
  // Trava again does not block.
  --envio.Ativos;
  envio.Mudou.notify_all();
}

void TClienteS3::EnviarParte(TConexao& conexao, TPartesEmVoo& envio, const TParte& parte) {
  TPedido p;
  p.Metodo = "PUT";
  p.Chave = envio.Chave;
  // S3 numbers parts from 1, while Indice starts at 0.
  p.Consulta = ConsultaS3({{"partNumber", std::to_string(parte.Indice + 1)}, {"uploadId", envio.Id}});
  p.ComCorpo = true;
  p.Arquivo = &envio.Arquivo;
  p.NomeArquivo = envio.NomeArquivo;
  p.Posicao = parte.Posicao;
  p.Tamanho = parte.Tamanho;
  p.ResumosArquivo = parte.Resumos;
  int64_t visto = 0;
  p.Andou = [&](int64_t feito, int64_t) {
    // libcurl reports the bytes of this attempt so far, and only the growth since the last report
    // is added to the total shared by all senders: reports of 2 and then 5 MiB add 2 and then 3.
    envio.Enviado += feito - visto;
    visto = feito;
    return envio.Parar.load();
  };
  for (int tentativa = 0;; ++tentativa) {
    try {
      const TResposta r = Executar(conexao, p);
      std::string etag = Cabecalho(r.Cabecalhos, "etag");
      if (etag.empty())
        throw TErroS3("O servidor S3 não deu o ETag da parte " + std::to_string(parte.Indice + 1), "",
                      r.Status);
      envio.ETags[static_cast<size_t>(parte.Indice)] = std::move(etag);
      return;
    } catch (const TErroS3& e) {
      if (!e.Transitorio() || tentativa + 1 >= kTentativas || envio.Parar) {
        envio.Parar = true;  // the part being prepared is not sent
        throw;
      }
    }
    // The part starts again from its first byte, so what the failed attempt had counted is taken
    // back; otherwise the progress would exceed the size of the file.
    envio.Enviado -= visto;
    visto = 0;
    Esperar(c_.MilissegundosAntesDeTentarDeNovo << tentativa, [&] { return envio.Parar.load(); });
    if (envio.Parar) throw TErroS3("Transferência cancelada", "", 0, true);
  }
}

// Joins the parts into the object by sending their ETags in part order. Until this succeeds the
// object does not exist under its key.
TObjetoS3 TClienteS3::ConcluirEmPartes(const TPartesEmVoo& envio, int64_t bloqueadoAte) {
  const std::string conclusao = MontarConclusaoS3(envio.ETags);
  TPedido fim;
  fim.Metodo = "POST";
  fim.Chave = envio.Chave;
  fim.Consulta = ConsultaS3({{"uploadId", envio.Id}});
  fim.Cabecalhos = {"Content-Type: application/xml"};
  fim.ComCorpo = true;
  fim.Corpo = conclusao;
  TResposta r;
  for (int tentativa = 0;; ++tentativa) {
    try {
      r = Executar(*conexao_, fim);
      break;
    } catch (const TErroS3& e) {
      // An attempt whose answer was lost may have completed the upload: the object then
      // stands whole, with its parts.
      if (tentativa > 0 && e.Codigo() == "NoSuchUpload")
        if (auto inteiro = ObjetoJaConcluido(envio, bloqueadoAte)) return *inteiro;
      if (!e.Transitorio() || tentativa + 1 >= kTentativas) throw;
    }
    Esperar(c_.MilissegundosAntesDeTentarDeNovo << tentativa, [this] { return CanceladoAgora(); });
  }
  // An answer of 200 may still carry an error that came while the parts were joined.
  if (const auto erro = LerErroS3(r.Corpo))
    throw TErroS3(OcultarSegredo(erro->Codigo + ": " + erro->Mensagem, c_.Segredo), erro->Codigo, r.Status,
                  false, RespostaTransitoria(r.Status, erro->Codigo));
  return ObjetoGravado(envio.Chave, envio.Tamanho,
                       LerDocumento([&] { return LerConclusaoS3(r.Corpo); }, r.Status), bloqueadoAte);
}

std::optional<TObjetoS3> TClienteS3::ObjetoJaConcluido(const TPartesEmVoo& envio, int64_t bloqueadoAte) {
  TPedido h;
  h.Metodo = "HEAD";
  h.Chave = envio.Chave;
  const TResposta existe = Executar(*conexao_, h);
  const std::string etag = ETagSemAspas(Cabecalho(existe.Cabecalhos, "etag"));
  // S3 gives an object made from parts an ETag that ends in a hyphen and their number, such as
  // "-7" for seven parts. Together with an equal size this tells the finished upload from an older
  // object under the same key.
  const std::string sufixo = "-" + std::to_string(envio.Partes);
  if (Cabecalho(existe.Cabecalhos, "content-length") == std::to_string(envio.Tamanho) &&
      etag.size() > sufixo.size() && etag.compare(etag.size() - sufixo.size(), sufixo.size(), sufixo) == 0)
    return ObjetoGravado(envio.Chave, envio.Tamanho, etag, bloqueadoAte);
  return std::nullopt;
}

void TClienteS3::AbortarEmPartes(const TPartesEmVoo& envio, const std::exception_ptr& original) {
  // No part stays behind: the upload is aborted (the server frees the parts sent).
  TPedido abortar;
  abortar.Metodo = "DELETE";
  abortar.Chave = envio.Chave;
  abortar.Consulta = ConsultaS3({{"uploadId", envio.Id}});
  try {
    Executar(*conexao_, abortar);
  } catch (const TErroS3& e) {
    // Code, status and cancel mark come from the original failure, because that is what the caller
    // has to react to; the failed abort only adds to the text.
    const TErroS3 o = ErroDe(original);
    throw TErroS3(std::string(o.what()) + " (e o envio em partes não pôde ser abortado: " + e.what() + ")",
                  o.Codigo(), o.StatusHttp(), o.Cancelado());
  }
}

// ---- reading ------------------------------------------------------------------------------

std::vector<TObjetoS3> TClienteS3::Listar(const std::string& sub) {
  std::vector<TObjetoS3> r;
  std::string token;
  for (;;) {
    std::vector<std::pair<std::string, std::string>> q{{"list-type", "2"}, {"prefix", c_.Prefixo + sub}};
    if (!token.empty()) q.emplace_back("continuation-token", token);
    // Reads the listing page by page until the server says it is complete, so the result holds
    // every object whose key begins with the prefix and sub. The memory needed grows with their
    // number.
    TPedido p;
    p.Consulta = ConsultaS3(std::move(q));
    TPaginaObjetosS3 pagina = LerDocumento([&] { return LerPaginaObjetosS3(Executar(*conexao_, p).Corpo); });
    for (TObjetoS3& o : pagina.Objetos) {
      // Nome is relative to the configured prefix, the form the other methods take: with prefix
      // "jobs/" the key "jobs/a.zip" gives "a.zip". Chave keeps the full key.
      o.Nome = o.Chave.rfind(c_.Prefixo, 0) == 0 ? o.Chave.substr(c_.Prefixo.size()) : o.Chave;
      r.push_back(std::move(o));
    }
    if (!pagina.Truncada) return r;
    token = pagina.ProximoToken;
  }
}

std::optional<TInfoObjetoS3> TClienteS3::Consultar(const std::string& nome) {
  TPedido p;
  p.Metodo = "HEAD";
  p.Chave = ChaveDe(nome);
  TResposta r;
  try {
    r = Executar(*conexao_, p);
  } catch (const TErroS3& e) {
    // A HEAD answer has no body and so no error code; the status alone says that the object is
    // absent. Every other failure, a denied access among them, is thrown and not taken for
    // absence.
    if (e.StatusHttp() == 404) return std::nullopt;
    throw;
  }
  TInfoObjetoS3 i;
  const std::string tamanho = Cabecalho(r.Cabecalhos, "content-length");
  i.Tamanho = tamanho.empty() ? 0 : std::strtoll(tamanho.c_str(), nullptr, 10);
  i.ETag = ETagSemAspas(Cabecalho(r.Cabecalhos, "etag"));
  i.Versao = Cabecalho(r.Cabecalhos, "x-amz-version-id");
  // S3 writes "null" as the version of an object stored without versioning. It is cleared so that
  // Apagar then deletes by key alone.
  if (i.Versao == "null") i.Versao.clear();
  i.ModoBloqueio = Cabecalho(r.Cabecalhos, "x-amz-object-lock-mode");
  if (const auto ate = LerDataIsoS3(Cabecalho(r.Cabecalhos, "x-amz-object-lock-retain-until-date")))
    i.BloqueadoAte = *ate;
  return i;
}

void TClienteS3::Baixar(const std::string& nome, const std::string& arquivo) {
  // The data goes to a neighbouring name first, and arquivo appears only when it is complete. Each
  // failure path below deletes the partial file.
  const std::string parcial = arquivo + ".parcial";
  std::FILE* f = std::fopen(parcial.c_str(), "wb");
  if (!f)
    throw TErroS3(
        "Não foi possível criar " + parcial + ": " + plataforma::TextoSistemaErro(plataforma::UltimoErro()),
        "", 0);
  // Done before the first byte arrives, so the downloaded data is never in the file with wider
  // permissions.
  plataforma::DefinirSomenteDono(parcial);
  TResposta r;
  try {
    TPedido p;
    p.Chave = ChaveDe(nome);
    p.Saida = f;
    p.Andou = [this](int64_t feito, int64_t total) {
      if (c_.Andamento && total > 0) c_.Andamento(feito, total);
      return CanceladoAgora();
    };
    r = Executar(*conexao_, p);
  } catch (...) {
    std::fclose(f);
    plataforma::ApagarArquivo(parcial);
    throw;
  }
  // Buffered data may reach the disk only at this point, so a full disk can show up here for the
  // first time. The result counts as a write failure.
  const bool fechou = std::fclose(f) == 0;
  const std::string anunciado = Cabecalho(r.Cabecalhos, "content-length");
  // Without an announced length there is nothing to compare with, and the bytes received are taken
  // as the full size.
  const int64_t esperado = anunciado.empty() ? r.Gravado : std::strtoll(anunciado.c_str(), nullptr, 10);
  if (!fechou || r.Gravado != esperado) {
    plataforma::ApagarArquivo(parcial);
    if (!fechou) throw TErroS3("Não foi possível gravar " + parcial, "", 0);
    throw TErroS3("O download de " + nome + " terminou incompleto: " + std::to_string(r.Gravado) + " de " +
                      std::to_string(esperado) + " bytes",
                  "", 0, false, true);
  }
  if (!plataforma::MoverArquivo(parcial, arquivo)) {
    const std::string erro = plataforma::TextoSistemaErro(plataforma::UltimoErro());
    plataforma::ApagarArquivo(parcial);
    throw TErroS3("Não foi possível renomear " + parcial + " para " + arquivo + ": " + erro, "", 0);
  }
}

// ---- removal ------------------------------------------------------------------------------

TRemocaoS3 TClienteS3::Apagar(const std::string& nome, const std::string& etagEsperada) {
  TRemocaoS3 r;
  const auto info = Consultar(nome);
  if (!info) {
    r.Situacao = TRemocaoS3::TSituacao::Ausente;
    return r;
  }
  const std::string esperada = ETagSemAspas(etagEsperada);
  if (!esperada.empty() && esperada != info->ETag) {
    r.Situacao = TRemocaoS3::TSituacao::Diferente;
    r.Mensagem = nome + ": não é o objeto que a tarefa gravou (ETag " + info->ETag + ", esperado " +
                 esperada + "), mantido";
    return r;
  }
  if (info->BloqueadoAte > plataforma::SegundosAgora()) {
    r.Situacao = TRemocaoS3::TSituacao::Bloqueado;
    r.BloqueadoAte = info->BloqueadoAte;
    r.Mensagem = nome + ": bloqueado até " + DataLocal(info->BloqueadoAte);
    return r;
  }
  TPedido p;
  p.Metodo = "DELETE";
  p.Chave = ChaveDe(nome);
  // Naming the version removes exactly the one examined above. In a versioned bucket, a delete
  // without it would only add a delete marker and keep the data.
  if (!info->Versao.empty()) p.Consulta = ConsultaS3({{"versionId", info->Versao}});
  Executar(*conexao_, p);
  return r;
}

// Deletes the given version directly, without the ETag and lock checks of Apagar; a refusal by the
// server comes back as a TErroS3.
void TClienteS3::ApagarVersao(const std::string& nome, const std::string& versao) {
  TPedido p;
  p.Metodo = "DELETE";
  p.Chave = ChaveDe(nome);
  p.Consulta = ConsultaS3({{"versionId", versao}});
  Executar(*conexao_, p);
}

std::vector<TEnvioIncompletoS3> TClienteS3::ListarEnviosIncompletos() {
  std::vector<TEnvioIncompletoS3> r;
  std::string chave, id;
  for (;;) {
    std::vector<std::pair<std::string, std::string>> q{{"uploads", ""}, {"prefix", c_.Prefixo}};
    // The next page starts after a pair of key and upload id, since one key can have several open
    // uploads. Both markers come from the page before.
    if (!chave.empty()) q.emplace_back("key-marker", chave);
    if (!id.empty()) q.emplace_back("upload-id-marker", id);
    TPedido p;
    p.Consulta = ConsultaS3(std::move(q));
    TPaginaEnviosS3 pagina = LerDocumento([&] { return LerPaginaEnviosS3(Executar(*conexao_, p).Corpo); });
    for (TEnvioIncompletoS3& e : pagina.Envios)
      if (e.Chave.rfind(c_.Prefixo, 0) == 0) r.push_back(std::move(e));
    if (!pagina.Truncada) return r;
    chave = pagina.ProximaChave;
    id = pagina.ProximoIdEnvio;
  }
}

void TClienteS3::AbortarEnvio(const TEnvioIncompletoS3& e) {
  TPedido p;
  p.Metodo = "DELETE";
  p.Chave = e.Chave;
  p.Consulta = ConsultaS3({{"uploadId", e.IdEnvio}});
  try {
    Executar(*conexao_, p);
  } catch (const TErroS3& erro) {
    // The upload was completed or aborted after it was listed, so the aim is already reached.
    if (erro.Codigo() != "NoSuchUpload") throw;  // ended meanwhile
  }
}

// Aborts every open upload under the prefix without telling an abandoned one from one still
// running, so it must not run beside an upload to the same place. The first failure ends the loop
// and leaves the rest open. The count includes uploads that had ended meanwhile.
size_t TClienteS3::AbortarEnviosIncompletos() {
  size_t n = 0;
  for (const TEnvioIncompletoS3& e : ListarEnviosIncompletos()) {
    AbortarEnvio(e);
    ++n;
  }
  return n;
}

}  // namespace velbrak::entrega
