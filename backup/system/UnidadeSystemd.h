// What a systemd unit file needs from the text we put into it: unit names escaped as
// systemd-escape escapes them, command-line words quoted by the unit-file rules, and the folder
// that holds the user's own units.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velbrak {

// The longest unit name systemd accepts (its suffix included).
inline constexpr size_t kTamanhoMaximoUnidade = 255;

// systemd-escape's rules for a unit name: "/" becomes "-"; ASCII letters, digits, ":", "_" and
// "." stay; every other byte (blanks, "-", "\", accented letters byte by byte, ...) becomes
// "\xNN" in lower-case hexadecimal; a leading "." is escaped as well.
std::string EscaparNomeSystemd(std::string_view nome);
// The reverse: "\xNN" gives the byte back, "-" gives "/". nullopt when an escape is broken.
std::optional<std::string> DesescaparNomeSystemd(std::string_view nome);

// One argument of ExecStart= in double quotes: "\" and the double quote take a backslash,
// control characters become "\xNN", "%" is doubled (specifiers) and "$" is doubled (variables).
std::string CitarArgumentoSystemd(std::string_view argumento);
// The executable of ExecStart= in double quotes, "%" doubled. systemd does not expand
// variables there, so "$" stays single.
std::string CitarProgramaSystemd(std::string_view programa);
// Why systemd would refuse programa as the executable of ExecStart=, or "" when it takes it:
// it must be an absolute path without a double quote, an apostrophe, a backslash or a control
// character (systemd refuses such a unit whatever the quoting).
std::string ProblemaProgramaSystemd(std::string_view programa);
// A value that systemd takes as it stands (a path setting such as WorkingDirectory=, or
// Description=): "%" doubled, control characters replaced by blanks.
std::string ValorSystemd(std::string_view valor);

// The user's unit folder: XDG_CONFIG_HOME (or ~/.config when it is unset, empty or relative)
// followed by "/systemd/user".
std::string PastaUnidadesUsuario();

// Where the daily tasks' units live and which manager runs them. root, on a machine where no
// user session exists (every server), has system units (/etc/systemd/system; systemctl
// without --user; the run as root); any other user has its own user units, which run while
// the user's manager runs (a login, or "loginctl enable-linger USER").
struct TEscopoUnidades {
  bool Sistema = false;
  std::string Pasta;  // the unit folder
};
TEscopoUnidades EscopoUnidades();
// Fixes the scope (tests: a folder of their own); nullopt restores the rule above.
void DefinirEscopoUnidades(std::optional<TEscopoUnidades> escopo);

// The site's unit for a failed run: a template "velbrak-falha@.service" in the tasks' unit
// folder or, for user units, a folder of the system's user units (/etc/systemd/user,
// /usr/local/lib/systemd/user, /usr/lib/systemd/user), for system units one of the system's
// (/usr/local/lib/systemd/system, /usr/lib/systemd/system). When one is installed, the daily service names
// its instance "velbrak-falha@%n.service" in OnFailure= (the instance is the failed service's name); when
// none is, nothing, so that no unit names one that does not exist.
inline constexpr const char* kModeloFalha = "velbrak-falha@.service";
std::string UnidadeDeFalha();

}  // namespace velbrak
