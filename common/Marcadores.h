// The program's settings. Its switches are marker files that a support technician creates or
// deletes by hand; answers are kept for 20 seconds so a switch can be asked inside loops. Each
// program makes one where it starts and passes it to what needs it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

namespace nutil {

struct TRespostaGuardada {
  bool Valor = false;
  uint32_t Tempo = 0;
};

class TConfig {
 public:
  TConfig();
  virtual ~TConfig() = default;

  virtual std::string DirPrograma();  // folder of the running program, with trailing "/"
  virtual std::string DirUsu();       // folder of the marker files, with trailing "/"
  virtual bool MarcadorTerminal();    // the terminal-server marker in the program folder
  // Whether marker nome exists in DirUsu; with desligar it is deleted when found.
  bool Ligado(const std::string& nome, bool desligar = false);

  // For tests: the program folder and the tick source can be replaced.
  void DefinirDirPrograma(const std::string& pasta) { dirPrograma_ = pasta; }
  void DefinirRelogio(std::function<uint32_t()> relogio) { relogio_ = std::move(relogio); }

 private:
  bool Consultar(const std::string& chave, const std::function<bool()>& ler);
  std::unordered_map<std::string, TRespostaGuardada> FCache;
  std::string dirPrograma_;
  std::function<uint32_t()> relogio_;
};

}  // namespace nutil
