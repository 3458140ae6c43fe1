// The directory walk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/Texto.h"

namespace nutil {

class TInteracao;

// A list entry that carries an integer: a path with its size (low 32 bits) or its packed DOS
// date-time, or a piece name with its size.
struct TItemLista {
  std::string Texto;
  int64_t Valor = 0;
};
using TListaItens = std::vector<TItemLista>;

// Appends to the lists (either may be null); counters may be null. Pumps bomba (when given)
// every 20 counted entries, so a window stays alive through a long walk. Folder delimiter is
// "/" (exclusions "/name/" match folders). A file's Valor is its size's low 32 bits
// (0 .. 2^32-1) or its packed DOS date-time. Folders that cannot be read are skipped silently;
// a link back up the tree is listed but not walked again.
void ListarArquivos(const std::string& Pasta, const std::string& Mascaras, const std::string& Exclusoes,
                    bool ObjetoEhData, int32_t* ContadorArquivos, int32_t* ContadorPastas, bool Recursivo,
                    TListaTextos* ListaPastas, TListaItens* ListaArquivos, TInteracao* bomba = nullptr);
// The same walk for a caller that needs only the files' paths (Valor stays 0): the sizes and dates
// are not asked of the system, so a folder of many files costs little more than reading it.
void ListarCaminhos(const std::string& Pasta, const std::string& Mascaras, const std::string& Exclusoes,
                    bool Recursivo, TListaItens& ListaArquivos);

}  // namespace nutil
