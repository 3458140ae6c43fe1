/*
 * Answers two console commands from a job's history: a table of its last runs for a person, and
 * one status line with an exit code for a monitor. Both derive the history's path from the job
 * file. The check prints its failures on saida too, as UNKNOWN, because a monitoring system reads
 * a plugin's line from standard output.
 */
#include "backup/historico/ComandosHistorico.h"

#include <ostream>

#include "backup/historico/Historico.h"
#include "backup/historico/Verificacao.h"
#include "common/platform/plataforma.h"

namespace velbrak::historico {

int ComandoEstado(const std::string& arquivoJob, std::ostream& saida, std::ostream& erro) {
  const std::string arquivo = CaminhoHistorico(arquivoJob);
  try {
    // Read before the first print, so a history that cannot be read leaves saida empty.
    const auto registros = UltimosRegistros(arquivo, kLinhasEstado);
    saida << "Histórico: " << arquivo << "\n" << TabelaEstado(registros);
    return 0;
  } catch (const std::exception& e) {
    erro << "velbrak: histórico não lido: " << e.what() << "\n";
    return 1;
  }
}

int ComandoVerificarUltimo(const std::string& arquivoJob, int64_t idadeMaxima, std::ostream& saida) {
  std::string arquivo;
  try {
    arquivo = CaminhoHistorico(arquivoJob);
    // A FIFO, a device or a folder under the history's name is never opened.
    const auto e = plataforma::EstadoEntrada(arquivo, true);
    if (e && e->tipo != plataforma::TTipoEntrada::Falta && e->tipo != plataforma::TTipoEntrada::Arquivo) {
      saida << "UNKNOWN - o histórico " << Limpo(arquivo) << " não é um arquivo comum ("
            << (e->tipo == plataforma::TTipoEntrada::Pasta ? "é uma pasta"
                                                           : "é um FIFO, dispositivo ou socket")
            << ")\n";
      return static_cast<int>(TEstadoMonitor::Unknown);
    }
    TSituacao situacao;
    situacao.EmCurso = plataforma::TravaOcupada(CaminhoEmCurso(arquivo));
    // The marker counts only as a regular file; its nanoseconds become seconds,
    // 1700000000500000000 giving 1700000000.
    if (const auto m = plataforma::EstadoEntrada(CaminhoNaoGravado(arquivo), false);
        m && m->tipo == plataforma::TTipoEntrada::Arquivo)
      situacao.NaoGravado = m->modificadoNs / 1000000000;
    // Looks back over up to 100 records (10 * 10), plus the start and damaged lines met among
    // them.
    auto v = VerificarUltimo(UltimasLinhas(arquivo, kLinhasEstado * 10), AgoraUtc(), idadeMaxima, situacao);
    // After " | " a plugin's line holds performance data, so the path is added only where there is
    // none.
    if (v.Estado == TEstadoMonitor::Unknown && v.Linha.find(" | ") == std::string::npos)
      v.Linha += " em " + Limpo(arquivo);
    saida << v.Linha << "\n";
    return static_cast<int>(v.Estado);
  } catch (const std::exception& e) {
    saida << "UNKNOWN - histórico não lido: " << Limpo(e.what()) << "\n";
    return static_cast<int>(TEstadoMonitor::Unknown);
  } catch (...) {
    saida << "UNKNOWN - histórico não lido\n";
    return static_cast<int>(TEstadoMonitor::Unknown);
  }
}

std::string LinhaUsoDaVerificacao(const std::string& mensagem) {
  return "UNKNOWN - linha de comando inválida: " + Limpo(mensagem) + " (velbrak --help)\n";
}

}  // namespace velbrak::historico
