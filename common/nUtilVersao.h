// Version-matched tool copies: file versions, message-file releases, finding and putting in
// place the copy of a tool that matches a version.
#pragma once

#include <string>

namespace nutil {

std::string VersaoArquivo(const std::string& NomeArquivo);      // "a.b.c.d" or ""
std::string VersaoArquivoMsg(const std::string& NomeArquivo);   // release text or ""
std::string NomeVersionado(const std::string& NomeArquivo, const std::string& Versao, int n = 0);

enum class VarianteRenomear { Backup, Reparo };

// Best matching versioned copy beside NomeArquivo, or "". The repair variant puts the program's
// folder in front of a bare name.
std::string LocalizarVersaoAproximada(const std::string& Versao, const std::string& NomeArquivo,
                                      VarianteRenomear variante = VarianteRenomear::Backup);
// Puts Origem in place of Destino, keeping the old Destino under its versioned name.
// Throws std::runtime_error for a missing Origem.
void RenomearArqVerAproximada(const std::string& Destino, const std::string& Origem,
                              VarianteRenomear variante = VarianteRenomear::Backup);

}  // namespace nutil
