// An INI file held in memory: read whole, changed there, written back whole. Sections and keys
// the program does not know survive unchanged and in place.
//
// Reading: every line is trimmed; empty lines, lines beginning with ";" and lines before the
// first section are dropped; "[name]" opens a section (name trimmed); "key=value" splits at the
// first "=", key and value trimmed. Names are compared without regard to letter case.
// Writing: "[name]", then "key=value" lines, then an empty line, for each section; CR LF line
// ends; an updated key keeps its place, a new key goes to the end of its section, a new section
// to the end of the file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform/plataforma.h"

namespace velbrak {

class TIniMemoria {
 public:
  TIniMemoria() = default;

  // Parses the bytes of a file in the encoding that its byte-order mark names; without one,
  // valid UTF-8 holding non-ASCII text is UTF-8 and anything else Windows-1252.
  static TIniMemoria DeBytes(std::string_view bytes);
  // Reads a file; a file that does not exist reads as empty (new: Windows-1252, no mark).
  // Throws std::system_error when an existing file cannot be read.
  static TIniMemoria Ler(const std::string& caminho);

  // The text of a file's bytes as UTF-8, decoded as DeBytes decodes it.
  static std::string TextoDeBytes(std::string_view bytes);

  // The file's bytes in its encoding. Text that Windows-1252 cannot hold is not turned into
  // "?": such a file is written as UTF-8 with a byte-order mark instead, which every reader of
  // job files decodes.
  std::string ParaBytes() const;
  // Writes the whole file atomically (a temporary file beside it, then renamed into place);
  // somenteDono creates it readable by its owner only. Throws std::system_error.
  void Gravar(const std::string& caminho, bool somenteDono) const;

  plataforma::TCodificacao Codificacao() const { return codificacao_; }

  // A name may open more than one section (a file edited by hand); lookups by name see them
  // as one: a key is found in the first of them that has it, and updated where it is found.
  bool SecaoExiste(std::string_view secao) const;
  std::vector<std::string> Secoes() const;  // in file order, as written in the file
  // Each section by its place in the file, so that sections of one name stay apart.
  size_t QuantidadeSecoes() const { return secoes_.size(); }
  const std::string& NomeSecao(size_t indice) const { return secoes_.at(indice).nome; }
  std::optional<std::string> Valor(size_t indice, std::string_view chave) const;
  bool ChaveExiste(std::string_view secao, std::string_view chave) const;
  std::optional<std::string> Valor(std::string_view secao, std::string_view chave) const;
  std::string LerTexto(std::string_view secao, std::string_view chave, const std::string& padrao = {}) const;
  // Keys of a section in file order (lines without "=" are not keys).
  std::vector<std::string> Chaves(std::string_view secao) const;

  void Escrever(std::string_view secao, std::string_view chave, const std::string& valor);
  void ApagarChave(std::string_view secao, std::string_view chave);  // every line of that key
  void ApagarSecao(std::string_view secao);                          // every section of that name

 private:
  struct TLinha {
    std::string chave;
    std::string valor;
    bool semIgual = false;  // a line without "=", kept as it stands
  };
  struct TSecao {
    std::string nome;
    std::vector<TLinha> linhas;
  };
  TSecao* Achar(std::string_view secao);
  const TSecao* Achar(std::string_view secao) const;
  TLinha* AcharChave(std::string_view secao, std::string_view chave);

  std::vector<TSecao> secoes_;
  // The encoding the file was read in, and is written back in; a new file is Windows-1252, as the
  // sites' files are.
  plataforma::TCodificacao codificacao_ = plataforma::TCodificacao::Win1252;
};

}  // namespace velbrak
