// gbak's verbose output read as it comes. gbak writes the report of a -y file in blocks of a
// few kilobytes, but its standard output line by line: both programs run gbak without -y, write
// the log themselves from its output (TLogGbak) and read the same lines as progress
// (TProgressoGbak): "GBAK: base.fdb — tabela PEDIDO, 1.200.000 registros".
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "common/Processo.h"
#include "common/platform/SemCopia.h"

namespace nutil {

class TProgressoGbak {
 public:
  // base: the name shown for the database (its file name); rotulo: what runs ("GBAK" for a
  // backup, "GBAK restauração" for a restore), before the colon.
  explicit TProgressoGbak(std::string base, std::string rotulo = "GBAK")
      : base_(std::move(base)), rotulo_(std::move(rotulo)) {}
  // One line of gbak's output (a backup's or a restore's); the progress text when the line
  // moved it on.
  std::optional<std::string> Linha(const std::string& linha);
  // Output as it is read, lines split anywhere; the progress text after the last complete line
  // that moved it on.
  std::optional<std::string> Receber(const std::string& pedaco);
  std::string Texto() const;
  const std::string& Tabela() const { return tabela_; }
  int64_t Registros() const { return registros_; }

 private:
  std::string base_;
  std::string rotulo_;
  std::string tabela_;
  std::string indice_;  // the index a restore is building, after the data
  int64_t registros_ = 0;
  TCortadorLinhas cortador_;
};

// True for a line of gbak's own report ("gbak:..." and the indented lines that continue its
// version lines): what a -y file receives. Other lines (a loader's error, a shell's) are not
// gbak's and are shown as they are.
bool LinhaDoRelatorioGbak(const std::string& linha);

// The log gbak's -y would have written, written by the caller from gbak's output. Every line is
// flushed as it comes, so a run that is killed leaves the report up to that line.
class TLogGbak : private plataforma::TSemCopia {
 public:
  TLogGbak() = default;
  ~TLogGbak() { Fechar(); }
  TLogGbak(TLogGbak&& o) noexcept : f_(o.f_), caminho_(std::move(o.caminho_)), erro_(std::move(o.erro_)) {
    o.f_ = nullptr;
  }
  TLogGbak& operator=(TLogGbak&& o) noexcept {
    if (this != &o) {
      Fechar();
      f_ = o.f_;
      o.f_ = nullptr;
      caminho_ = std::move(o.caminho_);
      erro_ = std::move(o.erro_);
    }
    return *this;
  }
  // Creates (or empties) the log; false with the system's text in Erro() when it cannot.
  bool Abrir(const std::string& caminho);
  void Escrever(const std::string& linha);
  // Closes the log; false when a line could not be written (Erro() says why).
  bool Fechar();
  const std::string& Erro() const { return erro_; }

 private:
  std::FILE* f_ = nullptr;
  std::string caminho_;
  std::string erro_;
};

// What a file another program writes grew by since the last call (gbak's own -y log, which it
// writes in blocks): the bytes from where the last call stopped; "" when nothing is new. Of a
// file that grew by more than kMaximoNovo, only its last kMaximoNovo bytes.
class TSeguirArquivo {
 public:
  static constexpr size_t kMaximoNovo = 1 << 20;
  explicit TSeguirArquivo(std::string caminho) : caminho_(std::move(caminho)) {}
  std::string Novo();

 private:
  std::string caminho_;
  int64_t lidos_ = 0;
};

}  // namespace nutil
