// Uploads one file with the object-storage client and prints the seconds it took and the
// object's ETag. The keys come from a file ("ACCESS_KEY=...", "SECRET_KEY=..." lines, as
// tests/services/s3_server.py writes them), never from the command line.
//   s3bench KEYS_FILE ENDPOINT BUCKET KEY FILE PART_MIB
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "backup/delivery/ClienteS3.h"

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: s3bench KEYS_FILE ENDPOINT BUCKET KEY FILE PART_MIB\n");
    return 64;
  }
  velbrak::entrega::TConfiguracaoS3 c;
  std::ifstream chaves(argv[1]);
  for (std::string l; std::getline(chaves, l);) {
    if (l.rfind("ACCESS_KEY=", 0) == 0) c.Chave = l.substr(11);
    if (l.rfind("SECRET_KEY=", 0) == 0) c.Segredo = l.substr(11);
  }
  c.Endereco = argv[2];
  c.Bucket = argv[3];
  c.ParteMiB = static_cast<int>(std::strtol(argv[6], nullptr, 10));
  try {
    velbrak::entrega::TClienteS3 cliente(c);
    const auto inicio = std::chrono::steady_clock::now();
    const auto o = cliente.Enviar(argv[5], argv[4]);
    const std::chrono::duration<double> s = std::chrono::steady_clock::now() - inicio;
    std::printf("%.3f %s\n", s.count(), o.ETag.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "s3bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
