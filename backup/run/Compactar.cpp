// The archiving step: one archive per backup set, with the ZIP writer or with 7-Zip.
#include <filesystem>

#include "backup/run/Execucao.h"
#include "backup/run/Interrupcao.h"
#include "backup/run/ZipEmCurso.h"
#include "common/ArvoreArquivos.h"
#include "common/Caminhos.h"
#include "common/Mascaras.h"
#include "common/OperacoesArquivo.h"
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
  void Compactar(TListaConjuntos& conjuntos, TExecucao& execucao) override {
    execucao.CompactarZip(conjuntos);
  }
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

namespace {
// Raised from the progress callback when a signal asks the run to stop.
struct TInterrompido {};
}  // namespace

std::shared_ptr<TZipEmCurso> TExecucao::AbrirZip(const std::string& temporario, const std::string& senha) {
  auto z = std::make_shared<TZipEmCurso>();
  z->temporario = temporario;
  z->ApagarTemporarios();  // left by a run that was killed
  zipw::Options opcoes;
  opcoes.splitThreshold = LimiteVolumeZip;
  // The cancel button abandons this archive; the next one starts afresh.
  contexto_.Cancelado = false;
  opcoes.cancelled = [this] { return contexto_.Cancelado; };
  z->zip = std::make_unique<zipw::Archive>(opcoes);
  TZipEmCurso* zp = z.get();
  // The archive's own name for the progress line: the temporary name less its dot and ".parcial".
  std::string nome = nutil::ExtrairNome(temporario);
  if (!nome.empty() && nome[0] == '.') nome.erase(0, 1);
  nome = nutil::SubstituirTodos(nome, ".parcial", "");
  z->zip->onProgress = [this, zp, nome](int pct) {
    sessao_.Interacao().Progresso(pct, 100);
    sessao_.Interacao().Andamento("Compactando " + nome + ": " + std::to_string(pct) + " %", pct, 100);
    sessao_.Interacao().ProcessarMensagens();
    if (!zp->interrompido && SinalRecebido()) {
      zp->interrompido = true;
      throw TInterrompido{};
    }
  };
  z->zip->onEntry = [this, zp](const std::string& nomeGuardado) {
    if (!zp->semLinhas) sessao_.Interacao().Detalhe("Arquivo: " + nomeGuardado);
  };
  z->zip->onNewVolume = [zp](const std::filesystem::path& v) { zp->volumes.push_back(v); };
  if (!senha.empty()) z->zip->setPassword(plataforma::Utf8ParaWin1252(senha));
  return z;
}

void TExecucao::CompactarZip(TListaConjuntos& conjuntos) {
  sessao_.Interacao().Progresso(0, 100);
  contexto_.EmZip = true;
  struct Baixar {
    bool& f;
    ~Baixar() { f = false; }
  } baixar{contexto_.EmZip};

  std::string exclusoes =
      nutil::SubstituirTodos(nutil::SubstituirTodos(sessao_.Job.MemoExclusao, "\r\n", ";"), "\n", ";");
  exclusoes = nutil::SubstituirTodos(exclusoes, "\r", ";");

  // The first set's archive may have been started while gbak worked: it already holds the
  // database backups, the set's first items, and goes on with the rest of the set. Anything
  // else (another set first, other items) and it is given up and written as usual.
  std::shared_ptr<TZipEmCurso> emFluxo = std::move(arquivoEmFluxo_);
  arquivoEmFluxo_.reset();
  if (emFluxo) {
    bool serve = !emFluxo->guardados.empty() && !conjuntos.empty() && !conjuntos[0].FileBackup.empty() &&
                 conjuntos[0].BackupItems.size() >= emFluxo->guardados.size();
    for (size_t k = 0; serve && k < emFluxo->guardados.size(); ++k)
      serve = conjuntos[0].BackupItems[k].FileName == emFluxo->guardados[k];
    if (!serve) emFluxo.reset();
  }

  for (size_t indice = 0; indice < conjuntos.size(); ++indice) {
    auto& conjunto = conjuntos[indice];
    const std::vector<std::string> nomes = conjunto.FileBackup;  // volumes added now are not archived again
    for (size_t v = 0; v < nomes.size(); ++v) {
      const std::string& nome = nomes[v];
      FBackupFileAtual = &conjunto;
      // The archive is written under a temporary name in its folder and its volumes are
      // renamed over the final names only once it is complete: an archive of the same name
      // from an earlier run stays until then.
      const std::string caminho = contexto_.DirDestino + nome;
      std::shared_ptr<TZipEmCurso> z;
      size_t pular = 0;  // items already in the archive
      if (indice == 0 && v == 0 && emFluxo) {
        // What a killed run left under this archive's own temporary name goes; something
        // that cannot go (a folder in the way) makes this archive go the usual way, which
        // then says what is wrong.
        std::error_code ec;
        TZipEmCurso{NomeTemporario(caminho)}.ApagarTemporarios();
        if (std::filesystem::symlink_status(NomeTemporario(caminho), ec).type() !=
            std::filesystem::file_type::not_found)
          emFluxo.reset();
      }
      if (indice == 0 && v == 0 && emFluxo) {
        z = std::move(emFluxo);
        pular = z->guardados.size();
        contexto_.Cancelado = false;
      } else {
        z = AbrirZip(NomeTemporario(caminho), contexto_.Senha);
      }
      const std::string temporario = z->temporario;
      zipw::Archive& zip = *z->zip;
      zipw::Result r;
      try {
        if (pular == 0) r = zip.open(temporario);
        for (size_t k = pular; k < conjunto.BackupItems.size(); ++k) {
          const auto& item = conjunto.BackupItems[k];
          if (!r.kept()) break;
          nutil::TListaItens achados;
          nutil::ListarCaminhos(item.Dir, nutil::ExtrairNome(item.FileName), exclusoes, true, achados);
          zipw::Result rb = zip.setBaseFolder(item.Dir.empty() ? std::string("/") : item.Dir);
          if (!rb.kept()) {
            Falhar("Compactar", nome, "CompactarZip: " + nome + " Dir: " + item.Dir + " " + rb.message);
            continue;
          }
          for (auto& a : achados) {
            if (a.Texto.empty()) continue;
            bool jaGuardado = false;
            for (const auto& g : z->guardados) jaGuardado = jaGuardado || g == a.Texto;
            if (jaGuardado) continue;
            zipw::Result ra = zip.addPath(std::move(a.Texto));
            if (!ra.kept()) r.merge(ra);
          }
        }
        if (r.kept()) r.merge(zip.save());
      } catch (const TInterrompido&) {
        z->Abandonar();
        VerificarInterrupcao();
      } catch (...) {
        z->Abandonar();
        throw;
      }
      std::vector<std::filesystem::path>& volumes = z->volumes;
      auto apagarTemporarios = [&] { z->ApagarTemporarios(); };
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
        if (!plataforma::MoverArquivo(de, para))
          erro = nutil::TextoErroSistema(plataforma::UltimoErro()) + " (" + para + ")";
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
