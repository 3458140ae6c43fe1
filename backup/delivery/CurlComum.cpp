/*
 * Sets up libcurl and turns its failures into one readable message. While a transfer runs, the
 * handle's debug callback gathers the server's reply lines and libcurl fills the error buffer;
 * Mensagem then joins both with the Portuguese meaning of the code. The buffer and the last reply
 * outlive a transfer, so LimparErro has to run before the next one or its message may quote the
 * earlier failure. The URL helpers leave checking and escaping to libcurl instead of gluing text
 * together.
 */
#include "backup/delivery/CurlComum.h"

#include <cctype>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "backup/delivery/TextoEntrega.h"

namespace velbrak::entrega {

void IniciarCurl() {
  static std::once_flag feito;
  // When the set-up throws, call_once leaves the flag unset, so the next caller tries again
  // instead of going on with an uninitialised library.
  std::call_once(feito, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      throw std::runtime_error("Não foi possível iniciar a biblioteca de rede (libcurl)");
  });
}

TCurl::TCurl() {
  IniciarCurl();
  h_ = curl_easy_init();
  if (!h_) throw std::runtime_error("Não foi possível iniciar a biblioteca de rede (libcurl)");
  curl_easy_setopt(h_, CURLOPT_ERRORBUFFER, erro_);
  // Without this libcurl may use signals to time out name lookups, which is unsafe in a program
  // with several threads.
  curl_easy_setopt(h_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h_, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  // The server's replies reach Depurar (and nothing is printed).
  curl_easy_setopt(h_, CURLOPT_DEBUGFUNCTION, &TCurl::Depurar);
  // The handle keeps the address of this object and of erro_, so the object must stay where it is
  // for as long as the handle lives.
  curl_easy_setopt(h_, CURLOPT_DEBUGDATA, this);
  // libcurl calls the debug function only in verbose mode; without this line resposta_ would stay
  // empty.
  curl_easy_setopt(h_, CURLOPT_VERBOSE, 1L);
}

int TCurl::Depurar(CURL*, curl_infotype tipo, char* dados, size_t n, void* eu) {
  if (tipo != CURLINFO_HEADER_IN) return 0;
  auto* c = static_cast<TCurl*>(eu);
  // A block may end in the middle of a line, so the rest waits in pendente_: "55" followed by "0
  // Denied\r\n" still yields "550 Denied".
  c->pendente_.append(dados, n);
  for (size_t fim; (fim = c->pendente_.find('\n')) != std::string::npos;) {
    std::string linha = c->pendente_.substr(0, fim);
    c->pendente_.erase(0, fim + 1);
    while (!linha.empty() && (linha.back() == '\r' || linha.back() == ' ')) linha.pop_back();
    // Reply lines start with their three-digit code; the last one is the server's word.
    if (linha.size() >= 3 && std::isdigit(static_cast<unsigned char>(linha[0])) &&
        std::isdigit(static_cast<unsigned char>(linha[1])) &&
        std::isdigit(static_cast<unsigned char>(linha[2])))
      c->resposta_ = linha.size() > 300 ? linha.substr(0, 300) : linha;
  }
  // An unended line of more than 4096 bytes is dropped, so a server that never sends a line break
  // cannot make the buffer grow without limit.
  if (c->pendente_.size() > 4096) c->pendente_.clear();
  return 0;
}

void TCurl::ConfiarCA(const std::string& arquivo) {
  if (!arquivo.empty()) curl_easy_setopt(h_, CURLOPT_CAINFO, arquivo.c_str());
}

TCurl::~TCurl() {
  if (h_) curl_easy_cleanup(h_);
}

std::string SentidoCurl(CURLcode codigo) {
  switch (codigo) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return "nome do servidor não encontrado";
    case CURLE_COULDNT_CONNECT:
      return "não foi possível conectar ao servidor";
    case CURLE_OPERATION_TIMEDOUT:
      return "o servidor não respondeu a tempo";
    case CURLE_PEER_FAILED_VERIFICATION:
      return "certificado do servidor não reconhecido";
    case CURLE_SSL_CONNECT_ERROR:
      return "falha ao negociar TLS com o servidor";
    case CURLE_SSL_CACERT_BADFILE:
      return "o arquivo de autoridades certificadoras não pôde ser lido";
    case CURLE_USE_SSL_FAILED:
      return "o servidor não oferece TLS";
    case CURLE_LOGIN_DENIED:
    case CURLE_AUTH_ERROR:
      return "login recusado pelo servidor";
    case CURLE_REMOTE_ACCESS_DENIED:
      return "acesso negado pelo servidor";
    case CURLE_REMOTE_FILE_NOT_FOUND:
      return "arquivo ou pasta não encontrado no servidor";
    case CURLE_REMOTE_DISK_FULL:
      return "disco do servidor cheio";
    case CURLE_UPLOAD_FAILED:
      return "o servidor recusou o envio";
    case CURLE_QUOTE_ERROR:
      return "o servidor recusou um comando";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return "a conexão com o servidor caiu";
    case CURLE_GOT_NOTHING:
      return "o servidor fechou a conexão sem responder";
    case CURLE_WEIRD_SERVER_REPLY:
      return "resposta inesperada do servidor";
    case CURLE_READ_ERROR:
      return "o arquivo local não pôde ser lido";
    case CURLE_ABORTED_BY_CALLBACK:
      return "envio interrompido";
    case CURLE_FILESIZE_EXCEEDED:
      return "arquivo maior do que o servidor aceita";
    case CURLE_SSH:
      return "erro na conexão SSH";
    default:
      return {};
  }
}

