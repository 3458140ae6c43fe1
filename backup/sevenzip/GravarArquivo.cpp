/*
 * Writes a text file whole or leaves the old one alone: a missing folder is created first, then
 * the overwrite and read-only tests decide, and only after them is the text converted and replaced
 * atomically.
 */
#include "backup/sevenzip/GravarArquivo.h"

#include <stdexcept>
#include <system_error>

#include "common/Caminhos.h"
#include "common/platform/plataforma.h"

namespace velbrak {

bool ArquivoSomenteLeitura(const std::string& caminho) {
  if (!plataforma::CaminhoExiste(caminho)) return false;
  if (plataforma::SomenteLeitura(caminho)) return true;
  const auto st = plataforma::EstadoEntrada(caminho);
  if (!st) return false;
  // An administrator can write whatever the bits say, so they count apart from the access test:
  // 0444 & 0222 is 0, read-only; 0644 leaves 0200, writable.
  return (st->modo & 0222) == 0;  // no write permission for its owner, group or others
}

bool GravarArquivo(const std::string& Texto, const std::string& NomeArquivo, bool Sobrescrever,
                   std::optional<unsigned> Modo) {
  if (NomeArquivo.empty()) throw std::invalid_argument("GravarArquivo: nome do arquivo vazio");
  const std::string& nome = NomeArquivo;
  std::string pasta = nutil::ExtrairPasta(nome);
  if (!pasta.empty() && !plataforma::PastaExiste(pasta)) plataforma::CriarCaminho(pasta);

  if (!(Sobrescrever || !plataforma::CaminhoExiste(nome))) return false;
  if (ArquivoSomenteLeitura(nome)) return false;

  const std::string bytes = plataforma::Utf8ParaLocal(Texto);
  if (!Modo) {
    plataforma::GravarArquivoAtomico(nome, bytes, false);
  } else {
    plataforma::GravarArquivoAtomico(nome, bytes, true);
    // A failure here raises with the new content already in place.
    if (!plataforma::DefinirModo(nome, *Modo)) plataforma::LancarErroSistema(plataforma::UltimoErro(), nome);
  }
  return true;
}

}  // namespace velbrak
