// The job file: the job record written into and read from its INI sections. Section
// "nfrmBackup" holds the window's values, one section "fb_0", "fb_1", ... per database entry.
#pragma once

#include <string>
#include <string_view>

#include "backup/job/IniMemoria.h"
#include "backup/job/Job.h"

namespace velbrak {

// An empty file name means the program's own path with the extension ".ini".
std::string NomeArquivoOuPadrao(const std::string& arquivo);

// One value in the form the file keeps for its kind, and back. Text: line breaks become
// "{#13#10}"; flag: "1"/"0"; integer: decimal; password: the stored form of Criptografar.
std::string CodificarValor(TTipoCampo tipo, const std::string& valor);
std::string DecodificarValor(TTipoCampo tipo, const std::string& armazenado);

// Every field of the record into the section (existing keys keep their place, new ones go to
// the end of the section, a new section to the end of the file).
void GravarControles(const TJob& job, TIniMemoria& ini);
void GravarControles(const TfraFbBase& base, std::string_view secao, TIniMemoria& ini);
// Nothing when the section is missing; otherwise every field with a key gets its value back
// (a flag or integer that is no integer, and a field without a key, keep their value).
void LerControles(TJob& job, const TIniMemoria& ini);
void LerControles(TfraFbBase& base, std::string_view secao, const TIniMemoria& ini);

// The same on a file: read it, change the section, write it back. Throws the file layer's
// std::system_error when the file cannot be read or written.
void GravarControles(const TJob& job, const std::string& arquivo);
void LerControles(TJob& job, const std::string& arquivo);

// Whether the job holds a secret (a non-empty password); such job files are created readable
// by their owner only.
bool GuardaSegredo(const TJob& job);

// Stores the whole job: section "nfrmBackup", every "fb_" section replaced by the entries in
// list order (fb_0, fb_1, ...), the old key "MemoFirebird" removed. The file is written once,
// atomically, so a failed save leaves the old file as it was. Entries come out masked.
// Throws std::system_error when the file cannot be written (or an existing one read).
void SalvarArquivo(TJob& job, const std::string& arquivo);
// Restores the whole job. A missing file reads as empty. Without section "nfrmBackup" one
// default entry is added. Entries come from the "fb_" sections in file order, then from the
// lines of the old key "MemoFirebird"; the first of them replaces the entries the job had.
// Entries are masked. Answers whether entries were converted from the old key.
bool CarregarArquivo(TJob& job, const std::string& arquivo);

// One line of the old database list ("srv/3050:C:\path -user U -pas P", every part optional),
// over the entry defaults.
TfraFbBase LerLinhaAntiga(const std::string& linha);

}  // namespace velbrak
