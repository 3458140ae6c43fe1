// The archiving step: one archive per backup set, with the ZIP writer or with 7-Zip.
#include <memory>
#include <optional>

#include "backup/run/Execucao.h"
#include "backup/run/Interrupcao.h"
#include "backup/run/ZipEmCurso.h"
#include "common/Andamento.h"
#include "common/ArvoreArquivos.h"
#include "common/Caminhos.h"
#include "common/Mascaras.h"
#include "common/OperacoesArquivo.h"
#include "common/Processo.h"
#include "common/Texto.h"
#include "common/platform/plataforma.h"
#include "zip/zipw.h"

namespace velbrak {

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

// 7-Zip lives in its own library; the run reaches it through its hook, which records the
// archives' failures in the run.
class TArquivador7Zip : public TArquivador {
 public:
  explicit TArquivador7Zip(std::function<void(TExecucao&, TListaConjuntos&)> compactar)
      : compactar_(std::move(compactar)) {}
  std::string Nome() const override { return "7-Zip"; }
  std::string Extensao() const override { return ".7z"; }
  void Compactar(TListaConjuntos& conjuntos, TExecucao& execucao) override {
    if (!compactar_) throw TErroExecucao("Compactação com 7-Zip não disponível nesta versão.");
    compactar_(execucao, conjuntos);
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
  opcoes.cancelled = [this] { return contexto_.Cancelado.load(); };
  z->zip = std::make_unique<zipw::Archive>(opcoes);
  TZipEmCurso* zp = z.get();
  // The archive's own name for the progress line: the temporary name less its dot and ".parcial".
  z->nome = nutil::ExtrairNome(temporario);
  if (!z->nome.empty() && z->nome[0] == '.') z->nome.erase(0, 1);
  z->nome = nutil::SubstituirTodos(z->nome, ".parcial", "");
  z->zip->onProgress = [this, zp](int pct) {
    // While gbak's output goes into an entry the bar shows gbak at work.
    if (!zp->semLinhas) {
      sessao_.Interacao().Progresso(pct, 100);
      sessao_.Interacao().ProcessarMensagens();
    }
    if (!zp->interrompido && SinalRecebido()) {
      zp->interrompido = true;
      throw TInterrompido{};
    }
  };
  // The line: the bytes of the files read of their total, and the rate, from the first report.
  auto andamento = std::make_shared<std::optional<nutil::TAndamento>>();
  // The database backups written into the archive while gbak worked count as done.
  z->zip->onBytes = [this, zp, andamento](std::uint64_t feito, std::uint64_t total) {
    if (zp->semLinhas || total == 0) return;  // gbak's output going in: its own line says it
    const int64_t antes = zp->bytesGuardados;
    if (!*andamento || feito == 0)
      andamento->emplace(sessao_.Interacao(), "Compactando " + zp->nome, antes + static_cast<int64_t>(total));
    (*andamento)->Avancar(antes + static_cast<int64_t>(feito));
    zp->linhaFinal = feito >= total;
  };
  z->zip->onEntry = [this, zp](const std::string& nomeGuardado) {
    if (!zp->semLinhas) sessao_.Interacao().Detalhe("Arquivo: " + nomeGuardado);
  };
  z->zip->onNewVolume = [zp](const auto& v) { zp->volumes.push_back(v.string()); };
  if (!senha.empty())
    z->zip->setEncryption(zipw::Encryption::Traditional, plataforma::Utf8ParaWin1252(senha));
  return z;
}

namespace {

// The exclusion memo as the file walk takes it: the masks separated by ";".
std::string MascarasExclusao(const std::string& memo) {
  const std::string e = nutil::SubstituirTodos(nutil::SubstituirTodos(memo, "\r\n", ";"), "\n", ";");
  return nutil::SubstituirTodos(e, "\r", ";");
}

// Whether the archive started while gbak wrote the backups can go on as the first set's first
// archive: the backups it holds are the set's first items, in order.
bool ServeAoPrimeiroConjunto(const TZipEmCurso& z, const TListaConjuntos& conjuntos) {
  bool serve = !z.guardados.empty() && !conjuntos.empty() && !conjuntos[0].FileBackup.empty() &&
               conjuntos[0].BackupItems.size() >= z.guardados.size();
  for (size_t k = 0; serve && k < z.guardados.size(); ++k)
    serve = conjuntos[0].BackupItems[k].FileName == z.guardados[k];
  return serve;
}

// Renames a complete archive from temporario over caminho: the volumes first, the ".zip" (the
// last volume, with the central directory) last. finais receives the names of the volumes
// moved. "" or the system's reason for the rename that failed.
std::string DarNomeFinal(const std::string& temporario, const std::string& caminho, size_t volumes,
                         std::vector<std::string>& finais) {
  for (unsigned k = 1; k <= volumes; ++k) {
    const std::string de = zipw::volumeName(temporario, k).string();
    if (!plataforma::CaminhoExiste(de)) break;
    const std::string para = zipw::volumeName(caminho, k).string();
    if (!plataforma::MoverArquivo(de, para))
      return nutil::TextoErroSistema(plataforma::UltimoErro()) + " (" + para + ")";
    finais.push_back(nutil::ExtrairNome(para));
  }
  if (!plataforma::MoverArquivo(temporario, caminho))
    return nutil::TextoErroSistema(plataforma::UltimoErro()) + " (" + caminho + ")";
  return {};
}

}  // namespace

std::shared_ptr<TZipEmCurso> TExecucao::TomarArquivoEmFluxo(const TListaConjuntos& conjuntos) {
  std::shared_ptr<TZipEmCurso> emFluxo = std::move(arquivoEmFluxo_);
  arquivoEmFluxo_.reset();
  if (!emFluxo || !ServeAoPrimeiroConjunto(*emFluxo, conjuntos)) return nullptr;
  // What a killed run left under this archive's own temporary name goes; something that
  // cannot go (a folder in the way) makes this archive go the usual way, which then says what
  // is wrong.
  const std::string temporario = NomeTemporario(contexto_.DirDestino + conjuntos[0].FileBackup[0]);
  TZipEmCurso{temporario}.ApagarTemporarios();
  const auto estado = plataforma::EstadoEntrada(temporario, false);
  if (!estado || estado->tipo != plataforma::TTipoEntrada::Falta) return nullptr;
  return emFluxo;
}

zipw::Result TExecucao::GravarItensZip(TZipEmCurso& z, const TBackupFile& conjunto, size_t pular,
                                       const std::string& nome, const std::string& exclusoes) {
  zipw::Archive& zip = *z.zip;
  zipw::Result r;
  try {
    if (pular == 0) r = zip.open(z.temporario);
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
        for (const auto& g : z.guardados) jaGuardado = jaGuardado || g == a.Texto;
        if (jaGuardado) continue;
        zipw::Result ra = zip.addPath(std::move(a.Texto));
        if (!ra.kept()) r.merge(ra);
      }
    }
    if (r.kept()) r.merge(zip.save());
  } catch (const TInterrompido&) {
    z.Abandonar();
    VerificarInterrupcao();
  } catch (...) {
    // The half-written archive goes; the error goes on to stop the run.
    z.Abandonar();
    throw;
  }
  return r;
}

