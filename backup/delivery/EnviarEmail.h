// The mail step of a run: every archive of every backup set (each volume of a split archive
// too) is mailed in its own call of EnviarEmailDireto, after the destination copies and the
// FTP upload. An archive larger than the job's limit travels in numbered pieces, one piece a
// message.
#pragma once

#include <string>
#include <vector>

#include "backup/conjuntos/Conjuntos.h"
#include "backup/conjuntos/Falha.h"
#include "common/Cancelamento.h"
#include "common/Interacao.h"

namespace velbrak {

// The fields of the "Email" page, and the texts of the job that the message body describes.
struct TParametrosEmail {
  // "Host (Nome ou IP)": SMTP server, optionally ":" and a port (25 by default).
  std::string HostEmail;
  std::string UsuarioEmail;  // "Usuário": login name; empty: no authentication
  std::string SenhaEmail;    // "Senha": login password
  // "Emails": addresses separated by ";"; the first is also the sender, all are recipients.
  std::string Destinatarios;
  // "Dividir Anexo (b)": largest attachment size in bytes; empty, 0, negative or not a
  // number: no limit.
  std::string TamanhoAnexo;

  // The database entries without their passwords, one entry a line, each followed by CR LF.
  std::string ListarBases;
  std::string PastasOrigem;      // source lines
  std::string MascarasExclusao;  // exclusion masks
  std::string PastasDestino;     // destination lines
  // First word of the subject; empty: the running program's file name without folder and
  // extension.
  std::string NomePrograma;
  // The run's cancel token: a stop ends the message being sent (TMensagemEmail::Cancelamento).
  const nutil::TCancelamento* Cancelamento = nullptr;
};

// The subject of an archive's mail: program name, a blank, the archive name.
std::string AssuntoEmail(const TParametrosEmail& p, const std::string& nomeArquivo);
// The body: ListarBases, then the source, exclusion and destination memos (every line ending
// in CR LF), separated by two line breaks.
std::string CorpoEmail(const TParametrosEmail& p);

// The mail step. Shows "Email" on the status line, then "Email: " + DirDestino + name for
// each archive, and mails DirDestino + name (content type "text/plain") from the first
// address of EditEmails to all of them. A failure is recorded in falhas (step "Email", the
// archive's name, the line "Email: " + name + " " + message) and the step goes on with the next
// name. Does not throw for server or file failures; does not let the window process messages
// while it sends.
// enviados (when given) receives the names whose every message was sent.
void EnviarEmail(const TParametrosEmail& p, const TListaConjuntos& conjuntos,
                 const std::string& pastaTrabalho, TListaFalhas& falhas, nutil::TInteracao& ui,
                 std::vector<std::string>* enviados = nullptr);

}  // namespace velbrak
