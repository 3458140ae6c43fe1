// The run: the fixed sequence of steps, its clean-ups and its end.
#include "backup/run/Execucao.h"

#include <mutex>
#include <optional>

#include "backup/retencao/Retencao.h"
#include "backup/run/Interrupcao.h"
#include "backup/run/ZipEmCurso.h"
#include "common/ArvoreArquivos.h"
#include "common/Caminhos.h"
#include "common/Cronometro.h"
#include "common/LinhasGuardadas.h"
#include "common/Mascaras.h"
#include "common/OperacoesArquivo.h"
#include "common/Processo.h"
#include "common/Texto.h"
#include "common/platform/plataforma.h"
#include "zip/zipw.h"

namespace velbrak {

TExecucao::TExecucao(TSessaoBackup& sessao, TPassosExternos passos)
    : sessao_(sessao), passos_(std::move(passos)) {}

void TExecucao::Falhar(TPasso passo, const std::string& item, const std::string& mensagem, int destino) {
  // A message made of a tool's output keeps its first and last lines, however much it printed.
  Falhas.push_back({passo, item, nutil::ResumirTexto(mensagem), destino});
}

std::string TExecucao::TextoFalhas() const {
  const std::string texto = TextoDasFalhas(Falhas);
  return passos_.LimparErro7Zip ? passos_.LimparErro7Zip(texto) : texto;
}

void TExecucao::VerificarInterrupcao() const {
  if (const int s = contexto_.Cancelamento.Motivo()) {
    MarcarSinalInformado();
    if (s == nutil::TCancelamento::kParadaDoUsuario) throw TExecucaoCancelada();
    throw TErroExecucao("Execução interrompida pelo sinal " + std::to_string(s) +
                        "; nada foi deixado pela metade.");
  }
}

bool TExecucao::EntradaFalhou() const {
  for (const TFalha& f : Falhas)
    if (f.Passo == TPasso::Backup || f.Passo == TPasso::Restore || f.Passo == TPasso::Teste) return true;
  return FalhaEmEntrada;
}

retencao::TRegistroGravados& TExecucao::Gravados() {
  if (!gravados_) {
    const std::string& job = sessao_.CaminhoJob;
    gravados_.emplace(job.empty() ? std::string() : retencao::CaminhoRegistroGravados(job),
                      retencao::IdentificadorTrabalho(job), &sessao_.GravadosSemArquivo);
  }
  return *gravados_;
}

void TExecucao::RegistrarGravado(const std::string& caminho) {
  const std::string erro = Gravados().Registrar(caminho);
  if (!erro.empty() && !avisouRegistro_) {
    avisouRegistro_ = true;
    sessao_.Interacao().Relatar("O registro dos arquivos gravados não foi salvo (" + erro +
                                    "): a próxima execução não substituirá estes arquivos.",
                                nutil::TNivel::Aviso);
  }
}

void TExecucao::RegistrarGravadoRemoto(const std::string& endereco, const retencao::TMarca& marca) {
  const std::string erro = Gravados().RegistrarRemoto(endereco, marca);
  if (!erro.empty() && !avisouRegistro_) {
    avisouRegistro_ = true;
    sessao_.Interacao().Relatar("O registro dos arquivos gravados não foi salvo (" + erro +
                                    "): a próxima execução não substituirá estes arquivos.",
                                nutil::TNivel::Aviso);
  }
}

bool TExecucao::PodeSubstituir(const std::string& caminho, const std::string& nome, std::string& motivo) {
  const auto st = plataforma::EstadoEntrada(caminho, false);
  // A folder that cannot be searched cannot be written either: the copy itself says why.
  if (!st || st->tipo == plataforma::TTipoEntrada::Falta) return true;
  if (!Gravados().DoTrabalho(caminho)) {
    motivo = caminho + " já existe e não foi gravado por este trabalho (ou mudou desde então)";
    return false;
  }
  if (!Completo(nome)) {
    motivo = caminho + " de uma execução anterior foi mantido: o novo arquivo não está completo";
    return false;
  }
  return true;
}

namespace {

// The files of an archive's name in a folder: the archive and, for ZIP, every volume name.
std::vector<std::string> FamiliaDoNome(const std::string& pasta, const std::string& nome) {
  std::vector<std::string> r{pasta + nome};
  if (nutil::IguaisSemCaixa(nutil::ExtrairExtensao(nome), ".zip"))
    for (unsigned k = 1; k < 100; ++k) r.push_back(zipw::volumeName(pasta + nome, k).string());
  return r;
}

}  // namespace

std::string TExecucao::EscolherNome(const std::string& nome, bool completo, std::string& motivo) {
  if (completo) MarcarCompleto(nome);
  std::vector<std::string> pastas{contexto_.DirDestino};
  const auto destinos = DividirLinhas(sessao_.Job.PastasDestino);
  for (size_t n = 1; n < destinos.size(); ++n) pastas.push_back(nutil::IncluirDelimitador(destinos[n]));
  std::string primeiroMotivo;
  std::vector<std::string> onde;
  for (unsigned n = 1; n <= 1000; ++n) {
    std::string candidato = NomeNumerado(nome, n);
    bool serve = true;
    for (const auto& pasta : pastas) {
      for (const auto& f : FamiliaDoNome(pasta, candidato)) {
        std::string porque;
        // The new archive is complete or not whatever its name: it is judged as nome.
        if (completo) MarcarCompleto(candidato);
        if (PodeSubstituir(f, candidato, porque)) continue;
        serve = false;
        if (n == 1) {
          if (primeiroMotivo.empty()) primeiroMotivo = porque;
          onde.push_back(pasta);
        }
        break;
      }
      // The planned name is looked up in every folder, so the line names each one that holds
      // it; another name needs only to fail once.
      if (!serve && n > 1) break;
    }
    if (!serve) {
      completos_.erase(candidato);
      continue;
    }
    if (n > 1) {
      std::string pastasTexto;
      for (const auto& p : onde) pastasTexto += (pastasTexto.empty() ? "" : ", ") + p;
      TrocarNome({nome, candidato, pastasTexto, primeiroMotivo});
    }
    return candidato;
  }
  motivo = primeiroMotivo + "; e não há um nome livre de " + NomeNumerado(nome, 2) + " a " +
           NomeNumerado(nome, 1000);
  return {};
}

void TExecucao::TrocarNome(TNomeTrocado troca) {
  sessao_.Interacao().Relatar("Arquivo " + troca.Planejado + " gravado como " + troca.Final + ": " +
                                  troca.Motivo + "; nada foi substituído.",
                              nutil::TNivel::Aviso);
  NomesTrocados.push_back(std::move(troca));
}

void TExecucao::VerificarDestinos() const {
  // An empty line would become the root folder: the run refuses it before it writes anything.
  const auto destinos = DividirLinhas(sessao_.Job.PastasDestino);
  if (destinos.empty())
    throw TErroExecucao("Nenhuma pasta de destino: \"Pastas Destinos Backup\" está vazio.");
  for (size_t n = 0; n < destinos.size(); ++n)
    if (nutil::Aparar(destinos[n]).empty())
      throw TErroExecucao("A linha " + std::to_string(n) + " de \"Pastas Destinos Backup\" está vazia.");
}

namespace {

// The session reaches the run's state while it works (the cancel button, the questions), and
// what it reached before once the run is over.
class TExecucaoAtual : private plataforma::TSemCopia {
 public:
  TExecucaoAtual(TSessaoBackup& sessao, TContextoExecucao& contexto)
      : sessao_(sessao), antes_(sessao.ExecucaoAtual) {
    std::lock_guard<std::mutex> trava(sessao_.TravaExecucao);
    sessao_.ExecucaoAtual = &contexto;
  }
  ~TExecucaoAtual() {
    std::lock_guard<std::mutex> trava(sessao_.TravaExecucao);
    EncerrarParada(sessao_.ExecucaoAtual->Cancelamento);
    sessao_.ExecucaoAtual = antes_;
  }

