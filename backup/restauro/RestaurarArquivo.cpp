// An archive's entry restored by gbak straight from 7-Zip's output.
#include "backup/restauro/RestaurarArquivo.h"

namespace velbrak {

TResultadoRestauro RestaurarDoArquivo(const TLeitorArquivo& leitor, const std::string& entrada,
                                      nutil::TConfig& config, const TDestinoRestauro& destino,
                                      nutil::TInteracao* interacao, const std::function<bool()>& parar) {
  TRestauroFluxo restauro(config, destino, interacao);
  // The new name is checked before 7-Zip starts: an existing database is refused at once.
  if (plataforma::CaminhoExiste(destino.base.Banco) || plataforma::EhLigacao(destino.base.Banco))
    throw TErroRestauro("A base " + destino.base.Banco +
                        " já existe; a restauração nunca grava sobre um arquivo existente.");
  auto fluxo = leitor.AbrirEntrada(entrada);
  restauro.Iniciar(fluxo->Processo());
  auto julgar = [&](bool gbakBem) {
    try {
      fluxo->Concluir();
    } catch (const TErroArquivo&) {
      // 7-Zip ended by a pipe nobody read: gbak stopped reading first, and gbak's own failure
      // says why. When gbak ended well, the entry's CRC was never checked: the archive's
      // failure stands.
      if (!gbakBem && plataforma::SinalCanoFechado(fluxo->Processo().SinalTermino())) return;
      throw;
    }
  };
  auto pararTudo = [&] {
    if (!parar || !parar()) return false;
    fluxo->Encerrar();
    return true;
  };
  return restauro.Concluir(julgar, pararTudo);
}

TResultadoRestauro RestaurarDoArquivo(const TLeitorArquivo& leitor, const std::string& entrada,
                                      nutil::TConfig& config, const TDestinoRestauro& destino,
                                      nutil::TInteracao* interacao,
                                      const nutil::TCancelamento& cancelamento) {
  return RestaurarDoArquivo(leitor, entrada, config, destino, interacao,
                            [&cancelamento] { return cancelamento.Parada(); });
}

}  // namespace velbrak
