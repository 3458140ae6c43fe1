// A ZIP archive of the run being written under its temporary name: the writer, the volumes it
// made so far and, for the first set's archive written while gbak works, the database backups
// it already holds.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "common/platform/plataforma.h"
#include "zip/zipw.h"

namespace velbrak {

// Removes the numbered volumes of the archive caminho from volume desde on, up to the first
// that is not there.
inline void ApagarVolumes(const std::string& caminho, unsigned desde) {
  for (unsigned k = desde; k < 100; ++k)
    if (!plataforma::ApagarArquivo(zipw::volumeName(caminho, k).string())) break;
}

struct TZipEmCurso {
  std::string temporario;
  std::string nome;  // the archive's name in its progress line
  std::vector<std::string> volumes;
  std::unique_ptr<zipw::Archive> zip;
  // Raised once: the writer reports progress again while its clean-up drains the blocks in
  // flight, from its destructor, where a second throw would end the program.
  bool interrompido = false;
  // Database backups (full paths) whose entries are in the archive, in the order written, and
  // their bytes: the archive's progress line counts them with the files added afterwards.
  std::vector<std::string> guardados;
  int64_t bytesGuardados = 0;
  // The progress line reached its end (the writer reported every byte).
  bool linhaFinal = false;
  // While gbak's output goes into an entry, the writer runs on the thread that copies it: the
  // entry's line is shown by the run itself, never from that thread.
  std::atomic<bool> semLinhas{false};

  // Removes the temporary archive and its volumes.
  void ApagarTemporarios() {
    plataforma::ApagarArquivo(temporario);
    for (const auto& v : volumes) plataforma::ApagarArquivo(v);
    ApagarVolumes(temporario, 1);
  }
  // Gives the archive up: nothing more is written and nothing of it stays.
  void Abandonar() {
    if (zip) zip->abandon();
    zip.reset();
    ApagarTemporarios();
  }
  // Once renamed, the temporary names are gone and removing them does nothing.
  ~TZipEmCurso() { Abandonar(); }
};

}  // namespace velbrak
