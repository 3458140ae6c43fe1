// Restores one entry of an archive into a new database, as the restore command will: the
// archive reader streams it through 7-Zip into gbak. Prints the peak memory of this process and
// of each child (their high-water marks, sampled while they run), in KiB:
//   memoria proprio=N 7zz=N gbak=N
// usage: restaurar_bench ARCHIVE ENTRY NEW_DATABASE
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "backup/restauro/RestaurarArquivo.h"
#include "common/platform/plataforma.h"

namespace {

// VmHWM of a process in KiB; -1 when it is gone.
long PicoDe(const std::string& pid) {
  std::ifstream f("/proc/" + pid + "/status");
  std::string l;
  while (std::getline(f, l))
    if (l.rfind("VmHWM:", 0) == 0) return std::strtol(l.c_str() + 6, nullptr, 10);
  return -1;
}

// The children of this process by name, with the highest mark seen for each.
void AmostrarFilhos(std::map<std::string, long>& picos) {
  const std::string eu = std::to_string(::getpid());
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid = e.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream s("/proc/" + pid + "/stat");
    std::string stat;
    std::getline(s, stat);
    const auto fim = stat.rfind(')');
    if (fim == std::string::npos) continue;
    const std::string nome = stat.substr(stat.find('(') + 1, fim - stat.find('(') - 1);
    // After the name: the state, then the parent's id.
    const char* resto = stat.c_str() + fim + 1;
    while (*resto == ' ') ++resto;
    if (*resto == '\0') continue;
    char* depois = nullptr;
    const long pai = std::strtol(resto + 1, &depois, 10);
    if (depois == resto + 1 || std::to_string(pai) != eu) continue;
    const long pico = PicoDe(pid);
    if (pico > picos[nome]) picos[nome] = pico;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s ARCHIVE ENTRY NEW_DATABASE\n", argv[0]);
    return 64;
  }
  plataforma::PrepararLocale();
  std::map<std::string, long> picos;
  std::atomic<bool> fim{false};
  std::thread amostras([&] {
    while (!fim) {
      AmostrarFilhos(picos);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  int codigo = 0;
  try {
    nutil::TConfig config;
    velbrak::TDestinoRestauro d;
    d.base.Servidor.clear();
    d.base.Porta.clear();
    d.base.Banco = argv[3];
    d.base.Usuario = "SYSDBA";
    d.contar = false;  // gbak -c alone counts nothing either
    velbrak::RestaurarDoArquivo(velbrak::TLeitorArquivo(argv[1]), argv[2], config, d);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    codigo = 1;
  }
  fim = true;
  amostras.join();
  std::printf("memoria proprio=%ld 7zz=%ld gbak=%ld\n", PicoDe("self"), picos["7zz"], picos["gbak"]);
  return codigo;
}
