/*
 * Keeps a map from file to size and modification time and answers whether a file still matches
 * what was recorded. The constructor loads the map from the record file, or from the caller's
 * string when there is no path. Each registration sets one entry and then goes through Gravar,
 * which prunes the map and writes all of it back. Local files are keyed by resolved path and
 * remote ones by address, and a leading "/" tells them apart. For a local file the query can also
 * fall back on its folder's retention list.
 */
#include "backup/retencao/Gravados.h"

#include <exception>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "backup/historico/Historico.h"
#include "backup/retencao/CampoDeLista.h"
#include "backup/retencao/Retencao.h"
#include "common/platform/plataforma.h"

namespace velbrak::retencao {

namespace {

constexpr const char* kCabecalho = "# velbrak-gravados 1";
// Addresses on servers are never looked at again by the record itself; the oldest go first
// once there are this many (names made by a date mask sort by their date).
constexpr size_t kMaximoRemotos = 10000;

// Decides in Gravar which entries are checked against the disk and which only count towards
// kMaximoRemotos.
bool Local(const std::string& chave) { return !chave.empty() && chave[0] == '/'; }

// The name the system gives a local file: its folder's links resolved, so two destination
// lines that reach one folder name the same file.
std::string Chave(const std::string& caminho) {
  return plataforma::CaminhoResolvido(caminho).value_or(plataforma::CaminhoNormalizado(caminho));
}

// The local file as it is now: a regular file (not a link) with its size and time.
std::optional<TMarca> MarcaLocal(const std::string& caminho) {
  const auto st = plataforma::EstadoEntrada(caminho, false);
  if (!st || st->tipo != plataforma::TTipoEntrada::Arquivo) return std::nullopt;
  return TMarca{st->tamanho, st->modificadoNs};
}

}  // namespace

// The header starts with "#" so that LerRegistro skips it. Only the key is escaped, as the two
// numbers cannot contain a tab or a line break.
std::string TextoRegistro(const std::map<std::string, TMarca>& gravados) {
  std::string t = std::string(kCabecalho) +
                  ": os arquivos que este trabalho gravou (caminho ou endereço, tamanho, data da "
                  "modificação). Um backup só substitui um arquivo que está aqui e não mudou.\n";
  for (const auto& [onde, m] : gravados)
    t += EscaparCampo(onde) + "\t" + std::to_string(m.Tamanho) + "\t" + std::to_string(m.Modificado) + "\n";
  return t;
}

std::map<std::string, TMarca> LerRegistro(const std::string& texto) {
  std::map<std::string, TMarca> r;
  size_t i = 0;
  while (i < texto.size()) {
    const size_t f = texto.find('\n', i);
    if (f == std::string::npos) break;  // a last line cut short is not read
    const std::string linha = texto.substr(i, f - i);
    i = f + 1;
    if (linha.empty() || linha[0] == '#') continue;
    const size_t a = linha.find('\t');
    // Without a first tab, b becomes npos too, and the next check drops the line. For "/b/a.zip",
    // 1024 and 77 parted by tabs, a is 8 and b is 13, so the size is the 4 characters from 9.
    const size_t b = a == std::string::npos ? a : linha.find('\t', a + 1);
    if (b == std::string::npos || linha.find('\t', b + 1) != std::string::npos) continue;
    const auto onde = DesescaparCampo(linha.substr(0, a));
    const auto tamanho = NumeroDoCampo(linha.substr(a + 1, b - a - 1));
    const auto modificado = NumeroDoCampo(linha.substr(b + 1));
    if (!onde || onde->empty() || !tamanho || !modificado) continue;
    // When a key occurs twice, the later line wins.
    TMarca& m = r[*onde];
    m.Tamanho = *tamanho;
    m.Modificado = *modificado;
  }
  return r;
}

std::string CaminhoRegistroGravados(const std::string& arquivoJob) {
  std::string c = historico::CaminhoHistorico(arquivoJob);
  const std::string ext = ".jsonl";
  // A history path ending in "x.jsonl" gives "x.gravados"; a path without that extension just gets
  // ".gravados" appended.
  if (c.size() > ext.size() && c.compare(c.size() - ext.size(), ext.size(), ext) == 0)
    c.erase(c.size() - ext.size());
  return c + ".gravados";
}

TRegistroGravados::TRegistroGravados(std::string arquivo, std::string trabalho, std::string* memoria)
    : arquivo_(std::move(arquivo)), trabalho_(std::move(trabalho)), memoria_(memoria) {
  try {
    // A record file that does not exist yet leaves the map empty, and memoria is ignored whenever
    // a path is given.
    if (!arquivo_.empty() && plataforma::ArquivoExiste(arquivo_))
      gravados_ = LerRegistro(plataforma::LerArquivoInteiro(arquivo_));
    else if (arquivo_.empty() && memoria_) gravados_ = LerRegistro(*memoria_);
  } catch (const std::exception&) {
    gravados_.clear();
  }
}

// The file's present state is read first, since both sources are compared with it; a missing file
// or a link is refused before either is consulted.
bool TRegistroGravados::DoTrabalho(const std::string& caminho) const {
  const auto agora = MarcaLocal(caminho);
  if (!agora) return false;
  if (auto it = gravados_.find(Chave(caminho)); it != gravados_.end() && it->second == *agora) return true;
  // The folder's retention list, where runs with retention on recorded what they left.
  if (trabalho_.empty()) return false;
  const size_t barra = caminho.find_last_of('/');
  if (barra == std::string::npos) return false;
  // The folder keeps its final "/", and the list is matched by bare name: "/b/a.zip" is looked up
  // as "a.zip" in the list of "/b/".
  const std::string pasta = caminho.substr(0, barra + 1), nome = caminho.substr(barra + 1);
  const std::string lista = CaminhoLista(pasta, trabalho_);
  if (!plataforma::ArquivoExiste(lista)) return false;
  try {
    for (const auto& e : LerLista(plataforma::LerArquivoInteiro(lista)))
      for (const auto& a : e.Arquivos)
        if (a.Nome == nome && a.Tamanho == agora->Tamanho && a.Modificado == agora->Modificado) return true;
  } catch (const std::exception&) {
    return false;
  }
  return false;
}

// The address is compared as given, without Chave, so it must be spelled exactly as it was passed
// to RegistrarRemoto.
bool TRegistroGravados::DoTrabalhoRemoto(const std::string& endereco, const TMarca& agora) const {
  const auto it = gravados_.find(endereco);
  return it != gravados_.end() && it->second == agora;
}

std::string TRegistroGravados::Registrar(const std::string& caminho) {
  const auto m = MarcaLocal(caminho);
  if (!m) return caminho + ": " + plataforma::TextoSistemaErro(plataforma::UltimoErro());
  // Replaces any earlier mark of the same file, so a rewritten archive matches by its new size and
  // time.
  gravados_[Chave(caminho)] = *m;
  return Gravar();
}

std::string TRegistroGravados::RegistrarRemoto(const std::string& endereco, const TMarca& marca) {
  gravados_[endereco] = marca;
  return Gravar();
}

// Pruning changes the map in memory before the save is tried, so it stands even if the save fails.
// Returns "" on success, otherwise the reason.
std::string TRegistroGravados::Gravar() {
  // A local file gone or changed since is not the job's any more: it is forgotten.
  size_t remotos = 0;
  for (auto it = gravados_.begin(); it != gravados_.end();) {
    if (Local(it->first)) {
      const auto agora = MarcaLocal(it->first);
      if (!agora || !(*agora == it->second)) {
        // erase already returns the next entry, so the ++it below must be skipped.
        it = gravados_.erase(it);
        continue;
      }
    } else {
      ++remotos;
    }
    ++it;
  }
  // Needs the full count from the first pass. Entries go in key order: with 10003 remote ones, the
  // three whose addresses sort first are dropped, and local ones are stepped over.
  for (auto it = gravados_.begin(); remotos > kMaximoRemotos && it != gravados_.end();) {
    if (Local(it->first)) {
      ++it;
      continue;
    }
    it = gravados_.erase(it);
    --remotos;
  }
  const std::string texto = TextoRegistro(gravados_);
  // Without a path the text goes to the caller's string, if there is one; with neither, the map
  // lives only as long as this object.
  if (arquivo_.empty()) {
    if (memoria_) *memoria_ = texto;
    return {};
  }
  try {
    const size_t barra = arquivo_.find_last_of('/');
    const std::string pasta = barra == std::string::npos ? std::string() : arquivo_.substr(0, barra);
    if (!pasta.empty() && !plataforma::PastaExiste(pasta)) {
      if (!plataforma::CriarCaminho(pasta))
        return pasta + ": " + plataforma::TextoSistemaErro(plataforma::UltimoErro());
      // Reached only for a folder created just now; one that already existed is left as it is.
      plataforma::DefinirSomenteDono(pasta);
    }
    plataforma::GravarArquivoAtomico(arquivo_, texto, true);
  } catch (const std::exception& e) {
    // A failed write is handed back as text, so the caller has to look at the returned string to
    // notice it.
    return e.what();
  }
  return {};
}

}  // namespace velbrak::retencao
