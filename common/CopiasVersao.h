// Version-matched tool copies: file versions, message-file releases, finding and putting in
// place the copy of a tool that matches a version.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nutil {

class TInteracao;

// The version of a program or library file: the fixed part of its version resource when the
// file is a PE image (a Windows program or library), otherwise the Firebird build string
// embedded in it ("LI-V3.0.11.33637" gives "3.0.11.33637"); the file is read, never run. A name
// without a folder is looked up as the loader looks up a library when it is one
// ("libfbclient.so.2"), otherwise as a program (the program's folder, the current folder, PATH).
std::string VersaoArquivo(const std::string& NomeArquivo);  // "a.b.c.d" or ""
// The version of the Firebird client library that this system would load, or "".
std::string VersaoClienteFirebird();
std::string VersaoArquivoMsg(const std::string& NomeArquivo);  // release text or ""
// "firebird.msg" of version 2.5.5 gives "firebird_2.5.5.msg", with n > 0 "firebird_2.5.5-n.msg",
// in the same folder; "gbak" gives "gbak_2.5.5". The extension of a Linux shared library starts at ".so"
// ("libfbclient.so.2" gives "libfbclient_3.0.11.33637.so.2"), as ".dll" does on Windows.
std::string NomeVersionado(const std::string& NomeArquivo, const std::string& Versao, int n = 0);

// The same readers on bytes in memory (tests and fuzzers). VersaoImagemPE is empty when the
// bytes are not a PE image, and holds "" for a PE image without a version resource.
std::optional<std::string> VersaoImagemPE(std::string_view bytes);
std::string VersaoBuildFirebird(std::string_view bytes);
std::string VersaoDeBytes(std::string_view bytes);  // as VersaoArquivo does for a file

enum class TVarianteRenomear { Backup, Reparo };

// Best matching versioned copy beside NomeArquivo, or "". The repair variant puts PastaPrograma
// (the program's folder) in front of a bare name.
std::string LocalizarVersaoAproximada(const std::string& Versao, const std::string& NomeArquivo,
                                      TVarianteRenomear variante = TVarianteRenomear::Backup,
                                      const std::string& PastaPrograma = {});
// True for a file that this system never replaces: one that a package of the distribution
// owns (/usr/bin/gfix of firebird3.0-utils), or anything under /usr outside /usr/local, which
// only the package manager writes. Links are followed.
bool ArquivoDoSistema(const std::string& caminho);

// Puts Origem in place of Destino, keeping the old Destino under its versioned name; when the
// copy over Destino fails (a file that cannot be replaced), Destino is renamed aside to the
// versioned name (or the next free "-n" one), at most 31 tries 100 ms apart, stopping at once
// on access denied. A final failure is shown in a message of interacao: the long text in the
// backup variant (not for firebird.msg), the short one for every file in the repair variant.
// Backup: empty arguments do nothing; a ".msg" Destino is versioned by its message-file
// release. Repair: a bare Destino gets PastaPrograma in front; the version resource is used
// for every file; an empty Destino throws std::invalid_argument.
// A Destino that ArquivoDoSistema protects is left alone: the message names the file and says
// so (in the backup variant, not for firebird.msg), and nothing is copied or renamed.
// Throws std::runtime_error for a missing Origem.
void RenomearArqVerAproximada(const std::string& Destino, const std::string& Origem, TInteracao& interacao,
                              TVarianteRenomear variante = TVarianteRenomear::Backup,
                              const std::string& PastaPrograma = {});

}  // namespace nutil
