// The job file: the job record written into and read from its INI sections. Section
// "nfrmBackup" holds the window's values, one section "fb_0", "fb_1", ... per database entry.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "backup/job/IniMemoria.h"
#include "backup/job/Job.h"

namespace velbrak {

// An empty file name means the program's own path with the extension ".ini".
std::string NomeArquivoOuPadrao(const std::string& arquivo);

// A path that cannot be read or written as a job file; the message names it.
class TErroArquivoJob : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Job files are small texts; anything larger is not one.
inline constexpr size_t kTamanhoMaximoJob = size_t{1024} * 1024;

enum class TEstadoArquivoJob {
  Falta,  // nothing at that path
  Vazio,  // a file holding nothing but blanks (a new job may be written into it)
  Job     // a job file: text, with the section "nfrmBackup"
};
// What lies at the path (a symbolic link is followed). Throws TErroArquivoJob for anything that
// is not a job file: a folder, a FIFO, a device, a file over kTamanhoMaximoJob, binary data, a
// text without the section "nfrmBackup", or a file that cannot be read.
TEstadoArquivoJob ConferirArquivoJob(const std::string& arquivo);
// The same, for a job that must exist (a run, a schedule, a listing): a missing or blank file
// throws as well.
void ExigirArquivoJob(const std::string& arquivo);

// One value in the form the file keeps for its kind, and back. Text: line breaks become
// "{#13#10}"; flag: "1"/"0"; integer: decimal; password: the stored form of Criptografar.
std::string CodificarValor(TTipoCampo tipo, const std::string& valor);
std::string DecodificarValor(TTipoCampo tipo, const std::string& armazenado);

// Every field of the record into the section (existing keys keep their place, new ones go to
// the end of the section, a new section to the end of the file).
void GravarControles(const TJob& job, TIniMemoria& ini);
void GravarControles(const TEntradaBase& base, std::string_view secao, TIniMemoria& ini);
// Nothing when the section is missing; otherwise every field with a key gets its value back
// (a flag or integer that is no integer, and a field without a key, keep their value).
void LerControles(TJob& job, const TIniMemoria& ini);
void LerControles(TEntradaBase& base, std::string_view secao, const TIniMemoria& ini);
// The entry from the section at that place in the file (two sections of one name are two entries).
void LerControles(TEntradaBase& base, size_t indiceSecao, const TIniMemoria& ini);

// The same on a file: read it, change the section, write it back. Throws the file layer's
// std::system_error when the file cannot be read or written, TErroArquivoJob when it is not a
// job file (it is then left as it is).
void GravarControles(const TJob& job, const std::string& arquivo);
void LerControles(TJob& job, const std::string& arquivo);

// Whether the job holds a secret (a non-empty password); such job files are created readable
// by their owner only.
bool GuardaSegredo(const TJob& job);

// Stores the whole job: section "nfrmBackup", every "fb_" section replaced by the entries in
// list order (fb_0, fb_1, ...), the old key "MemoFirebird" removed. The file is written once,
// atomically, so a failed save leaves the old file as it was. Entries come out masked.
// Throws std::system_error when the file cannot be written (or an existing one read);
// TErroArquivoJob, writing nothing, when the path holds something that is not a job file or a
// password cannot be kept in the file's code page (Windows-1252).
void SalvarArquivo(TJob& job, const std::string& arquivo);
// Restores the whole job. A missing or blank file reads as empty: one default entry is added.
// Throws TErroArquivoJob for a path that is not a job file. Entries come from the "fb_" sections in file
// order, then from the lines of the old key "MemoFirebird"; the first of them replaces the entries the job
// had. Every "fb_" section is an entry, also when two of them have the same name. Entries are masked. Answers
// whether entries were converted from the old key.
bool CarregarArquivo(TJob& job, const std::string& arquivo);

// One line of the old database list ("srv/3050:C:\path -user U -pas P", every part optional),
// over the entry defaults.
TEntradaBase LerLinhaAntiga(const std::string& linha);

}  // namespace velbrak
