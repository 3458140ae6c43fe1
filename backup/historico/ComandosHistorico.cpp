/*
 * Turns a job's stored history into console text and an exit code. Each command finds the history
 * file from the job's path, loads its newest records, and converts a std::exception thrown while
 * reading into a return code.
 */
#include "backup/historico/ComandosHistorico.h"

#include <ostream>

#include "backup/historico/Historico.h"
#include "backup/historico/Verificacao.h"

namespace velbrak::historico {

int ComandoEstado(const std::string& arquivoJob, std::ostream& saida, std::ostream& erro) {
  const std::string arquivo = CaminhoHistorico(arquivoJob);
  try {
    const auto registros = UltimosRegistros(arquivo, kLinhasEstado);
    saida << "Histórico: " << arquivo << "\n" << TabelaEstado(registros);
    return 0;
  } catch (const std::exception& e) {
    erro << "velbrak: histórico não lido: " << e.what() << "\n";
    return 1;
  }
}

int ComandoVerificarUltimo(const std::string& arquivoJob, int64_t idadeMaxima, std::ostream& saida) {
  const std::string arquivo = CaminhoHistorico(arquivoJob);
  try {
    // Up to 100 records go to the check, ten times what the table shows.
    auto v = VerificarUltimo(UltimosRegistros(arquivo, kLinhasEstado * 10), AgoraUtc(), idadeMaxima);
    if (v.Estado == TEstadoMonitor::Unknown) v.Linha += " em " + arquivo;
    saida << v.Linha << "\n";
    return static_cast<int>(v.Estado);
  } catch (const std::exception& e) {
    // The failure goes to saida too, so the caller still gets its status line there.
    saida << "UNKNOWN - histórico não lido: " << e.what() << "\n";
    return static_cast<int>(TEstadoMonitor::Unknown);
  }
}

}  // namespace velbrak::historico
