#include "backup/delivery/DestinoEmail.h"

#include <stdexcept>

#include "backup/delivery/ClienteSmtp.h"
#include "backup/delivery/EnviarEmail.h"
#include "backup/delivery/TextoEntrega.h"
#include "backup/job/SessaoBackup.h"
#include "common/Texto.h"

namespace velbrak {

TDestinoEmail::TDestinoEmail(TSessaoBackup& sessao)
    : TDestinoSoEnvio("o e-mail não guarda os arquivos onde possam ser lidos de novo"),
      sessao_(sessao),
      servidor_(LerHostPorta(sessao.Job.EditEmailHost, 25)) {
  servidor_.Esquema = "smtp";
}

void TDestinoEmail::Enviar(const TListaConjuntos& conjuntos, TAmbienteEnvio& ambiente) {
  const TJob& job = sessao_.Job;
  TParametrosEmail p;
  p.EditEmailHost = job.EditEmailHost;
  p.EditEmailUsuario = job.EditEmailUsuario;
  p.EditEmailSenha = job.EditEmailSenha;
  p.EditEmails = job.EditEmails;
  p.EditDivdirAnexo = job.EditDivdirAnexo;
  p.ListarBases = sessao_.ListarBases();
  p.MemoBackup = job.MemoBackup;
  p.MemoExclusao = job.MemoExclusao;
  p.EditDestino = job.EditDestino;
  p.Cancelamento = &ambiente.Cancelamento();
  TListaFalhas falhas;
  std::vector<std::string> enviados;
  EnviarEmail(p, SoProntos(conjuntos, ambiente), ambiente.PastaTrabalho(), falhas, ambiente.Interacao(),
              &enviados);
  for (auto& f : falhas) ambiente.Falhou(std::move(f));
  for (const auto& nome : enviados) ambiente.Entregue({nome, {}});
}

void EnviarAvisoEmail(TSessaoBackup& sessao, const std::string& assunto, const std::string& corpo) {
  const TJob& job = sessao.Job;
  try {
    EnviarEmailDireto({.Host = job.EditEmailHost,
                       .Usuario = job.EditEmailUsuario,
                       .Senha = job.EditEmailSenha,
                       .Remetente = nutil::PrimeiroToken(job.EditEmails, ";"),
                       .Destinatarios = job.EditEmails,
                       .Assunto = assunto,
                       .Corpo = corpo});
  } catch (const std::exception& e) {
    throw std::runtime_error(entrega::OcultarSegredo(e.what(), job.EditEmailSenha));
  }
}

}  // namespace velbrak
