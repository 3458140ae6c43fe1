// Plain file operations: copy, size, pieces, and single-byte text files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/ArvoreArquivos.h"

namespace nutil {

bool CopiarArquivo(const std::string& Origem, const std::string& Destino, bool FalharSeExistir,
                   const std::function<void(int64_t, int64_t)>& andamento = {});
int64_t TamanhoArquivo(const std::string& NomeArquivo);  // a mask is accepted; -1 when none
// Pieces NomeArquivo.001, .002, ... in PastaDestino (empty: the file's folder), copied with
// constant memory; holes of a sparse source stay holes. Throws std::system_error when the
// source cannot be read or a piece cannot be written (pieces made before stay), and for a
// TamanhoParte that is not positive.
int32_t DividirArquivo(const std::string& NomeArquivo, const std::string& PastaDestino,
                       TListaItens* ListaPartes, int64_t TamanhoParte);
// The folder of installed programs, no trailing "/". Linux has no registry value for it:
// "/opt", where programs installed outside the distribution's packages live (7-Zip unpacked
// by hand is looked for as /opt/7-Zip/7zz; packaged copies are found on PATH).
std::string DiretorioProgramFiles();

}  // namespace nutil
