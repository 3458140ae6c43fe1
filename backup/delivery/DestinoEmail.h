// E-mail as a destination of the run: every archive mailed to the addresses of the job's
// "Email" page (EnviarEmail.h). A mailbox holds what it received, but nothing there can be
// listed, fetched or removed again from here.
#pragma once

#include "backup/destinos/Destino.h"

namespace velbrak {

class TSessaoBackup;

class TDestinoEmail final : public TDestinoSoEnvio {
 public:
  explicit TDestinoEmail(TSessaoBackup& sessao);

  TPasso Passo() const override { return TPasso::Email; }
  std::string Lugar() const override { return "email"; }
  const TEndereco& Endereco() const override { return servidor_; }  // the SMTP server

  // The mail step of EnviarEmail, with the job's texts in every message's body.
  void Enviar(const TListaConjuntos& conjuntos, TAmbienteEnvio& ambiente) override;

 private:
  TSessaoBackup& sessao_;
  TEndereco servidor_;
};

// A message without attachment to the job's addresses, from the first of them, through its mail
// server (the failure report of an unattended run). Throws std::runtime_error with the reason,
// the password hidden.
void EnviarAvisoEmail(TSessaoBackup& sessao, const std::string& assunto, const std::string& corpo);

}  // namespace velbrak
