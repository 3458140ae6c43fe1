// Wildcard masks, the directory walk and plain file operations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nutil {

// A list entry that carries an integer: a path with its size (low 32 bits) or its packed DOS
// date-time, or a piece name with its size.
struct TItemLista {
  std::string Texto;
  int64_t Valor = 0;
};
using TListaItens = std::vector<TItemLista>;
using TListaTextos = std::vector<std::string>;

// "*" any run, "?" one character (a character of the UTF-8 text, not a byte), ">" first negates
// the whole mask; case-insensitive unless DiferenciarCaixa (both sides through Maiusculas).
// Never fails and stays linear in practice on any input.
bool ConfereMascara(const std::string& Texto, const std::string& Mascara, bool DiferenciarCaixa = false);
bool ConfereListaMascaras(const std::string& Texto, const std::string& Mascaras, char Separador = ';',
                          bool DiferenciarCaixa = false);

// Appends to the lists (either may be null); counters may be null. Pumps the global prompt
// seam every 20 counted entries. Folder delimiter is "/" (exclusions "/name/" match folders).
// A file's Valor is its size's low 32 bits (0 .. 2^32-1) or its packed DOS date-time. Folders
// that cannot be read are skipped silently; a link back up the tree is listed but not walked
// again.
void ListarArquivos(const std::string& Pasta, const std::string& Mascaras, const std::string& Exclusoes,
                    bool ObjetoEhData, int32_t* ContadorArquivos, int32_t* ContadorPastas,
                    bool Recursivo, TListaTextos* ListaPastas, TListaItens* ListaArquivos);

bool CopiarArquivo(const std::string& Origem, const std::string& Destino, bool FalharSeExistir);
int64_t TamanhoArquivo(const std::string& NomeArquivo);   // a mask is accepted; -1 when none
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
