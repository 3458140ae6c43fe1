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

namespace {

class TArquivadorZip : public TArquivador {
 public:
  std::string Nome() const override { return "ZIP"; }
  std::string Extensao() const override { return ".zip"; }
  void Compactar(TListaConjuntos& conjuntos, TExecucao& execucao) override { execucao.CompactarZip(conjuntos); }
};

// 7-Zip lives in its own library; the run reaches it through its hook. Its error lines become
// the run's failure records.
class TArquivador7Zip : public TArquivador {
 public:
  explicit TArquivador7Zip(std::function<void(TExecucao&, TListaConjuntos&)> compactar)
      : compactar_(std::move(compactar)) {}
  std::string Nome() const override { return "7-Zip"; }
  std::string Extensao() const override { return ".7z"; }
  void Compactar(TListaConjuntos& conjuntos, TExecucao& execucao) override {
    if (!compactar_) throw ErroExecucao("Compactação com 7-Zip não disponível nesta versão.");
    const size_t antes = execucao.Contexto().Erro.size();
    try {
      compactar_(execucao, conjuntos);
    } catch (...) {
      execucao.RegistrarLinhasNovas(Nome(), antes);
      throw;
    }
    execucao.RegistrarLinhasNovas(Nome(), antes);
  }

 private:
  std::function<void(TExecucao&, TListaConjuntos&)> compactar_;
};

}  // namespace

std::unique_ptr<TArquivador> ArquivadorDoJob(bool usar7Zip, const TPassosExternos& passos) {
  if (usar7Zip) return std::make_unique<TArquivador7Zip>(passos.Compactar7Zip);
  return std::make_unique<TArquivadorZip>();
}

void TExecucao::Compactar(TListaConjuntos& conjuntos) {
  contexto_.Senha = sessao_.Job.EditSenhaZip;
  ArquivadorDoJob(sessao_.Job.CheckBoxUsar7Zip, passos_)->Compactar(conjuntos, *this);
}

void TExecucao::CompactarZip(TListaConjuntos& conjuntos) {
  sessao_.Interacao().Progresso(0, 100);
  contexto_.EmZip = true;
  struct Baixar {
    bool& f;
    ~Baixar() { f = false; }
  } baixar{contexto_.EmZip};

  std::string exclusoes = nutil::SubstituirTodos(nutil::SubstituirTodos(sessao_.Job.MemoExclusao, "\r\n", ";"), "\n", ";");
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
      const std::string caminho = contexto_.DirDestino + nome;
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
      // The cancel button abandons this archive; the next one starts afresh.
      contexto_.Cancelado = false;
      opcoes.cancelled = [this] { return contexto_.Cancelado; };
      zipw::Archive zip(opcoes);
      // Raised once: the writer reports progress again while its clean-up drains the blocks in
      // flight, from its destructor, where a second throw would end the program.
      bool interrompido = false;
      zip.onProgress = [this, &interrompido, &nome](int pct) {
        sessao_.Interacao().Progresso(pct, 100);
        sessao_.Interacao().Andamento("Compactando " + nome + ": " + std::to_string(pct) + " %", pct, 100);
        sessao_.Interacao().ProcessarMensagens();
        if (!interrompido && SinalRecebido()) {
          interrompido = true;
          throw TInterrompido{};
        }
      };
      zip.onEntry = [this](const std::string& nomeGuardado) { sessao_.Interacao().Detalhe("Arquivo: " + nomeGuardado); };
      zip.onNewVolume = [&volumes](const std::filesystem::path& v) { volumes.push_back(v); };
      zipw::Result r;
      try {
        r = zip.open(temporario);
        if (r.kept() && !contexto_.Senha.empty()) zip.setPassword(plataforma::Utf8ParaWin1252(contexto_.Senha));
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
        for (const auto& f : finais) plataforma::ApagarArquivo(contexto_.DirDestino + f);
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
