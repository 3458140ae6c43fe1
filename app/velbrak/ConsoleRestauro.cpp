#include "app/velbrak/ConsoleRestauro.h"

#include <ostream>

#include "backup/recuperacao/Recuperacao.h"
#include "backup/run/Interrupcao.h"
#include "common/SaidaPrograma.h"

namespace velbrak {

int ListarArquivosConsole(TSessaoBackup& sessao, bool json, std::ostream& saida, std::ostream& erro) {
  recuperacao::TAcervo acervo(sessao);
  try {
    acervo.Ler();
  } catch (const std::exception& e) {
    erro << "velbrak: os arquivos do trabalho não puderam ser listados: " << e.what() << "\n";
    return nutil::kSaidaFalha;
  }
  saida << (json ? recuperacao::JsonAcervo(acervo) : recuperacao::TextoAcervo(acervo));
  return acervo.Inacessiveis().empty() ? nutil::kSaidaOk : nutil::kSaidaComFalhas;
}

int RestaurarConsole(TSessaoBackup& sessao, const TOpcoesRestauroConsole& opcoes, std::ostream& saida,
                     std::ostream& erro) {
  // A signal ends gbak and 7-Zip and is then answered here, once everything is back in place.
  nutil::TCancelamento cancelamento;
  TGuardaInterrupcao guarda(cancelamento);
  recuperacao::TAcervo acervo(sessao);
  recuperacao::TPedidoRestauro pedido{opcoes.Arquivo, opcoes.Base, opcoes.Para, opcoes.Extrair,
                                      opcoes.Substituir};
  try {
    const auto r =
        recuperacao::Restaurar(sessao, acervo, pedido, [&cancelamento] { return cancelamento.Parada(); });
    saida << r.Texto();
    return r.Mantidos.empty() ? nutil::kSaidaOk : nutil::kSaidaComFalhas;
  } catch (const std::exception& e) {
    if (const int s = cancelamento.Motivo(); s > 0) {
      MarcarSinalInformado();
      erro << "velbrak: interrompido pelo sinal " << s << ": " << e.what() << "\n";
    } else {
      erro << "velbrak: " << e.what() << "\n";
    }
    return nutil::kSaidaFalha;
  }
}

}  // namespace velbrak
