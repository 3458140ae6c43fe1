// What the FTP and the mail steps share of libcurl: the one-time library set-up, an easy
// handle that is always released, and the message text of a failed transfer.
#pragma once

#include <curl/curl.h>

#include <string>

namespace velbrak::entrega {

// Initialises libcurl once per process (thread-safe; never torn down).
void IniciarCurl();

// One easy handle with its own error buffer. Releasing it closes its connections (an FTP
// connection ends with QUIT, an SMTP one with QUIT).
class TCurl {
 public:
  TCurl();
  ~TCurl();
  TCurl(const TCurl&) = delete;
  TCurl& operator=(const TCurl&) = delete;

  CURL* h() const { return h_; }
  // Clears the error buffer; call before each transfer.
  void LimparErro() { erro_[0] = 0; }
  // The message of a failed transfer: libcurl's detailed text when it has one, else the text
  // of the code; the secret hidden in either.
  std::string Mensagem(CURLcode codigo, const std::string& segredo) const;

 private:
  CURL* h_ = nullptr;
  char erro_[CURL_ERROR_SIZE] = {};
};

struct THostPorta;

// "esquema://host:port/" with the host checked by libcurl's URL parser, so a host field can
// only ever name a host. Throws std::runtime_error with the parser's message.
std::string UrlServidor(const char* esquema, const THostPorta& hp);

// A piece of a URL path, percent-encoded.
std::string EscaparUrl(const std::string& s);

}  // namespace velbrak::entrega
