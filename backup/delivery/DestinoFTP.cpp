/*
 * Connects the run to the FTP and SFTP code: the job's fields become transfer parameters, and the
 * results become deliveries, failures and renames in the run's environment. Sending goes through
 * one call to EnviarFTP, while listing, querying, deleting and downloading share a connection that
 * is opened at first use and kept.
 */
#include "backup/delivery/DestinoFTP.h"

#include "backup/job/SessaoBackup.h"
#include "common/Texto.h"

namespace velbrak {

TDestinoFTP::TDestinoFTP(TSessaoBackup& sessao, bool* emAndamento)
    : sessao_(sessao),
      emAndamento_(emAndamento),
      servidor_(LerPastaFTP(sessao.Job.HostFtp, sessao.Job.PastaFtp)),
      lugar_(TextoEnderecoFTP(servidor_)) {}

TDestinoFTP::~TDestinoFTP() = default;

TParametrosFTP TDestinoFTP::Parametros() const {
  const TJob& job = sessao_.Job;
  TParametrosFTP p{job.HostFtp, job.UsuarioFtp, job.SenhaFtp, job.PastaFtp, job.FtpPassivo};
  p.EmAndamento = emAndamento_;
  p.SenhaChaveSSH = job.SenhaChaveSSH;
  std::string problema;
  // A permission text that cannot be read gives 0600, read and write for the owner only; the
  // explanation in problema is not passed on.
  p.ModoArquivos = LerPermissaoArquivos(job.PermissaoArquivos, problema).value_or(0600);
  return p;
}

void TDestinoFTP::Enviar(const TListaConjuntos& conjuntos, TAmbienteEnvio& ambiente) {
  TParametrosFTP p = Parametros();
  // Only someone following the run may trust a server's new key; an unattended run refuses it.
  p.PerguntarChaveNova = ambiente.Acompanhado();
  p.Cancelamento = &ambiente.Cancelamento();
  // The server's files the job may replace are those of its own record, unchanged, and only
  // with a complete archive.
  TArquivosDoTrabalhoFTP doTrabalho;
  // These callbacks hold ambiente by reference, so they are good only during the EnviarFTP call
  // below.
  doTrabalho.DoTrabalho = [&ambiente](const std::string& e, int64_t t, int64_t m) {
    return ambiente.DoTrabalho(e, t, m);
  };
  doTrabalho.Registrar = [&ambiente](const TEnviadoFTP& e) {
    ambiente.Entregue({e.Nome, e.Endereco, e.Tamanho, e.Modificado});
  };
  doTrabalho.Completo = [&ambiente](const std::string& nome) { return ambiente.Completo(nome); };
  TResultadoFTP r = EnviarFTP(p, SoProntos(conjuntos, ambiente), ambiente.PastaTrabalho(),
                              ambiente.Interacao(), &doTrabalho);
  for (auto& f : r.Falhas) ambiente.Falhou(std::move(f));
  for (auto& t : r.Trocados) ambiente.TrocarNome({t.Local, t.Remoto, lugar_, t.Motivo});
  if (r.PastaAlterada) {
    sessao_.Job.PastaFtp = r.Pasta;
    sessao_.Alterado = true;
  }
}

TConexaoPastaFTP& TDestinoFTP::Conexao() {
  // Parametros reads the job at this moment, so a connection first opened after Enviar already
  // uses a folder that Enviar corrected.
  if (!conexao_) conexao_.emplace(Parametros(), sessao_.Interacao());
  return *conexao_;
}

std::vector<TArquivoNoDestino> TDestinoFTP::Listar() { return Conexao().Listar(); }

std::optional<TArquivoNoDestino> TDestinoFTP::Consultar(const std::string& nome) {
  try {
    return Conexao().Consultar(nome);
  } catch (const std::runtime_error&) {
    // The caller cannot tell a missing file from a failed connection here; Listar, Apagar and
    // Baixar let the exception through instead.
    return std::nullopt;  // a server that cannot be reached tells nothing
  }
}

bool TDestinoFTP::Apagar(const std::string& nome, std::string& motivo) {
  return Conexao().Apagar(nome, motivo);
}

void TDestinoFTP::Baixar(const std::string& nome, const std::string& arquivo) {
  Conexao().Baixar(nome, arquivo);
}

}  // namespace velbrak
