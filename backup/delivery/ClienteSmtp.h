// Sending one mail, with its attachments cut into numbered pieces when they exceed a size
// limit, straight to an SMTP server (libcurl: SMTP and MIME). Keeps nothing between calls.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/Cancelamento.h"

namespace velbrak {

// The failure of a mailing; what() is the message, with the password hidden.
class TErroEmail : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One mailing: the server, the login, the headers, the body and the attachments.
struct TMensagemEmail {
  // Server name or address, optionally ":" and a port (25 when the port is missing, not a
  // number or out of range).
  std::string Host;
  // Login name; empty: no login (the password is then not used).
  std::string Usuario;
  // Login password; sent only to the server, never shown.
  std::string Senha;
  // The From address (also the envelope sender).
  std::string Remetente;
  // To, Bcc, Cc and Reply-To lists, addresses separated by ";" (or ","). Empty To: the Bcc
  // list becomes the To list; still empty: the Cc list does. Still empty: nothing is sent and
  // nothing is reported. Every address of the three lists is a recipient; Bcc addresses
  // appear in no header.
  std::string Destinatarios, CopiasOcultas, Copias, ResponderPara;
  // Subject and body text (UTF-8; the body's lines are sent ending in CR LF).
  std::string Assunto, Corpo;
  // File paths separated by ";"; empty: no attachment.
  std::string Anexos;
  // The content type of the text.
  std::string TipoConteudo = "text/plain";
  // Largest size in bytes of the attachments of one message; below 1: no limit.
  int32_t TamanhoMaximo = 0;
  // The run's cancel token, asked at every block while a message is sent (with andamento): a
  // stop ends the message unsent. Without one, the program's order to end does.
  const nutil::TCancelamento* Cancelamento = nullptr;
};

// Sends one or more messages with the same headers and body, carrying the attachments.
//
// A file larger than the limit is cut by nutil::DividirArquivo into path.001, path.002, ...
// beside it, each at most the limit. The body gets "Quant de anexos: N Tamanho Total: X b"
// after two empty lines, N and X (thousands grouped with the locale's separator) describing
// every attachment entry of the call. Messages are sent over one connection: each takes
// entries in order while the running total stays within the limit (at least one entry per
// message). The pieces are deleted after the last message; a file the caller gave is never
// deleted. Uses STARTTLS when the server offers it (the certificate checked against the
// system's store and the installation's ArquivoCA) and plain SMTP otherwise; with a login
// name, a server without STARTTLS is refused before the password is sent, unless it is this
// machine or named in the installation's PermitirSenhaSemTLS (ConfiguracaoEntrega.h). A
// failure carries the server's own refusal ("552 5.3.4 ...") and, without a connection, the
// address and port.
//
// Throws TErroEmail with the message of the first step that fails (no connection, login
// refused, sender, recipient or message refused, an attachment that cannot be read or cut);
// messages already sent stay sent and pieces already made stay on disk. andamento, when given,
// hears the bytes of the message sent so far and its total.
void EnviarEmailDireto(const TMensagemEmail& mensagem,
                       const std::function<void(int64_t feito, int64_t total)>& andamento = {});

// One attachment entry: a file given by the caller, or a piece cut from one.
struct TAnexoEmail {
  std::string Caminho;
  int64_t Tamanho = 0;
  bool Parte = false;
};

// The attachment entries of a call, cutting files larger than the limit as EnviarEmailDireto
// does (the pieces are made on disk). Throws std::system_error when a file cannot be cut.
std::vector<TAnexoEmail> MontarAnexosEmail(const std::string& anexos, int32_t tamanhoMaximo);

// "Quant de anexos: N Tamanho Total: X b" for the entries, X grouped with separador.
std::string TextoQuantAnexos(const std::vector<TAnexoEmail>& anexos, const std::string& separador);

}  // namespace velbrak
