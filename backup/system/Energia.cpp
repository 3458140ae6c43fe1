/*
 * Asks logind whether the power state may change and requests the change only when the matching
 * flag allows it. Hibernar refreshes the shared flags through LerPermissoesEnergia and then
 * decides from them. The outside calls arrive as a TChamadasEnergia, which ChamadasLogind fills
 * with the busctl and systemctl ones.
 */
#include "backup/system/Energia.h"

#include "common/Processo.h"
#include "common/Texto.h"

namespace velbrak {

TPermissoesEnergia& PermissoesEnergia() {
  static TPermissoesEnergia permissoes;
  return permissoes;
}

std::optional<std::string> RespostaBusctl(const std::string& saida) {
  std::string t = nutil::Aparar(saida);
  // The minimum of 4 keeps the opening quote from also counting as the closing one. s "yes" has 7
  // characters, so substr(3, 3) gives yes.
  if (t.size() < 4 || t.compare(0, 3, "s \"") != 0 || t.back() != '"') return std::nullopt;
  std::string valor = t.substr(3, t.size() - 4);
  // A quote inside means the text is not one plain quoted string.
  if (valor.find('"') != std::string::npos) return std::nullopt;
  return valor;
}

TChamadasEnergia ChamadasLogind() {
  TChamadasEnergia c;
  c.Perguntar = [](const std::string& pergunta) -> std::optional<std::string> {
    std::string saida;
    int32_t codigo = nutil::ExecutarProcesso(
        "busctl",
        "--system --timeout=10 call org.freedesktop.login1 /org/freedesktop/login1 "
        "org.freedesktop.login1.Manager " +
            nutil::CitarArgumento(pergunta),
        [&](const std::string& linha, bool&) { nutil::AdicionarTexto(saida, linha, "\n", false); });
    if (codigo != 0) return std::nullopt;
    return RespostaBusctl(saida);
  };
  c.MudarEstado = [](bool suspender) {
    nutil::ExecutarProcesso("systemctl", suspender ? "suspend" : "hibernate", nullptr);
  };
  return c;
}

void LerPermissoesEnergia(const TChamadasEnergia& chamadas) {
  if (!chamadas.Perguntar) return;
  auto ler = [&](const char* pergunta, bool& flag) {
    if (auto r = chamadas.Perguntar(pergunta)) flag = *r == "yes";
  };
  ler("CanHibernate", PermissoesEnergia().HibernacaoPermitida);
  ler("CanSuspend", PermissoesEnergia().SuspensaoPermitida);
}

std::string Hibernar(bool suspender, const TChamadasEnergia& chamadas) {
  try {
    LerPermissoesEnergia(chamadas);
    const TPermissoesEnergia& p = PermissoesEnergia();
    // Without MudarEstado the flags are still refreshed, but the request is skipped, since calling
    // an empty std::function throws.
    if (!chamadas.MudarEstado) return {};
    if (!suspender && p.HibernacaoPermitida) chamadas.MudarEstado(false);
    else if (suspender && p.SuspensaoPermitida) chamadas.MudarEstado(true);
  } catch (const std::exception& e) {
    // The run goes on with its remaining steps; it shows the text.
    return e.what();
  }
  return {};
}

std::string Hibernar(bool suspender) { return Hibernar(suspender, ChamadasLogind()); }

}  // namespace velbrak
