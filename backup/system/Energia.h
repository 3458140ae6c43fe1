// Hibernating (or suspending) the machine at the end of a run, through logind: the service
// manager of the system is asked whether the user may hibernate (CanHibernate, CanSuspend over
// D-Bus with busctl) and then asked to do it (systemctl hibernate / suspend). Nothing here
// reports a failure: when the machine cannot or may not hibernate, nothing happens.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace velbrak {

// The program-wide power flags, both false at program start; LerPermissoesEnergia refreshes
// them.
struct TPermissoesEnergia {
  bool HibernacaoPermitida = false;
  bool SuspensaoPermitida = false;
};
TPermissoesEnergia& PermissoesEnergia();

// The two calls into logind, replaceable so that no test ever hibernates the machine.
struct TChamadasEnergia {
  // One of logind's questions ("CanHibernate", "CanSuspend"): its answer ("yes", "no",
  // "challenge", "na"), or nullopt when logind could not be asked.
  std::function<std::optional<std::string>(const std::string& pergunta)> Perguntar;
  // Asks for the power state: true suspends, false hibernates. Its outcome is not used.
  std::function<void(bool suspender)> MudarEstado;
};
// The real calls: busctl call org.freedesktop.login1 ... Manager <pergunta>, and
// systemctl hibernate / systemctl suspend.
TChamadasEnergia ChamadasLogind();
// The text answer of a busctl call ("s \"yes\"" gives "yes"); nullopt for anything else.
std::optional<std::string> RespostaBusctl(const std::string& saida);

// Refreshes the power flags from logind's answers: "yes" allows; "no", "na" and "challenge" (it
// would need a password, which an unattended run cannot give) do not. A question that cannot be
// asked leaves its flag as it was.
void LerPermissoesEnergia(const TChamadasEnergia& chamadas);
// With false hibernates, with true suspends, when the flags (refreshed first) allow it. Never
// throws: the text of what failed comes back ("" when nothing failed), for the run to show.
std::string Hibernar(bool suspender, const TChamadasEnergia& chamadas);
std::string Hibernar(bool suspender);  // through logind

}  // namespace velbrak