std::string TCurl::Mensagem(CURLcode codigo, const std::string& segredo) const {
  // libcurl does not write a detailed text for every failure; an empty buffer falls back to the
  // general text of the code.
  std::string m = erro_[0] ? std::string(erro_) : std::string(curl_easy_strerror(codigo));
  while (!m.empty() && (m.back() == '\n' || m.back() == '\r' || m.back() == ' ')) m.pop_back();
  // Portuguese first, the library's own words after.
  if (const std::string sentido = SentidoCurl(codigo); !sentido.empty()) m = sentido + " (" + m + ")";
  curl_off_t conectado = 0;
  curl_easy_getinfo(h_, CURLINFO_CONNECT_TIME_T, &conectado);
  // A timeout counts as "no connection" only when the connect time is still 0; one in mid-transfer
  // has a connect time and gets no address in front.
  const bool semConexao = codigo == CURLE_COULDNT_CONNECT || codigo == CURLE_COULDNT_RESOLVE_HOST ||
                          (codigo == CURLE_OPERATION_TIMEDOUT && conectado == 0);
  if (semConexao && !servidor_.Host.empty()) m = servidor_.HostPorta() + ": " + m;
  // Depurar stores only lines that start with three digits, so the first character tells the
  // class: "550 ..." is quoted, "226 ..." is not. A reply already in libcurl's text is not
  // repeated.
  if (resposta_.size() >= 3 && resposta_[0] >= '4' && m.find(resposta_) == std::string::npos)
    m += " - resposta do servidor: \"" + resposta_ + "\"";
  // Hiding comes last so that it also covers the server's reply, which may echo what was sent.
  return OcultarSegredo(m, segredo);
}

std::string UrlServidor(const char* esquema, const TEndereco& servidor) {
  IniciarCurl();
  if (servidor.Host.empty()) throw std::runtime_error("Host não informado");
  CURLU* u = curl_url();
  if (!u) throw std::bad_alloc();
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> dono(u, curl_url_cleanup);
  // Each step runs only if the one before succeeded, so r keeps the first error for the message
  // below.
  CURLUcode r = curl_url_set(u, CURLUPART_SCHEME, esquema, 0);
  if (r == CURLUE_OK) r = curl_url_set(u, CURLUPART_HOST, HostEmUrl(servidor.Host).c_str(), 0);
  if (r == CURLUE_OK) r = curl_url_set(u, CURLUPART_PORT, std::to_string(servidor.Porta).c_str(), 0);
  if (r == CURLUE_OK) r = curl_url_set(u, CURLUPART_PATH, "/", 0);
  char* texto = nullptr;
  if (r == CURLUE_OK) r = curl_url_get(u, CURLUPART_URL, &texto, 0);
  if (r != CURLUE_OK) throw std::runtime_error(std::string(curl_url_strerror(r)) + ": " + servidor.Host);
  std::string url(texto);
  curl_free(texto);
  return url;
}

std::string EscaparUrl(const std::string& s) {
  IniciarCurl();
  // A "/" is escaped too ("a b/c" becomes "a%20b%2Fc"), so a path must be passed one piece at a
  // time.
  char* e = curl_easy_escape(nullptr, s.data(), static_cast<int>(s.size()));
  if (!e) throw std::bad_alloc();
  std::string r(e);
  curl_free(e);
  return r;
}

}  // namespace velbrak::entrega
