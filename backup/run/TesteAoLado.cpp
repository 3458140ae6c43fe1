// The test restore fed from the backup file while gbak writes it.
#include "backup/run/TesteAoLado.h"

#include <chrono>
#include <exception>

#include "common/platform/plataforma.h"

namespace velbrak {

namespace {

// What a restore's error says of it, as the test restore from a file says it: gbak's exit
// code and its words (its log holds the rest), or what was found of the database gbak made.
TRestauroFeito FeitoDoErro(const TErroRestauro& e, const std::string& log) {
  TRestauroFeito f;
  f.Log = log;
  f.Codigo = e.CodigoGbak();
  const std::string texto = e.what();
  if (e.Cancelado()) {
    f.Desfecho = TDesfechoRestauro::Interrompida;
  } else if (f.Codigo != 0) {
    f.Desfecho = TDesfechoRestauro::FalhaGbak;
    const std::string marca = "código " + std::to_string(f.Codigo) + ": ";
    const size_t p = texto.find(marca);
    f.Saida = p == std::string::npos ? texto : texto.substr(p + marca.size());
  } else if (texto.find("fora de linha (shutdown)") != std::string::npos) {
    f.Desfecho = TDesfechoRestauro::ForaDeLinha;
  } else if (const size_t p = texto.find("a base restaurada não abre: "); p != std::string::npos) {
    f.Desfecho = TDesfechoRestauro::NaoAbre;
    f.Motivo = texto.substr(p + 28);
  } else {
    f.Desfecho = TDesfechoRestauro::Recusada;
    f.Motivo = texto;
  }
  return f;
}

}  // namespace

void TTesteAoLado::TLinhas::Status(const std::string& texto) {
  std::lock_guard<std::mutex> l(m_);
  texto_ = texto;
  nova_ = true;
}

bool TTesteAoLado::TLinhas::Nova(std::string& texto) {
  std::lock_guard<std::mutex> l(m_);
  if (!nova_) return false;
  texto = texto_;
  nova_ = false;
  return true;
}

TTesteAoLado::TTesteAoLado(nutil::TConfig& config, const TEntradaBase& teste, const std::string& log,
                           const std::string& rotulo, const std::string& nomeNaLinha,
                           TBackupEmEscrita& escrita, const std::string& backup, std::function<bool()> parar)
    : base_(teste.Banco),
      backup_(backup),
      escrita_(escrita),
      parar_(std::move(parar)),
      restauro_(config, TDestinoRestauro{teste, log, false, rotulo, nomeNaLinha}, &linhas_) {
  feito_.Log = log;
  // The writing end moves to the thread that feeds it: only that thread writes it or closes it.
  entrada_ = std::move(restauro_.IniciarComEscrita());
  alimentar_ = std::thread([this] { Alimentar(); });
  concluir_ = std::thread([this] { Concluir(); });
}

TTesteAoLado::~TTesteAoLado() {
  // The feeding stops at its next block and gbak's input ends: gbak ends on a backup cut short,
  // never by a kill while it may be attaching the new database.
  desistir_ = true;
  // Once Aguardar returned, the writing it followed may be gone.
  if (alimentar_.joinable()) {
    escrita_.Despertar();
    alimentar_.join();
  }
  const bool abandonado = concluir_.joinable();
  if (abandonado) concluir_.join();
  plataforma::ApagarArquivo(base_);
  // The log of a restore given up says nothing of the backup (it failed, or the run stopped).
  if (abandonado) plataforma::ApagarArquivo(feito_.Log);
}

void TTesteAoLado::Alimentar() {
  (void)escrita_.Seguir(
      backup_, [this](const char* dados, size_t n) { return entrada_.Escrever(dados, n); }, desistir_);
  // A copy that failed or a test given up ends gbak's input early: its restore then fails, and
  // the run, which knows why, does not take it for the test's.
  entrada_.Fechar();
}

void TTesteAoLado::Concluir() {
  TRestauroFeito f;
  f.Log = feito_.Log;
  try {
    restauro_.Concluir({}, parar_);
    f.Desfecho = TDesfechoRestauro::Restaurada;
    f.Codigo = 0;
  } catch (const TErroRestauro& e) {
    f = FeitoDoErro(e, f.Log);
  } catch (const std::exception& e) {
    f.Desfecho = TDesfechoRestauro::Recusada;
    f.Motivo = e.what();
  }
  {
    std::lock_guard<std::mutex> l(m_);
    feito_ = std::move(f);
    concluido_ = true;
  }
  cv_.notify_all();
}

const TRestauroFeito& TTesteAoLado::Aguardar(nutil::TInteracao& interacao) {
  std::string linha;
  for (;;) {
    bool fim = false;
    {
      std::unique_lock<std::mutex> l(m_);
      fim = cv_.wait_for(l, std::chrono::milliseconds(200), [this] { return concluido_; });
    }
    if (linhas_.Nova(linha)) interacao.Andamento(linha, 0, 0);
    if (fim) break;
  }
  alimentar_.join();
  concluir_.join();
  return feito_;
}

}  // namespace velbrak
