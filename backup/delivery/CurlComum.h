// What the FTP and the mail steps share of libcurl: the one-time library set-up, an easy
// handle and a string list that are always released, and the message text of a failed
// transfer, which carries the server's own reply and, for a connection that fails, the
// address and port.
#pragma once

#include <curl/curl.h>

#include <new>
#include <string>

#include "backup/destinos/Endereco.h"
#include "common/platform/SemCopia.h"

namespace velbrak::entrega {

// Initialises libcurl once per process (thread-safe; never torn down).
void IniciarCurl();

// One easy handle with its own error buffer. Releasing it closes its connections (an FTP
// connection ends with QUIT, an SMTP one with QUIT).
class TCurl : private plataforma::TSemCopia {
 public:
  TCurl();
  ~TCurl();

  CURL* h() const { return h_; }
  // Clears the error buffer and the server's last reply; call before each transfer.
  void LimparErro() {
    erro_[0] = 0;
    resposta_.clear();
  }
  // The server the handle talks to, named in the message of a connection that fails.
  void DefinirServidor(const TEndereco& servidor) { servidor_ = servidor; }
  // Trusts the site's certificate authority file besides the system's store (nothing when
  // empty).
  void ConfiarCA(const std::string& arquivo);
  // The message of a failed transfer: what it means in Portuguese (SentidoCurl) and, in
  // parentheses, libcurl's detailed text when it has one, else the text of the code; "host:port: "
  // in front when no connection was made; the server's last refusal (a reply of code 400 or
  // more, as "552 5.3.4 Message size exceeds fixed limit") after it. The secret is hidden in all
  // of it.
  std::string Mensagem(CURLcode codigo, const std::string& segredo) const;

 private:
  static int Depurar(CURL*, curl_infotype tipo, char* dados, size_t n, void* eu);

  CURL* h_ = nullptr;
  char erro_[CURL_ERROR_SIZE] = {};
  std::string resposta_;
  std::string pendente_;  // a reply line not yet ended
  TEndereco servidor_;
};

// A libcurl string list (recipients, headers, FTP commands), freed with its owner.
class TListaCurl : private plataforma::TSemCopia {
 public:
  TListaCurl() = default;
  ~TListaCurl() {
    if (l_) curl_slist_free_all(l_);
  }
  void Adicionar(const std::string& s) {
    curl_slist* n = curl_slist_append(l_, s.c_str());
    if (!n) throw std::bad_alloc();
    l_ = n;
  }
  curl_slist* get() const { return l_; }

 private:
  curl_slist* l_ = nullptr;
};

// What a libcurl failure means, in Portuguese ("certificado do servidor não reconhecido"); ""
// for a code without a sentence of its own.
std::string SentidoCurl(CURLcode codigo);

// "esquema://host:port/" for the server's host and port, the host checked by libcurl's URL
// parser, so a host field can only ever name a host. esquema is libcurl's ("ftp" for FTPES).
// Throws std::runtime_error with the parser's message.
std::string UrlServidor(const char* esquema, const TEndereco& servidor);

// A piece of a URL path, percent-encoded.
std::string EscaparUrl(const std::string& s);

}  // namespace velbrak::entrega
