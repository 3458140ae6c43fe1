#include "backup/historico/RegistroDaExecucao.h"

#include <algorithm>

#include "backup/historico/Verificacao.h"
#include "common/Andamento.h"
#include "common/Caminhos.h"
#include "common/SaidaPrograma.h"
#include "common/Texto.h"
#include "common/platform/plataforma.h"

namespace velbrak::historico {

namespace {

// Where each archive of the run is: the working folder while the archive is still there (the
// deletion of the local archives may have taken it), then every destination that received it
// whole, in the order of the run's list; and the destinations the run walked.
void RegistrarOndeEstao(TExecucao& ex, TRegistro& r) {
  const TListaDestinos& destinos = ex.Destinos();
  const std::string& trabalho = ex.Contexto().DirDestino;
  for (const auto& nome : ex.Prontos()) {
    TArquivo a{nome, -1, {}};
    if (!trabalho.empty() && plataforma::ArquivoExiste(trabalho + nome)) {
      a.Tamanho = plataforma::TamanhoDe(trabalho + nome);
      a.Destinos.push_back(trabalho);
    }
    std::vector<const TEntrega*> entregas;
    for (const TEntrega& e : ex.Entregas)
      if (e.Arquivo == nome) entregas.push_back(&e);
    std::stable_sort(entregas.begin(), entregas.end(),
                     [](const TEntrega* x, const TEntrega* y) { return x->Destino < y->Destino; });
    for (const TEntrega* e : entregas) {
      const TDestino& d = *destinos.at(e->Destino);
      if (a.Tamanho < 0 && d.NaMaquina()) a.Tamanho = plataforma::TamanhoDe(e->Endereco);
      a.Destinos.push_back(d.Lugar());
    }
    for (const auto& t : ex.NomesTrocados)
      if (t.Final == nome) a.NomePlanejado = t.Planejado;
    r.Arquivos.push_back(std::move(a));
  }
  for (size_t k = 1; k < destinos.size(); ++k)
    r.Lugares.push_back({destinos[k]->Passo(), destinos[k]->Lugar()});
}

}  // namespace

TRegistro RegistroDe(TExecucao& ex, int64_t inicio, int64_t fim, std::optional<TResultadoExecucao> resultado,
                     const std::string& erro) {
  TSessaoBackup& tn = ex.Sessao();
  TRegistro r;
  r.Inicio = inicio;
  r.Fim = fim;
  r.Resultado = !resultado                                  ? TResultado::Parada
                : *resultado == TResultadoExecucao::Sucesso ? TResultado::Sucesso
                                                            : TResultado::ComFalhas;
  r.Saida = SaidaDe(r.Resultado);
  r.Pid = plataforma::IdProcesso();
  r.Automatico = tn.ModoAutomatico;
  r.Trabalho = tn.CaminhoJob.empty() ? std::string() : CaminhoAbsoluto(tn.CaminhoJob);
  r.Resumo = ex.Resumo();
  r.Erro = erro;
  for (const auto& f : ex.Falhas) r.Falhas.push_back({f.Passo, f.Item, f.Mensagem});
  for (const auto& b : tn.Job.Bases) {
    TEntrada e{b.AsText(false), true, {}};
    for (const auto& f : ex.Falhas)
      if ((f.Passo == TPasso::Backup || f.Passo == TPasso::Restore || f.Passo == TPasso::Teste) &&
          f.Item == b.Banco) {
        e.Ok = false;
        e.Mensagem = f.Mensagem;
        break;
      }
    r.Entradas.push_back(std::move(e));
  }
  for (const auto& t : ex.TestesRestauro)
    r.TestesRestauro.push_back({t.Base, t.Estado == TEstadoTeste::Testado, t.Tabelas, t.Registros, t.Motivo,
                                t.Estado != TEstadoTeste::NaoFeito});
  RegistrarOndeEstao(ex, r);
  // Every archive that could not take its mask's name says where and why.
  for (const auto& t : ex.NomesTrocados)
    r.Observacoes.push_back("Arquivo " + t.Planejado + " gravado como " + t.Final + " em " + t.Onde + ": " +
                            t.Motivo + "; nada foi substituído.");
  return r;
}

namespace {

// A failure text of several lines (gbak's "Backup:", its code, the connection, its reason) on
// one line.
std::string UmaLinha(const std::string& texto) {
  // Empty lines leave no separator behind: "a\r\n\r\nb" becomes "a | b".
  std::string r;
  for (const auto& l : DividirLinhas(nutil::SubstituirTodos(texto, "\r\n", "\n"))) {
    const std::string a = nutil::Aparar(l);
    if (a.empty()) continue;
    if (!r.empty()) r += " | ";
    r += a;
  }
  return r;
}

}  // namespace

std::vector<std::pair<nutil::TNivel, std::string>> LinhasResumo(const TJob& job, const TRegistro& r) {
  using nutil::TNivel;
  std::vector<std::pair<TNivel, std::string>> l;
  l.emplace_back(TNivel::Info, "Resumo da execução:");
  for (const auto& e : r.Entradas) {
    if (e.Ok) {
      // A stopped run may not have reached an entry: only what the run did is claimed.
      if (r.Resultado != TResultado::Parada)
        l.emplace_back(
            TNivel::Info,
            "  Base " + e.Base + (job.RestaurarAposBackup ? ": backup e restore feitos" : ": backup feito"));
    } else {
      l.emplace_back(TNivel::Erro, "  Base " + e.Base + ": falhou: " + UmaLinha(e.Mensagem));
    }
  }
  for (const auto& a : r.Arquivos) {
    std::string t =
        "  Arquivo " + a.Nome + ": " + (a.Tamanho >= 0 ? nutil::TextoBytes(a.Tamanho) : std::string("?"));
    if (!a.Destinos.empty()) {
      t += " em ";
      for (size_t k = 0; k < a.Destinos.size(); ++k) t += (k ? ", " : "") + a.Destinos[k];
    }
    if (!a.NomePlanejado.empty()) t += " (em lugar de " + a.NomePlanejado + ")";
    l.emplace_back(a.NomePlanejado.empty() ? TNivel::Info : TNivel::Aviso, t);
  }
  auto falhouNoPasso = [&](TPasso passo) {
    for (const auto& f : r.Falhas)
      if (f.Passo == passo) return true;
    return false;
  };
  // Whether an archive of the run reached that place.
  auto recebeu = [&r](const std::string& lugar) {
    return std::any_of(r.Arquivos.begin(), r.Arquivos.end(), [&lugar](const TArquivo& a) {
      return std::find(a.Destinos.begin(), a.Destinos.end(), lugar) != a.Destinos.end();
    });
  };
  // The uploads and the mail, each where it went without a failure (and where something went).
  for (const auto& d : r.Lugares) {
    if (r.Resultado == TResultado::Parada || falhouNoPasso(d.Passo) || !recebeu(d.Lugar)) continue;
    if (d.Passo == TPasso::FTP || d.Passo == TPasso::S3)
      l.emplace_back(TNivel::Info, "  " + std::string(TextoPasso(d.Passo)) + ": enviado para " + d.Lugar);
    else if (d.Passo == TPasso::Email)
      l.emplace_back(TNivel::Info, "  Email: enviado para " + job.Destinatarios);
  }
  if (r.Automatico && job.GravarAvisos && !job.Bases.empty() && !falhouNoPasso(TPasso::Aviso) &&
      r.Resultado != TResultado::Parada)
    l.emplace_back(TNivel::Info, "  Avisos gravados em " + job.Bases[0].Banco);
  // Every other failure, in the words of the step that left it (a refused copy with the
  // system's reason, the FTP or mail server's reply, a notice not written).
  for (const auto& f : r.Falhas) {
    if (f.Passo == TPasso::Backup || f.Passo == TPasso::Restore) continue;
    l.emplace_back(TNivel::Erro, "  " + UmaLinha(f.Mensagem));
  }
  for (const auto& o : r.Observacoes) l.emplace_back(TNivel::Info, "  " + o);
  if (!r.Resumo.empty()) l.emplace_back(TNivel::Info, r.Resumo);
  if (!r.Erro.empty()) {
    l.emplace_back(TNivel::Erro, "Parou: " + UmaLinha(r.Erro));
    l.emplace_back(TNivel::Info, "Duração: " + std::to_string(r.Fim - r.Inicio) + " s");
  }
  const int saida = SaidaDe(r.Resultado);
  l.emplace_back(saida == 0   ? TNivel::Info
                 : saida == 2 ? TNivel::Aviso
                              : TNivel::Erro,
                 "Código de saída " + std::to_string(saida) + ": " + nutil::SignificadoSaida(saida));
  return l;
}

bool DeveAvisarFalha(const TJob& job, bool automatico, const TRegistro& r) {
  return job.AvisarFalhaPorEmail && automatico && r.Saida != 0 && !nutil::Aparar(job.HostEmail).empty() &&
         !nutil::Aparar(job.Destinatarios).empty();
}

void EnviarRelatorioFalha(TExecucao& ex, TRegistro& r) {
  try {
    ex.AvisarPorEmail(AssuntoRelatorio(r), TextoRelatorio(r));
    r.Observacoes.push_back("Relatório de falha enviado para " + ex.Sessao().Job.Destinatarios);
  } catch (const std::exception& e) {
    r.Observacoes.push_back(std::string("Relatório de falha não enviado: ") + e.what());
  }
}

namespace {

// A run's history that could not be written leaves a mark beside it, so the check never
// answers from an older record as if nothing had happened; the next record written takes
// the mark away.
void MarcarNaoGravado(const std::string& arquivo) {
  try {
    plataforma::GravarArquivoAtomico(CaminhoNaoGravado(arquivo), "", true);
  } catch (const std::exception&) {
    // Nothing more can be written there.
  }
}

void Registrar(TExecucao& ex, int64_t inicio, std::optional<TResultadoExecucao> resultado,
               const std::string& erro) {
  TSessaoBackup& tn = ex.Sessao();
  std::string arquivo;
  try {
    TRegistro r = RegistroDe(ex, inicio, AgoraUtc(), resultado, erro);
    if (DeveAvisarFalha(tn.Job, tn.ModoAutomatico, r)) {
      EnviarRelatorioFalha(ex, r);
      if (!r.Observacoes.empty() && !ex.ResumoFinal) tn.Interacao().Status(r.Observacoes.back());
    }
    if (ex.ResumoFinal)
      for (const auto& [nivel, linha] : LinhasResumo(tn.Job, r)) tn.Interacao().Relatar(linha, nivel);
    if (tn.CaminhoJob.empty()) return;  // a job never saved has no history
    arquivo = CaminhoHistorico(tn.CaminhoJob);
    Acrescentar(arquivo, r);
    plataforma::ApagarArquivo(CaminhoNaoGravado(arquivo));
  } catch (const std::exception& e) {
    if (!arquivo.empty()) MarcarNaoGravado(arquivo);
    tn.Interacao().Status(std::string("Histórico não gravado: ") + e.what());
  }
}

// The run's start, written before any work, and the lock it holds until it ends, however it
// ends: a start with no end whose lock is free is a run that died.
class TInicioRegistrado {
 public:
  TInicioRegistrado(TSessaoBackup& tn, int64_t inicio) {
    if (tn.CaminhoJob.empty()) return;
    std::string arquivo;
    try {
      arquivo = CaminhoHistorico(tn.CaminhoJob);
      PrepararPasta(arquivo);
      emCurso_.Tentar(CaminhoEmCurso(arquivo), true);
      AcrescentarInicio(arquivo, {inicio, plataforma::IdProcesso(), CaminhoAbsoluto(tn.CaminhoJob)});
    } catch (const std::exception& e) {
      if (!arquivo.empty()) MarcarNaoGravado(arquivo);
      tn.Interacao().Status(std::string("Histórico não gravado: ") + e.what());
    }
  }

 private:
  plataforma::TTravaExclusiva emCurso_;
};

}  // namespace

TResultadoExecucao ExecutarComHistorico(TExecucao& ex) {
  const int64_t inicio = AgoraUtc();
  const TInicioRegistrado registrado(ex.Sessao(), inicio);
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
