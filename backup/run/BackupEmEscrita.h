// A database backup file while the copy of gbak's pipe writes it, and the readers that follow
// it: the archive's entry and the test restore read the file behind the copy, each at its own
// pace. The copy never waits for them, so gbak never waits on a full pipe however far behind the
// compressor or the restore fall; the page cache holds what they have not read yet, the disk
// what it no longer holds.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace velbrak {

class TBackupEmEscrita {
 public:
  // The first total bytes of the file are written (and flushed where a reader sees them).
  void Avancar(int64_t total);
  // No more bytes come. completo: the copy wrote every byte gbak sent; false when a write or a
  // read of the pipe failed (the readers then stop where they are).
  void Terminar(bool completo);

  // How a reader ended.
  enum class TFim {
    Completo,     // it read every byte of a copy that ended complete
    Incompleto,   // the copy failed, or the file could not be read
    Interrompido  // entregar answered false, or parar was raised
  };
  // Reads the file caminho as it grows and hands each block to entregar (false stops) until the
  // copy ended and every byte was handed over. parar, raised from any thread, stops the reading
  // at its next block; Despertar wakes a reader that waits for bytes.
  TFim Seguir(const std::string& caminho, const std::function<bool(const char*, size_t)>& entregar,
              const std::atomic<bool>& parar);
  void Despertar();

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int64_t total_ = 0;
  bool fim_ = false;
  bool completo_ = false;
};

}  // namespace velbrak
