// Helpers of the task and hibernation tests: a temporary folder, environment variables set for
// one test, running a program with its output collected, and the user's unit folder in a
// temporary XDG_CONFIG_HOME with the service manager out of reach.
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
#include "common/platform/plataforma.h"
#include "suporte/apoio.h"

namespace teste {

// Environment variables changed for the life of the object.
class Ambiente {
 public:
  Ambiente() = default;
  Ambiente(const Ambiente&) = delete;
  Ambiente& operator=(const Ambiente&) = delete;
  ~Ambiente() {
    for (auto it = antigos_.rbegin(); it != antigos_.rend(); ++it) {
      if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else ::unsetenv(it->first.c_str());
    }
  }
  void Definir(const std::string& nome, const std::optional<std::string>& valor) {
    const char* v = std::getenv(nome.c_str());
    antigos_.emplace_back(nome, v ? std::optional<std::string>(v) : std::nullopt);
    if (valor) ::setenv(nome.c_str(), valor->c_str(), 1);
    else ::unsetenv(nome.c_str());
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> antigos_;
};

inline bool Tem(const std::string& programa) { return !plataforma::LocalizarPrograma(programa).empty(); }

// The user's unit folder in a temporary XDG_CONFIG_HOME; the service manager cannot be reached
// (an empty runtime folder, no session bus), so nothing a test does reaches a real one.
class Usuario {
 public:
  Usuario() {
    std::filesystem::create_directories(temp / "runtime");
    amb.Definir("XDG_CONFIG_HOME", temp / "config");
    amb.Definir("XDG_RUNTIME_DIR", temp / "runtime");
    amb.Definir("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  }
  std::string Unidades() const { return temp / "config/systemd/user"; }
  PastaTemp temp;
  Ambiente amb;
};

// The systemctl calls of the code under test, recorded. The reload is the one part that cannot
// happen here; enabling and disabling do what systemctl does to the unit folder on its own
// (the real systemctl, offline), so the link of an enabled timer is real.
class Systemctl {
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
  Systemctl(const Systemctl&) = delete;
  Systemctl& operator=(const Systemctl&) = delete;
  std::vector<std::string> chamadas;
};

}  // namespace teste
