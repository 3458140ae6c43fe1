/*
 * Mails a run's archives and sends plain notices, both with the job's own mail fields. Enviar
 * copies those fields into the mail step's parameters, runs it over the ready archives and hands
 * the outcome to the run; EnviarAvisoEmail needs no run environment and sends a single message
 * directly.
 */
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
      servidor_(LerHostPorta(sessao.Job.HostEmail, 25)) {
  servidor_.Esquema = "smtp";
}

void TDestinoEmail::Enviar(const TListaConjuntos& conjuntos, TAmbienteEnvio& ambiente) {
  const TJob& job = sessao_.Job;
  TParametrosEmail p;
  p.HostEmail = job.HostEmail;
  p.UsuarioEmail = job.UsuarioEmail;
  p.SenhaEmail = job.SenhaEmail;
  p.Destinatarios = job.Destinatarios;
  p.TamanhoAnexo = job.TamanhoAnexo;
  p.ListarBases = sessao_.ListarBases();
  p.PastasOrigem = job.PastasOrigem;
  p.MascarasExclusao = job.MascarasExclusao;
  p.PastasDestino = job.PastasDestino;
  p.Cancelamento = &ambiente.Cancelamento();
  TListaFalhas falhas;
  std::vector<std::string> enviados;
  EnviarEmail(p, SoProntos(conjuntos, ambiente), ambiente.PastaTrabalho(), falhas, ambiente.Interacao(),
              &enviados);
  // Failures and deliveries come back in separate lists, so a run in which some archives failed
  // still records those that went.
  for (auto& f : falhas) ambiente.Falhou(std::move(f));
  // The address stays empty because a mailed archive has no place it could be read from again.
  for (const auto& nome : enviados) ambiente.Entregue({nome, {}});
}

void EnviarAvisoEmail(TSessaoBackup& sessao, const std::string& assunto, const std::string& corpo) {
  const TJob& job = sessao.Job;
  try {
    EnviarEmailDireto({.Host = job.HostEmail,
                       .Usuario = job.UsuarioEmail,
                       .Senha = job.SenhaEmail,
                       .Remetente = nutil::PrimeiroToken(job.Destinatarios, ";"),
                       .Destinatarios = job.Destinatarios,
                       .Assunto = assunto,
                       .Corpo = corpo});
  } catch (const std::exception& e) {
    // The type of the first exception is lost here; callers get a std::runtime_error with its
    // text.
    throw std::runtime_error(entrega::OcultarSegredo(e.what(), job.SenhaEmail));
  }
}

}  // namespace velbrak
