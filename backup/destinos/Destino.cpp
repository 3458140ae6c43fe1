/*
 * Narrows a run's sets to the archives written whole, and answers what a send-only destination
 * cannot do from its one stored reason.
 */
#include "backup/destinos/Destino.h"

#include <stdexcept>

namespace velbrak {

TListaConjuntos SoProntos(const TListaConjuntos& conjuntos, const TAmbienteEnvio& ambiente) {
  TListaConjuntos prontos = conjuntos;
  // Edits the copy; a set left without names stays in the list.
  for (auto& c : prontos)
    std::erase_if(c.FileBackup, [&ambiente](const std::string& n) { return !ambiente.Pronto(n); });
  return prontos;
}

std::vector<TArquivoNoDestino> TDestinoSoEnvio::Listar() { throw std::runtime_error(motivo_); }

std::optional<TArquivoNoDestino> TDestinoSoEnvio::Consultar(const std::string&) { return std::nullopt; }

bool TDestinoSoEnvio::Apagar(const std::string&, std::string& motivo) {
  motivo = motivo_;
  return false;
}

void TDestinoSoEnvio::Baixar(const std::string&, const std::string&) { throw std::runtime_error(motivo_); }

}  // namespace velbrak
