// The run: the fixed sequence of steps, its clean-ups and its end.
#include "backup/run/Execucao.h"

#include "common/nUtilArquivos.h"
#include "common/nUtilMini.h"
#include "common/platform/plataforma.h"

namespace velbrak {

TExecucao::TExecucao(TnBackup& janela, TPassosExternos passos) : tn_(janela), passos_(std::move(passos)) {}

TResultadoExecucao TExecucao::Executar() {
  tn_.FErro.clear();
  FalhaEmEntrada = false;
  FBackupFileAtual = nullptr;
  const std::string pastaSalva = plataforma::PastaAtual();
  TListaConjuntos conjuntos;
  nutil::TCronometro cronometro;
  nutil::IniciarCronometro(cronometro);

  auto limpar = [&] {
    tn_.Interacao().CursorOcupado(false);
    if (!pastaSalva.empty()) plataforma::MudarPastaAtual(pastaSalva);
  };
  try {
    tn_.Interacao().CursorOcupado(true);
    AjustarDestinos();
    auto destinos = DividirLinhas(tn_.Job.EditDestino);
    tn_.FDirDestino = destinos.empty() ? std::string("/") : destinos[0];

    std::vector<std::string> backups = BackupFirebird();
    ExecutarLinhasComando();

    // Empty source lines are removed from the job itself.
    auto fontes = DividirLinhas(tn_.Job.MemoBackup);
    std::vector<std::string> semVazias;
    for (const auto& l : fontes)
      if (!l.empty()) semVazias.push_back(l);
    if (semVazias.size() != fontes.size()) {
      tn_.Job.MemoBackup = JuntarLinhas(semVazias);
      tn_.FChanged = true;
    }

    if (tn_.Job.CheckBoxUsar7Zip) {
      tn_.FFile7Zip = passos_.Localizar7Zip ? passos_.Localizar7Zip() : std::string();
      if (tn_.FFile7Zip.empty()) throw ErroExecucao("7-Zip\\7z.exe não encontrado.");
    }

    conjuntos.emplace_back();
    for (const auto& b : backups) conjuntos[0].BackupItems.push_back(ItemDaLinha(b));
    MontarConjuntos(conjuntos);
    std::erase_if(conjuntos, [](const TBackupFile& c) { return c.BackupItems.empty(); });

    Compactar(conjuntos);
    for (const auto& b : backups) plataforma::ApagarArquivo(b);

    CopiarDestinos(conjuntos);
    if (tn_.Job.CheckBoxCopiarServidor) {
      if (passos_.EnviarFTP) passos_.EnviarFTP(*this, conjuntos);
      else nutil::AdicionarTexto(tn_.FErro, "FTP: envio por FTP não disponível nesta versão.", "\r\n", false);
    }
    if (tn_.Job.CheckBoxEnviarEmail) {
      if (passos_.EnviarEmail) passos_.EnviarEmail(*this, conjuntos);
      else nutil::AdicionarTexto(tn_.FErro, "Email: envio de e-mail não disponível nesta versão.", "\r\n", false);
    }
  } catch (...) {
    limpar();
    throw;
  }
  limpar();

  MostrarResumo(conjuntos, cronometro);
  if (tn_.Job.CheckBoxHibernar) {
    if (passos_.PerguntarHibernar && passos_.PerguntarHibernar(*this)) {
      if (passos_.Hibernar) passos_.Hibernar();
    }
  }
  if (passos_.LimparErro7Zip) tn_.FErro = passos_.LimparErro7Zip(tn_.FErro);
  if (!tn_.FErro.empty()) tn_.Interacao().Mensagem(tn_.FErro);
  RepetirCopias(conjuntos);
  const bool sobrouErro = !tn_.FErro.empty();
  if (tn_.Job.CheckBoxDelLocal)
    for (const auto& c : conjuntos)
      for (const auto& nome : c.FileBackup) plataforma::ApagarArquivo(tn_.FDirDestino + nome);
  return (sobrouErro || FalhaEmEntrada) ? TResultadoExecucao::ComFalhas : TResultadoExecucao::Sucesso;
}

}  // namespace velbrak
