#include "backup/historico/RegistroDaExecucao.h"

#include "backup/delivery/ClienteSmtp.h"
#include "backup/delivery/TextoEntrega.h"
#include "backup/historico/Verificacao.h"
#include "common/Caminhos.h"
#include "common/Texto.h"
#include "common/platform/plataforma.h"

namespace velbrak::historico {

namespace {

bool FalhouNoPasso(const std::vector<TFalha>& falhas, const std::string& passo) {
  for (const auto& f : falhas)
    if (f.Passo == passo) return true;
  return false;
}

}  // namespace

TRegistro RegistroDe(TExecucao& ex, int64_t inicio, int64_t fim, std::optional<TResultadoExecucao> resultado,
                     const std::string& erro) {
  TSessaoBackup& tn = ex.Sessao();
  TRegistro r;
  r.Inicio = inicio;
  r.Fim = fim;
  r.Resultado = !resultado ? TResultado::Parada
                : *resultado == TResultadoExecucao::Sucesso ? TResultado::Sucesso
                                                            : TResultado::ComFalhas;
  r.Saida = SaidaDe(r.Resultado);
  r.Automatico = tn.FModoAutomatico;
  r.Trabalho = tn.FNomeArquivo.empty() ? std::string() : CaminhoAbsoluto(tn.FNomeArquivo);
  r.Resumo = ex.Resumo();
  r.Erro = erro;
  for (const auto& f : ex.Falhas) r.Falhas.push_back({f.Passo, f.Item, f.Mensagem});
  for (const auto& b : tn.Job.Bases) {
    TEntrada e{b.AsText(false), true, {}};
    for (const auto& f : ex.Falhas)
      if ((f.Passo == "Backup" || f.Passo == "Restore" || f.Passo == "Teste") && f.Item == b.EditBase) {
        e.Ok = false;
        e.Mensagem = f.Mensagem;
        break;
      }
    r.Entradas.push_back(std::move(e));
  }
  for (const auto& t : ex.TestesRestauro)
    r.TestesRestauro.push_back({t.Base, t.Estado == TEstadoTeste::Testado, t.Tabelas, t.Registros, t.Motivo,
                                t.Estado != TEstadoTeste::NaoFeito});
  // Where whole copies are is looked up on disk: the working folder may have been emptied
  // (CheckBoxDelLocal), a copy may have failed. FTP and mail count only when their step left
  // no failure at all.
  const auto destinos = DividirLinhas(tn.Job.EditDestino);
  const bool ftp = tn.Job.CheckBoxCopiarServidor && !FalhouNoPasso(ex.Falhas, "FTP");
  const bool email = tn.Job.CheckBoxEnviarEmail && !FalhouNoPasso(ex.Falhas, "Email");
  for (const auto& nome : ex.Prontos()) {
    TArquivo a{nome, -1, {}};
    for (const auto& d : destinos) {
      if (nutil::Aparar(d).empty()) continue;
      const std::string pasta = nutil::IncluirDelimitador(d);
      if (!plataforma::ArquivoExiste(pasta + nome)) continue;
      if (a.Tamanho < 0) a.Tamanho = plataforma::TamanhoDe(pasta + nome);
      a.Destinos.push_back(pasta);
    }
    if (ftp && ex.Entregue(nome)) a.Destinos.push_back("ftp://" + tn.Job.EditHost + "/" + tn.Job.EditDiretorio);
    if (email && ex.Entregue(nome)) a.Destinos.push_back("email");
    r.Arquivos.push_back(std::move(a));
  }
  return r;
}

bool DeveAvisarFalha(const TJob& job, bool automatico, const TRegistro& r) {
  return job.CheckBoxAvisarFalha && automatico && r.Saida != 0 && !nutil::Aparar(job.EditEmailHost).empty() &&
         !nutil::Aparar(job.EditEmails).empty();
}

void EnviarRelatorioFalha(const TJob& job, TRegistro& r) {
  try {
    EnviarEmailDireto(job.EditEmailHost, job.EditEmailUsuario, job.EditEmailSenha,
                      nutil::PrimeiroToken(job.EditEmails, ";"), job.EditEmails, "", "", "", AssuntoRelatorio(r),
                      TextoRelatorio(r), "", "text/plain", 0);
    r.Observacoes.push_back("Relatório de falha enviado para " + job.EditEmails);
  } catch (const std::exception& e) {
    r.Observacoes.push_back("Relatório de falha não enviado: " + entrega::OcultarSegredo(e.what(), job.EditEmailSenha));
  }
}

namespace {

void Registrar(TExecucao& ex, int64_t inicio, std::optional<TResultadoExecucao> resultado, const std::string& erro) {
  TSessaoBackup& tn = ex.Sessao();
  try {
    TRegistro r = RegistroDe(ex, inicio, AgoraUtc(), resultado, erro);
    if (DeveAvisarFalha(tn.Job, tn.FModoAutomatico, r)) {
      EnviarRelatorioFalha(tn.Job, r);
      if (!r.Observacoes.empty()) tn.Interacao().Status(r.Observacoes.back());
    }
    if (tn.FNomeArquivo.empty()) return;  // a job never saved has no history
    Acrescentar(CaminhoHistorico(tn.FNomeArquivo), r);
  } catch (const std::exception& e) {
    tn.Interacao().Status(std::string("Histórico não gravado: ") + e.what());
  }
}

}  // namespace

TResultadoExecucao ExecutarComHistorico(TExecucao& ex) {
  const int64_t inicio = AgoraUtc();
  try {
    const TResultadoExecucao r = ex.Executar();
    Registrar(ex, inicio, r, "");
    return r;
  } catch (const std::exception& e) {
    Registrar(ex, inicio, std::nullopt, e.what());
    throw;
  } catch (...) {
    Registrar(ex, inicio, std::nullopt, "erro desconhecido");
    throw;
  }
}

}  // namespace velbrak::historico
