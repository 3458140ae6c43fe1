// Backup sets: one archive to produce, with its sources and the names of its files.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace velbrak {

// One source of a backup set, made from one source line.
struct TBackupItem {
  std::string Dir;       // the folder part of the line, without its trailing "/" (the root keeps it)
  std::string FileName;  // the line itself: folder part + name part (a file, a mask, or empty)
};

// One backup set: one archive.
struct TBackupFile {
  std::vector<TBackupItem> BackupItems;
  std::vector<std::string> FileBackup;  // archive file names without folder; volumes are appended
  std::string Prefix;                   // the "_" line that closed the set, "" for the last set
};

using TListaConjuntos = std::vector<TBackupFile>;

// The n-th name an archive (or one of its volumes) may take where its own name is held by a
// file it may not replace: the name itself for n 1, then NAME-2.ext, NAME-3.ext, ...
// ("2109081530.z01" -> "2109081530-2.z01").
inline std::string NomeNumerado(const std::string& nome, unsigned n) {
  if (n <= 1) return nome;
  const size_t barra = nome.find_last_of('/');
  const size_t ponto = nome.find_last_of('.');
  const size_t fim =
      ponto == std::string::npos || (barra != std::string::npos && ponto < barra) ? nome.size() : ponto;
  return nome.substr(0, fim) + "-" + std::to_string(n) + nome.substr(fim);
}

// The name an archive (or a copy) is written under until it is complete, by either archiver: in
// the same folder, a leading "." and ".parcial" before the extension ("/d/x.zip" ->
// "/d/.x.parcial.zip").
inline std::string NomeTemporario(const std::string& caminhoFinal) {
  const size_t barra = caminhoFinal.find_last_of('/');
  const size_t inicio = barra == std::string::npos ? 0 : barra + 1;
  const std::string nome = caminhoFinal.substr(inicio);
  const size_t ponto = nome.find_last_of('.');
  const size_t fim = ponto == std::string::npos ? nome.size() : ponto;
  return caminhoFinal.substr(0, inicio) + "." + nome.substr(0, fim) + ".parcial" + nome.substr(fim);
}

}  // namespace velbrak
