// The archiving step: one archive per backup set, with the ZIP writer or with 7-Zip.
#include <filesystem>

#include "backup/run/Execucao.h"
#include "backup/run/Interrupcao.h"
#include "common/ArvoreArquivos.h"
#include "common/Caminhos.h"
#include "common/Processo.h"
#include "common/Texto.h"
#include "common/platform/plataforma.h"
#include "zip/zipw.h"

namespace velbrak {

using nutil::AdicionarTexto;

std::string NomeTemporario(const std::string& caminhoFinal) {
  const std::string pasta = nutil::ExtrairPasta(caminhoFinal);
  const std::string nome = nutil::ExtrairNome(caminhoFinal);
  const std::string ext = nutil::ExtrairExtensao(nome);
  return pasta + "." + nome.substr(0, nome.size() - ext.size()) + ".parcial" + ext;
}

void TExecucao::Compactar(TListaConjuntos& conjuntos) {
  tn_.FPassword = tn_.Job.EditSenhaZip;
  if (tn_.Job.CheckBoxUsar7Zip) {
    if (!passos_.Compactar7Zip)
      throw ErroExecucao("Compactação com 7-Zip não disponível nesta versão.");
    const size_t antes = tn_.FErro.size();
    try {
      passos_.Compactar7Zip(*this, conjuntos);
    } catch (...) {
      RegistrarLinhasNovas("7-Zip", antes);
      throw;
    }
    RegistrarLinhasNovas("7-Zip", antes);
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

  // Raised from the progress callback when a signal asks the run to stop.
  struct TInterrompido {};

  for (auto& conjunto : conjuntos) {
    const std::vector<std::string> nomes = conjunto.FileBackup;  // volumes added now are not archived again
    for (const auto& nome : nomes) {
      FBackupFileAtual = &conjunto;
      // The archive is written under a temporary name in its folder and its volumes are
      // renamed over the final names only once it is complete: an archive of the same name
      // from an earlier run stays until then.
      const std::string caminho = tn_.FDirDestino + nome;
      const std::string temporario = NomeTemporario(caminho);
      std::vector<std::filesystem::path> volumes;
      auto apagarTemporarios = [&] {
        std::error_code ec;
        std::filesystem::remove(temporario, ec);
        for (const auto& v : volumes) std::filesystem::remove(v, ec);
        for (unsigned k = 1; k < 100; ++k)
          if (!std::filesystem::remove(zipw::volumeName(temporario, k), ec)) break;
      };
      apagarTemporarios();  // left by a run that was killed
      zipw::Options opcoes;
      opcoes.splitThreshold = LimiteVolumeZip;
      zipw::Archive zip(opcoes);
      zip.onProgress = [this](int pct) {
        tn_.Interacao().Progresso(pct, 100);
        tn_.Interacao().ProcessarMensagens();
        if (SinalRecebido()) throw TInterrompido{};
      };
      zip.onEntry = [this](const std::string& nomeGuardado) { tn_.Interacao().Status("Arquivo: " + nomeGuardado); };
      zip.onNewVolume = [&volumes](const std::filesystem::path& v) { volumes.push_back(v); };
      zipw::Result r;
      try {
        r = zip.open(temporario);
        if (r.kept() && !tn_.FPassword.empty()) zip.setPassword(plataforma::Utf8ParaWin1252(tn_.FPassword));
        for (const auto& item : conjunto.BackupItems) {
          if (!r.kept()) break;
          nutil::TListaItens achados;
          nutil::ListarArquivos(item.Dir, nutil::ExtrairNome(item.FileName), exclusoes, false, nullptr, nullptr, true,
                                nullptr, &achados);
          zipw::Result rb = zip.setBaseFolder(item.Dir.empty() ? std::string("/") : item.Dir);
          if (!rb.kept()) {
            Falhar("Compactar", nome, "CompactarZip: " + nome + " Dir: " + item.Dir + " " + rb.message);
            continue;
          }
          for (const auto& a : achados) {
            if (a.Texto.empty()) continue;
            zipw::Result ra = zip.addFile(a.Texto);
            if (!ra.kept()) r.merge(ra);
          }
        }
        if (r.kept()) r.merge(zip.save());
      } catch (const TInterrompido&) {
        apagarTemporarios();
        VerificarInterrupcao();
      } catch (...) {
        apagarTemporarios();
        throw;
      }
      if (!r.ok()) Falhar("Compactar", nome, "CompactarZip: " + nome + " " + r.message);
      if (r.grade == zipw::Grade::ArchiveLost || SinalRecebido() || !std::filesystem::exists(temporario)) {
        // A broken archive never takes the final name; the earlier archive stays.
        apagarTemporarios();
        VerificarInterrupcao();
        continue;
      }
      // Volumes first, the ".zip" (the last volume, with the central directory) last.
      std::vector<std::string> finais;
      std::string erro;
      for (unsigned k = 1; k <= volumes.size() && erro.empty(); ++k) {
        const std::string de = zipw::volumeName(temporario, k).string();
        if (!std::filesystem::exists(de)) break;
        const std::string para = zipw::volumeName(caminho, k).string();
        if (!plataforma::MoverArquivo(de, para)) erro = nutil::TextoErroSistema(plataforma::UltimoErro()) + " (" + para + ")";
        else finais.push_back(nutil::ExtrairNome(para));
      }
      if (erro.empty() && !plataforma::MoverArquivo(temporario, caminho))
        erro = nutil::TextoErroSistema(plataforma::UltimoErro()) + " (" + caminho + ")";
      if (!erro.empty()) {
        // Renames in one folder fail only when something odd is in the way (a folder under a
        // volume's name): the volumes already moved are this archive's and go with it.
        apagarTemporarios();
        for (const auto& f : finais) plataforma::ApagarArquivo(tn_.FDirDestino + f);
        Falhar("Compactar", nome, "CompactarZip: " + nome + " " + erro);
        continue;
      }
      // Volumes of an earlier, larger archive of the same name would not belong to this one.
      {
        std::error_code ec;
        for (unsigned k = static_cast<unsigned>(finais.size()) + 1; k < 100; ++k)
          if (!std::filesystem::remove(zipw::volumeName(caminho, k), ec)) break;
      }
      MarcarPronto(nome);
      auto& lista = conjunto.FileBackup;
      for (const auto& f : finais) {
        bool tem = false;
        for (const auto& n : lista) tem = tem || nutil::IguaisSemCaixa(n, f);
        if (!tem) lista.push_back(f);
        MarcarPronto(f);
      }
    }
  }
  FBackupFileAtual = nullptr;
}

}  // namespace velbrak
