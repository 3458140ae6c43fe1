/*
 * Mails the archives one after another, so a failure costs only the name it happened on. Sender,
 * body and size limit are worked out once before the loops, while subject, attachment and progress
 * belong to each name. Results leave through the caller's two lists, and no pass puts its name in
 * both.
 */
#include "backup/delivery/EnviarEmail.h"

#include <optional>

#include "backup/delivery/ClienteSmtp.h"
#include "backup/delivery/TextoEntrega.h"
#include "common/Andamento.h"
#include "common/Caminhos.h"
#include "common/Texto.h"
#include "common/platform/plataforma.h"

namespace velbrak {

std::string AssuntoEmail(const TParametrosEmail& p, const std::string& nomeArquivo) {
  std::string programa = p.NomePrograma;
  if (programa.empty()) {
    const std::string nome = nutil::ExtrairNome(plataforma::CaminhoPrograma());
    const std::string ext = nutil::ExtrairExtensao(nome);
    // Cuts by length, so ext must be the tail of nome: "agenda.exe" with ".exe" keeps 10 - 4 = 6
    // characters, "agenda".
    programa = nome.substr(0, nome.size() - ext.size());
  }
  return programa + " " + nomeArquivo;
}

std::string CorpoEmail(const TParametrosEmail& p) {
  // ListarBases already ends in CR LF, so the pair added here shows as two blank lines; an empty
  // section still keeps its separators.
  return p.ListarBases + "\r\n\r\n" + entrega::TextoMemo(p.PastasOrigem) + "\r\n\r\n" +
         entrega::TextoMemo(p.MascarasExclusao) + "\r\n\r\n" + entrega::TextoMemo(p.PastasDestino);
}

void EnviarEmail(const TParametrosEmail& p, const TListaConjuntos& conjuntos,
                 const std::string& pastaTrabalho, TListaFalhas& falhas, nutil::TInteracao& ui,
                 std::vector<std::string>* enviados) {
  ui.Status("Email");
  // An empty folder stays empty: a delimiter alone would point the names at the root.
  const std::string pastaLocal =
      pastaTrabalho.empty() ? pastaTrabalho : nutil::IncluirDelimitador(pastaTrabalho);
  const std::string remetente = nutil::PrimeiroToken(p.Destinatarios, ";");
  const std::string corpo = CorpoEmail(p);
  const int32_t limite = entrega::LerInteiro32(p.TamanhoAnexo).value_or(0);
  for (const TBackupFile& conjunto : conjuntos) {
    for (const std::string& nome : conjunto.FileBackup) {
      ui.Status("Email: " + pastaLocal + nome);
      // The message (the archive in Base64) is as large as the server sees it.
      // A cut archive goes in several messages, each with its own total.
      std::optional<nutil::TAndamento> andamento;
      int64_t totalAtual = 0;
      // Starting from 0, the first positive total always differs and creates andamento before it
      // is used below. Totals of 0, 500 and 300 return, create and replace it.
      auto avancar = [&](int64_t feito, int64_t total) {
        if (total <= 0) return;
        if (total != totalAtual)
          andamento.emplace(ui, "Enviando " + nome + " por e-mail", totalAtual = total);
        andamento->Avancar(feito);
      };
      try {
        EnviarEmailDireto({.Host = p.HostEmail,
                           .Usuario = p.UsuarioEmail,
                           .Senha = p.SenhaEmail,
                           .Remetente = remetente,
                           .Destinatarios = p.Destinatarios,
                           .Assunto = AssuntoEmail(p, nome),
                           .Corpo = corpo,
                           .Anexos = pastaLocal + nome,
                           .TamanhoMaximo = limite,
                           .Cancelamento = p.Cancelamento},
                          avancar);
        // Reached only when the call did not throw, so an archive whose later piece failed is not
        // listed.
        if (enviados) enviados->push_back(nome);
      } catch (const std::exception& e) {
        falhas.push_back(
            {TPasso::Email, nome, "Email: " + nome + " " + entrega::OcultarSegredo(e.what(), p.SenhaEmail)});
      }
    }
  }
}

}  // namespace velbrak
