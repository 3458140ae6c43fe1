// Helpers of the task and hibernation tests, beside tests/suporte/apoio.h: running a program
// with its output collected, and the user's unit folder in a temporary XDG_CONFIG_HOME with the
// service manager out of reach.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "backup/system/TarefaDiaria.h"
#include "backup/system/UnidadeSystemd.h"
#include "common/platform/SemCopia.h"
#include "common/platform/plataforma.h"
#include "suporte/apoio.h"

namespace teste {

inline bool Tem(const std::string& programa) { return !plataforma::LocalizarPrograma(programa).empty(); }

// The user's unit folder in a temporary XDG_CONFIG_HOME; the service manager cannot be reached
// (an empty runtime folder, no session bus), so nothing a test does reaches a real one. The
// tasks are user units also when the tests run as root.
class Usuario : private plataforma::TSemCopia {
 public:
  Usuario() {
    std::filesystem::create_directories(temp / "runtime");
    amb.Definir("XDG_CONFIG_HOME", temp / "config");
    amb.Definir("XDG_RUNTIME_DIR", temp / "runtime");
    amb.Definir("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    velbrak::DefinirEscopoUnidades(velbrak::TEscopoUnidades{false, Unidades()});
  }
  ~Usuario() { velbrak::DefinirEscopoUnidades(std::nullopt); }
  std::string Unidades() const { return temp / "config/systemd/user"; }
  PastaTemp temp;
  Ambiente amb;
};

// The systemctl calls of the code under test, recorded. The reload is the one part that cannot
// happen here; enabling and disabling do what systemctl does to the unit folder on its own
// (the real systemctl, offline), so the link of an enabled timer is real.
class Systemctl : private plataforma::TSemCopia {
 public:
  Systemctl() {
    velbrak::DefinirExecutorSystemctl([this](const std::vector<std::string>& args) {
      std::string linha;
      for (const auto& a : args) linha += (linha.empty() ? "" : " ") + a;
      chamadas.push_back(linha);
      if (args.size() == 4 && args[0] == "--user" && (args[1] == "enable" || args[1] == "disable") &&
          args[2] == "--now") {
        Ambiente offline;
        offline.Definir("SYSTEMD_OFFLINE", "1");
        Saida s = Rodar("systemctl", {"--user", args[1], args[3]});
        return velbrak::TRespostaSystemctl{s.codigo, s.texto + s.erro};
      }
      return velbrak::TRespostaSystemctl{0, ""};
    });
  }
  ~Systemctl() { velbrak::DefinirExecutorSystemctl({}); }
  std::vector<std::string> chamadas;
};

}  // namespace teste
