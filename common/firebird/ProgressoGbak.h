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

#include "common/LinhasGuardadas.h"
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
// flushed as it comes, so a run that is killed leaves the report up to that line. The log is
// readable by its owner only (it is made so before its first byte). It stops growing at
// kMaximoLogGbak: a line says so, and when it is closed its last lines (up to kFimLogGbak
// bytes: gbak's closing line and its errors are there) follow that line.
inline constexpr uint64_t kMaximoLogGbak = uint64_t{64} * 1024 * 1024;
inline constexpr size_t kFimLogGbak = size_t{64} * 1024;
class TLogGbak : private plataforma::TSemCopia {
 public:
  explicit TLogGbak(uint64_t maximo = kMaximoLogGbak) : maximo_(maximo) {}
  ~TLogGbak() { Fechar(); }
  TLogGbak(TLogGbak&& o) noexcept
      : f_(std::exchange(o.f_, nullptr)),
        caminho_(std::move(o.caminho_)),
        erro_(std::move(o.erro_)),
        maximo_(o.maximo_),
        escrito_(o.escrito_),
        cortado_(o.cortado_),
        fim_(std::move(o.fim_)) {}
  TLogGbak& operator=(TLogGbak&& o) noexcept {
    if (this != &o) {
      Fechar();
      f_ = std::exchange(o.f_, nullptr);
      caminho_ = std::move(o.caminho_);
      erro_ = std::move(o.erro_);
      maximo_ = o.maximo_;
      escrito_ = o.escrito_;
      cortado_ = o.cortado_;
      fim_ = std::move(o.fim_);
    }
    return *this;
  }
  // Creates (or empties) the log, mode 0600; false with the system's text in Erro() when it
  // cannot.
  bool Abrir(const std::string& caminho);
  void Escrever(const std::string& linha);
  // Closes the log; false when a line could not be written (Erro() says why).
  bool Fechar();
  const std::string& Erro() const { return erro_; }

 private:
  void Gravar(const std::string& linha);
  std::FILE* f_ = nullptr;
  std::string caminho_;
  std::string erro_;
  uint64_t maximo_;
  uint64_t escrito_ = 0;
  bool cortado_ = false;
  TLinhasGuardadas fim_{0, kFimLogGbak};  // the last lines once the log is cut
};

// The end of a log (its last maximo bytes, from the start of a line where one begins there):
// where gbak's closing line and its errors are, read without reading the whole file. Throws
// std::system_error when the file cannot be read.
std::string FimDoLog(const std::string& caminho, size_t maximo = kFimLogGbak);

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