void TExecucao::ConcluirZip(TZipEmCurso& z, TBackupFile& conjunto, const std::string& nome,
                            const zipw::Result& r, bool completo) {
  if (!r.ok()) Falhar("Compactar", nome, "CompactarZip: " + nome + " " + r.message);
  if (r.grade == zipw::Grade::ArchiveLost || SinalRecebido() || !plataforma::CaminhoExiste(z.temporario)) {
    // A broken archive never takes the final name; the earlier archive stays.
    z.ApagarTemporarios();
    VerificarInterrupcao();
    return;
  }
  // An archive of that name (or one of its volumes) that the job did not write, or an earlier
  // one of the job's while this one is not complete, stays: this archive takes the next free
  // name.
  std::string motivo;
  const std::string final = EscolherNome(nome, completo && r.ok(), motivo);
  if (final.empty()) {
    z.ApagarTemporarios();
    Falhar("Compactar", nome, "CompactarZip: " + nome + " " + motivo);
    return;
  }
  const std::string caminho = contexto_.DirDestino + final;
  std::vector<std::string> finais;
  const std::string erro = DarNomeFinal(z.temporario, caminho, z.volumes.size(), finais);
  if (!erro.empty()) {
    // Renames in one folder fail only when something odd is in the way (a folder under a
    // volume's name): the volumes already moved are this archive's and go with it.
    z.ApagarTemporarios();
    for (const auto& f : finais) plataforma::ApagarArquivo(contexto_.DirDestino + f);
    Falhar("Compactar", nome, "CompactarZip: " + nome + " " + erro);
    return;
  }
  // Volumes of an earlier, larger archive of the same name would not belong to this one (they
  // are the job's own: EscolherNome let no other file under this name be replaced).
  ApagarVolumes(caminho, static_cast<unsigned>(finais.size()) + 1);
  auto& lista = conjunto.FileBackup;
  if (final != nome)
    for (auto& n : lista)
      if (n == nome) n = final;
  MarcarPronto(final);
  for (const auto& f : finais) {
    bool tem = false;
    for (const auto& n : lista) tem = tem || nutil::IguaisSemCaixa(n, f);
    if (!tem) lista.push_back(f);
    MarcarPronto(f);
    if (Completo(final)) MarcarCompleto(f);
    RegistrarGravado(contexto_.DirDestino + f);
  }
  RegistrarGravado(caminho);
}

