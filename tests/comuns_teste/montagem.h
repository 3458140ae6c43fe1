// A small file system over a folder of a test, for the full-disk and read-only cases.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/platform/SemCopia.h"

namespace teste {

// A tmpfs of the given size ("600k", "1m") over pasta, made first when missing; only root can
// mount it (Ok() tells). Unmounted at the end of the scope.
class Montagem : private plataforma::TSemCopia {
 public:
  Montagem(const std::string& pasta, const std::string& tamanho) : pasta_(pasta) {
    std::filesystem::create_directories(pasta);
    ok_ = ::geteuid() == 0 && ::mount("tmpfs", pasta.c_str(), "tmpfs", 0, ("size=" + tamanho).c_str()) == 0;
  }
  ~Montagem() {
    if (ok_) ::umount2(pasta_.c_str(), MNT_DETACH);
  }
  bool Ok() const { return ok_; }
  // Remounts it read-only; false when that fails.
  bool SomenteLeitura() {
    return ::mount(nullptr, pasta_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  std::string pasta_;
  bool ok_ = false;
};

}  // namespace teste
