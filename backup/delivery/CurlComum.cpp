#include "backup/delivery/CurlComum.h"

#include <memory>
#include <mutex>
#include <stdexcept>

#include "backup/delivery/TextoEntrega.h"

namespace velbrak::entrega {

void IniciarCurl() {
  static std::once_flag feito;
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
  curl_easy_setopt(h_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h_, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
}

TCurl::~TCurl() {
  if (h_) curl_easy_cleanup(h_);
}

std::string TCurl::Mensagem(CURLcode codigo, const std::string& segredo) const {
  std::string m = erro_[0] ? std::string(erro_) : std::string(curl_easy_strerror(codigo));
  while (!m.empty() && (m.back() == '\n' || m.back() == '\r' || m.back() == ' ')) m.pop_back();
  return OcultarSegredo(m, segredo);
}

std::string UrlServidor(const char* esquema, const THostPorta& hp) {
  IniciarCurl();
  if (hp.Host.empty()) throw std::runtime_error("Host não informado");
  CURLU* u = curl_url();
  if (!u) throw std::bad_alloc();
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> dono(u, curl_url_cleanup);
  CURLUcode r = curl_url_set(u, CURLUPART_SCHEME, esquema, 0);
  if (r == CURLUE_OK) r = curl_url_set(u, CURLUPART_HOST, hp.Host.c_str(), 0);
  if (r == CURLUE_OK) r = curl_url_set(u, CURLUPART_PORT, std::to_string(hp.Porta).c_str(), 0);
  if (r == CURLUE_OK) r = curl_url_set(u, CURLUPART_PATH, "/", 0);
  char* texto = nullptr;
  if (r == CURLUE_OK) r = curl_url_get(u, CURLUPART_URL, &texto, 0);
  if (r != CURLUE_OK) throw std::runtime_error(std::string(curl_url_strerror(r)) + ": " + hp.Host);
  std::string url(texto);
  curl_free(texto);
  return url;
}

std::string EscaparUrl(const std::string& s) {
  IniciarCurl();
  char* e = curl_easy_escape(nullptr, s.data(), static_cast<int>(s.size()));
  if (!e) throw std::bad_alloc();
  std::string r(e);
  curl_free(e);
  return r;
}

}  // namespace velbrak::entrega