 private:
  TSessaoBackup& sessao_;
  TContextoExecucao* antes_;
};

}  // namespace

void TExecucao::PrepararPastaDeTrabalho(plataforma::TTravaExclusiva& trava) {
  VerificarDestinos();
  VerificarOpcoesArquivos();
  AjustarDestinos();
  contexto_.DirDestino = DividirLinhas(sessao_.Job.PastasDestino)[0];
  // One run at a time per working folder: a second run of the job finds it busy.
  if (!plataforma::CriarCaminho(contexto_.DirDestino))
    throw TErroExecucao(nutil::TextoErroSistema(plataforma::UltimoErro()) + " (" + contexto_.DirDestino +
                        ")");
  if (!trava.Tentar(contexto_.DirDestino))
    throw TErroExecucao("O trabalho já está em execução: outra execução usa a pasta " + contexto_.DirDestino +
                        ". Tente de novo quando ela terminar.");
}

void TExecucao::RemoverFontesVazias() {
  auto fontes = DividirLinhas(sessao_.Job.PastasOrigem);
  std::vector<std::string> semVazias;
  for (const auto& l : fontes)
    if (!l.empty()) semVazias.push_back(l);
  if (semVazias.size() != fontes.size()) {
    sessao_.Job.PastasOrigem = JuntarLinhas(semVazias);
    sessao_.Alterado = true;
  }
}

void TExecucao::Localizar7Zip() {
  if (!sessao_.Job.Usar7Zip) return;
  contexto_.Programa7Zip = passos_.Localizar7Zip ? passos_.Localizar7Zip() : std::string();
  if (contexto_.Programa7Zip.empty()) throw TErroExecucao("7z não encontrado.");
}

TListaConjuntos TExecucao::ConjuntosDaExecucao(const std::vector<std::string>& backups) {
  TListaConjuntos conjuntos(1);
  for (const auto& b : backups) conjuntos[0].BackupItems.push_back(ItemDaLinha(b));
  MontarConjuntos(conjuntos);
  std::erase_if(conjuntos, [](const TBackupFile& c) { return c.BackupItems.empty(); });
  return conjuntos;
}

void TExecucao::PerguntarHibernar() {
  if (!sessao_.Job.Hibernar || !passos_.PerguntarHibernar || !passos_.PerguntarHibernar(*this)) return;
  const std::string falhou = passos_.Hibernar ? passos_.Hibernar() : std::string();
  // The run's work is done: a machine that stays on is said on the status line.
  if (!falhou.empty()) sessao_.Interacao().Status("Hibernar: " + falhou);
}

void TExecucao::MostrarFalhas() {
  // A box would wait for an answer nobody gives: an unattended run writes its failures on the
  // status line (the console's log) and goes on.
  const std::string erro = TextoFalhas();
  if (erro.empty()) return;
  if (!sessao_.ModoAutomatico) sessao_.Interacao().Mensagem(erro);
  else if (!ResumoFinal) sessao_.Interacao().Status(erro);
}

// The database backups go only once the archive that holds them is complete.
void TExecucao::ApagarBackupsGuardados(const std::vector<std::string>& backups,
                                       const TListaConjuntos& conjuntos) {
  if (!backups.empty() && !conjuntos.empty()) {
    bool guardados = !conjuntos[0].FileBackup.empty();
    for (const auto& nome : conjuntos[0].FileBackup) guardados = guardados && Pronto(nome);
    if (guardados) {
      for (const auto& b : backups) plataforma::ApagarArquivo(b);
    } else {
      const std::string arquivo =
          conjuntos[0].FileBackup.empty() ? std::string() : conjuntos[0].FileBackup[0];
      const std::string texto = "O arquivo " + contexto_.DirDestino + arquivo +
                                " não foi criado: os backups das bases ficaram em " + contexto_.DirDestino +
                                "Firebird/.";
      Falhar(TPasso::Compactar, arquivo, texto);
      if (sessao_.ModoAutomatico && !sessao_.Job.Bases.empty())
        Avisar("Falha ao realizar o backup Automático",
               "Ocorreu uma falha ao realizar o backup Automático do sistema: \r\n" + texto);
    }
  }
}

TResultadoExecucao TExecucao::Executar() {
  contexto_ = TContextoExecucao();
  TExecucaoAtual atual(sessao_, contexto_);
  Falhas.clear();
  prontos_.clear();
  completos_.clear();
  Entregas.clear();
  destinos_.reset();
  NomesTrocados.clear();
  gravados_.reset();
  avisouRegistro_ = false;
  ApagadosPelaRetencao.clear();
  TestesRestauro.clear();
  FalhaEmEntrada = false;
  // Signals are taken over while the run works; the boxes at its end wait with the usual ones.
  std::optional<TGuardaInterrupcao> guarda(std::in_place, contexto_.Cancelamento);
  const std::string pastaSalva = plataforma::PastaAtual();
  TListaConjuntos conjuntos;
  nutil::TCronometro cronometro;
  nutil::IniciarCronometro(cronometro);
  plataforma::TTravaExclusiva trava;

  auto limpar = [&] {
    // An archive still being written with the backups is given up with its temporary files.
    arquivoEmFluxo_.reset();
    arquivarDuranteBackup_ = false;
    sessao_.Interacao().CursorOcupado(false);
    if (!pastaSalva.empty()) plataforma::MudarPastaAtual(pastaSalva);
  };
  try {
    sessao_.Interacao().CursorOcupado(true);
    PrepararPastaDeTrabalho(trava);
    // The ZIP archive of the first set is written while gbak writes the backups; a restore
    // needs each backup whole first, and 7-Zip works on finished files: both go in turn.
    arquivarDuranteBackup_ = !sessao_.Job.Usar7Zip && !sessao_.Job.RestaurarAposBackup;
    std::vector<std::string> backups = BackupFirebird();
    ExecutarLinhasComando();
    VerificarInterrupcao();
    RemoverFontesVazias();  // empty source lines are removed from the job itself
    Localizar7Zip();
    conjuntos = ConjuntosDaExecucao(backups);

    Compactar(conjuntos);
    VerificarInterrupcao();
    ApagarBackupsGuardados(backups, conjuntos);
    NomearArquivoDosTestes(conjuntos);

    Entregar(conjuntos);
    VerificarInterrupcao();
  } catch (...) {
    limpar();
    throw;
  }
  limpar();
  guarda.reset();

  MostrarResumo(conjuntos, cronometro);
  const std::string linhaMostrada = LinhaDoFim();
  PerguntarHibernar();
  MostrarFalhas();
  // Nobody answers an unattended run: its failures stay failures.
  if (!sessao_.ModoAutomatico) RepetirCopias(conjuntos);
  if (sessao_.Job.ApagarLocais) ApagarLocais(conjuntos);
  // Copies made on a second try, archives that had to stay: the status line ends as the run did.
  if (!sessao_.ModoAutomatico && LinhaDoFim() != linhaMostrada) sessao_.Interacao().Status(LinhaDoFim());
  return Resultado();
}

}  // namespace velbrak
