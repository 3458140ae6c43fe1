// The ZIP archiver: one archive per backup set, with the built-in writer.
#include "backup/run/ArquivadorZip.h"

#include <optional>
#include <utility>
#include <vector>

#include "common/Andamento.h"
#include "common/ArvoreArquivos.h"
#include "common/Caminhos.h"
#include "common/Processo.h"
#include "common/Texto.h"
#include "common/platform/plataforma.h"

namespace velbrak {

namespace {

// Raised from the progress callback when a signal asks the run to stop.
struct TInterrompido {};

// The exclusion memo as the file walk takes it: the masks separated by ";".
std::string MascarasExclusao(const std::string& memo) {
  const std::string e = nutil::SubstituirTodos(nutil::SubstituirTodos(memo, "\r\n", ";"), "\n", ";");
  return nutil::SubstituirTodos(e, "\r", ";");
}

// The password's bytes as the cipher is keyed with them (see TOpcoesZip::Cifra).
std::string BytesDaSenha(zipw::Encryption cifra, const std::string& senha) {
  return cifra == zipw::Encryption::Traditional ? plataforma::Utf8ParaWin1252(senha) : senha;
}

// The archive's own name for the progress line: the temporary name less its dot and ".parcial".
std::string NomeNaLinha(const std::string& temporario) {
  std::string nome = nutil::ExtrairNome(temporario);
  if (!nome.empty() && nome[0] == '.') nome.erase(0, 1);
  return nutil::SubstituirTodos(nome, ".parcial", "");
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

// Whether the set's list of names holds nome (letter case ignored).
bool TemNome(const std::vector<std::string>& lista, const std::string& nome) {
  for (const auto& n : lista)
    if (nutil::IguaisSemCaixa(n, nome)) return true;
  return false;
}

}  // namespace

TArquivadorZip::TArquivadorZip(TOpcoesZip opcoes, TEstadoZip estado)
    : o_(std::move(opcoes)), e_(std::move(estado)) {}

void TArquivadorZip::Falhar(const std::string& nome, const std::string& mensagem) {
  e_.Falhas.push_back({TPasso::Compactar, nome, mensagem, -1});
}

std::shared_ptr<TZipEmCurso> TArquivadorZip::Abrir(const std::string& temporario) {
  auto z = std::make_shared<TZipEmCurso>();
  z->temporario = temporario;
  z->ApagarTemporarios();  // left by a run that was killed
  zipw::Options opcoes;
  opcoes.splitThreshold = o_.LimiteVolume;
  opcoes.fileMode = o_.ModoArquivo;
  // The cancel button abandons this archive; the next one starts afresh.
  e_.Cancelamento.RetomarArquivo();
  opcoes.cancelled = [&c = e_.Cancelamento] { return c.ArquivoAbandonado(); };
  z->zip = std::make_unique<zipw::Archive>(opcoes);
  TZipEmCurso* zp = z.get();
  z->nome = NomeNaLinha(temporario);
  // The callbacks outlive this archiver (the gbak step's archive goes on in the archiving
  // step's): they hold the run's own parts, never the archiver.
  nutil::TInteracao& io = e_.Interacao;
  z->zip->onProgress = [&io, zp, &c = e_.Cancelamento](int pct) {
    // While gbak's output goes into an entry the bar shows gbak at work.
    if (!zp->semLinhas) {
      io.Progresso(pct, 100);
      io.ProcessarMensagens();
    }
    if (!zp->interrompido && c.Parada()) {
      zp->interrompido = true;
      throw TInterrompido{};
    }
  };
  // The line: the bytes of the files read of their total, and the rate, from the first report.
  auto andamento = std::make_shared<std::optional<nutil::TAndamento>>();
  // The database backups written into the archive while gbak worked count as done.
  z->zip->onBytes = [&io, zp, andamento](std::uint64_t feito, std::uint64_t total) {
    if (zp->semLinhas || total == 0) return;  // gbak's output going in: its own line says it
    const int64_t antes = zp->bytesGuardados;
    if (!*andamento || feito == 0)
      andamento->emplace(io, "Compactando " + zp->nome, antes + static_cast<int64_t>(total));
    (*andamento)->Avancar(antes + static_cast<int64_t>(feito));
    zp->linhaFinal = feito >= total;
  };
  z->zip->onEntry = [&io, zp](const std::string& nomeGuardado) {
    if (!zp->semLinhas) io.Detalhe("Arquivo: " + nomeGuardado);
  };
  z->zip->onNewVolume = [zp](const auto& v) { zp->volumes.push_back(v.string()); };
  if (!o_.Senha.empty()) z->zip->setEncryption(o_.Cifra, BytesDaSenha(o_.Cifra, o_.Senha));
  return z;
}

std::shared_ptr<TZipEmCurso> TArquivadorZip::TomarArquivoEmFluxo(const TListaConjuntos& conjuntos) {
  std::shared_ptr<TZipEmCurso> emFluxo = std::move(o_.EmFluxo);
  o_.EmFluxo.reset();
  if (!emFluxo || !ServeAoPrimeiroConjunto(*emFluxo, conjuntos)) return nullptr;
  // What a killed run left under this archive's own temporary name goes; something that
  // cannot go (a folder in the way) makes this archive go the usual way, which then says what
  // is wrong.
  const std::string temporario = NomeTemporario(e_.DirDestino + conjuntos[0].FileBackup[0]);
  TZipEmCurso{temporario}.ApagarTemporarios();
  const auto estado = plataforma::EstadoEntrada(temporario, false);
  if (!estado || estado->tipo != plataforma::TTipoEntrada::Falta) return nullptr;
  return emFluxo;
}

zipw::Result TArquivadorZip::GravarItens(TZipEmCurso& z, const TBackupFile& conjunto, size_t pular,
                                         const std::string& nome) {
  zipw::Archive& zip = *z.zip;
  const std::string exclusoes = MascarasExclusao(o_.Exclusoes);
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
        Falhar(nome, "CompactarZip: " + nome + " Dir: " + item.Dir + " " + rb.message);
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
    e_.VerificarInterrupcao();
  } catch (...) {
    // The half-written archive goes; the error goes on to stop the run.
    z.Abandonar();
    throw;
  }
  return r;
}

void TArquivadorZip::Concluir(TZipEmCurso& z, TBackupFile& conjunto, const std::string& nome,
                              const zipw::Result& r, bool completo) {
  if (!r.ok()) Falhar(nome, "CompactarZip: " + nome + " " + r.message);
  if (r.grade == zipw::Grade::ArchiveLost || e_.Cancelamento.Parada() ||
      !plataforma::CaminhoExiste(z.temporario)) {
    // A broken archive never takes the final name; the earlier archive stays.
    z.ApagarTemporarios();
    e_.VerificarInterrupcao();
    return;
  }
  // An archive of that name (or one of its volumes) that the job did not write, or an earlier
  // one of the job's while this one is not complete, stays: this archive takes the next free
  // name.
  std::string motivo;
  const std::string final = e_.NomeFinal(nome, completo && r.ok(), motivo);
  if (final.empty()) {
    z.ApagarTemporarios();
    Falhar(nome, "CompactarZip: " + nome + " " + motivo);
    return;
  }
  const std::string caminho = e_.DirDestino + final;
  std::vector<std::string> finais;
  const std::string erro = DarNomeFinal(z.temporario, caminho, z.volumes.size(), finais);
  if (!erro.empty()) {
    // Renames in one folder fail only when something odd is in the way (a folder under a
    // volume's name): the volumes already moved are this archive's and go with it.
    z.ApagarTemporarios();
    for (const auto& f : finais) plataforma::ApagarArquivo(e_.DirDestino + f);
    Falhar(nome, "CompactarZip: " + nome + " " + erro);
    return;
  }
  // Volumes of an earlier, larger archive of the same name would not belong to this one (they
  // are the job's own: NomeFinal let no other file under this name be replaced).
  ApagarVolumes(caminho, static_cast<unsigned>(finais.size()) + 1);
  auto& lista = conjunto.FileBackup;
  if (final != nome)
    for (auto& n : lista)
      if (n == nome) n = final;
  for (const auto& f : finais) {
    if (!TemNome(lista, f)) lista.push_back(f);
    e_.Pronto(f, final);
  }
  e_.Pronto(final, final);
}

void TArquivadorZip::Compactar(TListaConjuntos& conjuntos) {
  e_.Interacao.Progresso(0, 100);
  const nutil::TCancelamento::TArquivoEmCurso emCurso(e_.Cancelamento);
  // The first set's archive may have been started while gbak worked: it already holds the
  // database backups, the set's first items, and goes on with the rest of the set. Anything
  // else (another set first, other items) and it is given up and written as usual.
  std::shared_ptr<TZipEmCurso> emFluxo = TomarArquivoEmFluxo(conjuntos);

  for (size_t indice = 0; indice < conjuntos.size(); ++indice) {
    auto& conjunto = conjuntos[indice];
    const std::vector<std::string> nomes = conjunto.FileBackup;  // volumes added now are not archived again
    for (size_t v = 0; v < nomes.size(); ++v) {
      const std::string& nome = nomes[v];
      // The archive is written under a temporary name in its folder and its volumes are
      // renamed over the final names only once it is complete: an archive of the same name
      // from an earlier run stays until then.
      std::shared_ptr<TZipEmCurso> z;
      size_t pular = 0;  // items already in the archive
      if (indice == 0 && v == 0 && emFluxo) {
        z = std::move(emFluxo);
        z->nome = nome;  // begun under the name of the backups' archive
        pular = z->guardados.size();
        e_.Cancelamento.RetomarArquivo();
      } else {
        z = Abrir(NomeTemporario(e_.DirDestino + nome));
      }
      const size_t falhasAntes = e_.Falhas.size();
      const zipw::Result r = GravarItens(*z, conjunto, pular, nome);
      // An archive of nothing but the backups written with them: its line still ends.
      if (r.kept() && !z->linhaFinal && z->bytesGuardados > 0)
        nutil::TAndamento(e_.Interacao, "Compactando " + nome, z->bytesGuardados).Avancar(z->bytesGuardados);
      // Complete: every item went in whole and, for the first set, every database entry's
      // backup is among them.
      const bool completo = e_.Falhas.size() == falhasAntes && (indice != 0 || !e_.EntradaFalhou);
      Concluir(*z, conjunto, nome, r, completo);
    }
  }
}

}  // namespace velbrak