void TExecucao::CompactarZip(TListaConjuntos& conjuntos) {
  sessao_.Interacao().Progresso(0, 100);
  contexto_.EmZip = true;
  struct TBaixarAoSair {
    std::atomic<bool>& f;
    ~TBaixarAoSair() { f = false; }
  } baixar{contexto_.EmZip};
  const std::string exclusoes = MascarasExclusao(sessao_.Job.MemoExclusao);
  // The first set's archive may have been started while gbak worked: it already holds the
  // database backups, the set's first items, and goes on with the rest of the set. Anything
  // else (another set first, other items) and it is given up and written as usual.
  std::shared_ptr<TZipEmCurso> emFluxo = TomarArquivoEmFluxo(conjuntos);

  for (size_t indice = 0; indice < conjuntos.size(); ++indice) {
    auto& conjunto = conjuntos[indice];
    const std::vector<std::string> nomes = conjunto.FileBackup;  // volumes added now are not archived again
    for (size_t v = 0; v < nomes.size(); ++v) {
      const std::string& nome = nomes[v];
      FBackupFileAtual = &conjunto;
      // The archive is written under a temporary name in its folder and its volumes are
      // renamed over the final names only once it is complete: an archive of the same name
      // from an earlier run stays until then.
      std::shared_ptr<TZipEmCurso> z;
      size_t pular = 0;  // items already in the archive
      if (indice == 0 && v == 0 && emFluxo) {
        z = std::move(emFluxo);
        z->nome = nome;  // begun under the name of the backups' archive
        pular = z->guardados.size();
        contexto_.Cancelado = false;
      } else {
        z = AbrirZip(NomeTemporario(contexto_.DirDestino + nome), contexto_.Senha);
      }
      const size_t falhasAntes = Falhas.size();
      const zipw::Result r = GravarItensZip(*z, conjunto, pular, nome, exclusoes);
      // Complete: every item went in whole and, for the first set, every database entry's
      // backup is among them.
      // An archive of nothing but the backups written with them: its line still ends.
      if (r.kept() && !z->linhaFinal && z->bytesGuardados > 0)
        nutil::TAndamento(sessao_.Interacao(), "Compactando " + nome, z->bytesGuardados)
            .Avancar(z->bytesGuardados);
      const bool completo = Falhas.size() == falhasAntes && (indice != 0 || !EntradaFalhou());
      ConcluirZip(*z, conjunto, nome, r, completo);
    }
  }
  FBackupFileAtual = nullptr;
}

}  // namespace velbrak
