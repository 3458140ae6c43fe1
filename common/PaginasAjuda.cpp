/*
 * Finds a program's HTML help page by trying a fixed list of folders in order and taking the first
 * file that exists. LinhaAjudaHtml starts from the running program's own folder and falls back to
 * the installed path, which it prints without checking.
 */
#include "common/PaginasAjuda.h"

#include "build_settings.h"
#include "common/Caminhos.h"
#include "common/platform/plataforma.h"

namespace nutil {

std::vector<std::string> PastasAjuda(const std::string& pastaPrograma, const std::string& programa) {
  std::string p = pastaPrograma;
  // An empty pastaPrograma gets no slash, so the folders stay relative to the current one instead
  // of starting at the root.
  if (!p.empty() && p.back() != '/') p += '/';
  // "/usr/bin/../share/..." reads as "/usr/share/...", also in the lines shown to the user.
  const std::string instalada =
      plataforma::CaminhoNormalizado(p + "../share/" CORVANE_PACOTE "/ajuda/" + programa + "/");
  return {p, p + "ajuda/" + programa + "/", instalada};
}

std::string LocalizarPaginaAjuda(const std::string& pastaPrograma, const std::string& programa,
                                 const std::string& pagina) {
  for (const std::string& pasta : PastasAjuda(pastaPrograma, programa))
    if (plataforma::ArquivoExiste(pasta + pagina)) return pasta + pagina;
  return "";
}

std::string LinhaAjudaHtml(const std::string& programa, const std::string& inicial) {
  std::string pagina = LocalizarPaginaAjuda(ExtrairPasta(plataforma::CaminhoPrograma()), programa, inicial);
  if (pagina.empty()) pagina = "/usr/share/" CORVANE_PACOTE "/ajuda/" + programa + "/" + inicial;
  return "Ajuda completa (HTML, também na tecla F1 da janela): " + pagina + "\n";
}

}  // namespace nutil
