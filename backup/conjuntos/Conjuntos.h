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

}  // namespace velbrak
