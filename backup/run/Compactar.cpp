// The archiving step: one archive per backup set, with the ZIP writer or with 7-Zip.
#include <filesystem>

#include "backup/run/Execucao.h"
#include "common/nUtilArquivos.h"
#include "common/nUtilMini.h"
#include "common/platform/plataforma.h"
#include "zip/zipw.h"

namespace velbrak {

using nutil::AdicionarTexto;

void TExecucao::Compactar(TListaConjuntos& conjuntos) {
  tn_.FPassword = tn_.Job.EditSenhaZip;
  if (tn_.Job.CheckBoxUsar7Zip) {
    if (!passos_.Compactar7Zip)
      throw ErroExecucao("Compactação com 7-Zip não disponível nesta versão.");
    passos_.Compactar7Zip(*this, conjuntos);
  } else {
    CompactarZip(conjuntos);
  }
}

void TExecucao::CompactarZip(TListaConjuntos& conjuntos) {
  tn_.Interacao().Progresso(0, 100);
  tn_.EmZip = true;
  struct Baixar {
    bool& f;
    ~Baixar() { f = false; }
  } baixar{tn_.EmZip};

  std::string exclusoes = nutil::SubstituirTodos(nutil::SubstituirTodos(tn_.Job.MemoExclusao, "\r\n", ";"), "\n", ";");
  exclusoes = nutil::SubstituirTodos(exclusoes, "\r", ";");

  for (auto& conjunto : conjuntos) {
    const std::vector<std::string> nomes = conjunto.FileBackup;  // volumes added now are not archived again
    for (const auto& nome : nomes) {
      FBackupFileAtual = &conjunto;
      const std::string caminho = tn_.FDirDestino + nome;
      std::vector<std::filesystem::path> volumes;
      zipw::Options opcoes;
      opcoes.splitThreshold = LimiteVolumeZip;
      zipw::Archive zip(opcoes);
      zip.onProgress = [this](int pct) {
        tn_.Interacao().Progresso(pct, 100);
        tn_.Interacao().ProcessarMensagens();
      };
      zip.onEntry = [this](const std::string& nomeGuardado) { tn_.Interacao().Status("Arquivo: " + nomeGuardado); };
      zip.onNewVolume = [this, &volumes](const std::filesystem::path& v) {
        volumes.push_back(v);
        std::string arquivo = v.filename().string();
        auto& lista = FBackupFileAtual->FileBackup;
        for (const auto& n : lista)
          if (nutil::IguaisSemCaixa(n, arquivo)) return;
        lista.push_back(arquivo);
      };
      zipw::Result r = zip.open(caminho);
      if (r.kept() && !tn_.FPassword.empty()) zip.setPassword(plataforma::Utf8ParaWin1252(tn_.FPassword));
      for (const auto& item : conjunto.BackupItems) {
        if (!r.kept()) break;
        nutil::TListaItens achados;
        nutil::ListarArquivos(item.Dir, nutil::ExtrairNome(item.FileName), exclusoes, false, nullptr, nullptr, true,
                              nullptr, &achados);
        zipw::Result rb = zip.setBaseFolder(item.Dir.empty() ? std::string("/") : item.Dir);
        if (!rb.kept()) {
          AdicionarTexto(tn_.FErro, "CompactarZip: " + nome + " Dir: " + item.Dir + " " + rb.message, "\r\n", false);
          continue;
        }
        for (const auto& a : achados) {
          if (a.Texto.empty()) continue;
          zipw::Result ra = zip.addFile(a.Texto);
          if (!ra.kept()) r.merge(ra);
        }
      }
      if (r.kept()) r.merge(zip.save());
      if (!r.ok()) {
        AdicionarTexto(tn_.FErro, "CompactarZip: " + nome + " " + r.message, "\r\n", false);
      }
      if (r.grade == zipw::Grade::ArchiveLost) {
        // A broken archive must not look complete to the copies, the upload and the mail: it
        // and its volumes go, so those steps report it as missing.
        std::error_code ec;
        std::filesystem::remove(caminho, ec);
        for (const auto& v : volumes) std::filesystem::remove(v, ec);
        for (unsigned k = 1; k < 100; ++k) {
          auto v = zipw::volumeName(caminho, k);
          if (!std::filesystem::remove(v, ec)) break;
        }
      }
    }
  }
  FBackupFileAtual = nullptr;
}

}  // namespace velbrak
