// Reading the archives a run wrote, through the outside program 7-Zip (found as the archiver
// finds it): ZIP, whole or split into volumes (x.z01, x.z02, ..., x.zip, named by its last or
// first volume), with the traditional cipher or WinZip's AES, and 7z, its names encrypted or
// not. The reader lists an archive's entries, tests it (every CRC, and AES's authentication
// codes), streams one entry to a pipe (7-Zip's "x -so") and extracts entries into a folder
// without replacing any file there.
//
// The password never reaches an argument list or the environment: 7-Zip is started without
// "-p" (which would mean an empty password) and asks for one on its standard input when the
// archive needs it, for "l", "t" and "x -so" alike; the password and a line end are waiting
// there. A password with a line break would reach 7-Zip cut short, and is refused.
//
// Every failure raises TErroArquivo: its kind, and a Portuguese text that says what went wrong
// and where (the archive, the volume, the entry, the folder). 7-Zip is judged by its exit
// status; its messages say which failure it was.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/platform/plataforma.h"

namespace velbrak {

enum class TFalhaArquivo {
  SemSeteZip,       // 7-Zip is not installed
  ArquivoFaltando,  // no archive at that path
  SemSenha,         // the archive is encrypted and no password was given
  SenhaErrada,      // 7-Zip refused the password
  VolumeFaltando,   // a volume of a split archive is missing
  Truncado,         // the archive ends before its end
  Corrompido,       // a CRC, an authentication code, the data or the headers are wrong
  NaoEhArquivo,     // the file is no archive 7-Zip reads
  EntradaFaltando,  // the entry asked for is not in the archive
  DiscoCheio,       // the folder it extracts into is full
  JaExiste,         // a file to extract exists in the target folder
  Cancelado,        // the caller's stop, or the program's order to end
  Outro             // 7-Zip failed otherwise (its code and messages are in the text)
};

class TErroArquivo : public std::runtime_error {
 public:
  TErroArquivo(TFalhaArquivo falha, const std::string& texto, std::string detalhe = {})
      : std::runtime_error(texto), falha_(falha), detalhe_(std::move(detalhe)) {}
  TFalhaArquivo Falha() const { return falha_; }
  // 7-Zip's own error lines, CR LF between them (for a log; the text already says what).
  const std::string& Detalhe() const { return detalhe_; }

 private:
  TFalhaArquivo falha_;
  std::string detalhe_;
};

// One entry of an archive, as 7-Zip lists it.
struct TEntradaArquivo {
  std::string nome;  // its path inside the archive, "/" between folders
  bool pasta = false;
  int64_t tamanho = 0;          // bytes once unpacked
  std::string modificado;       // local time, as 7-Zip shows it: "2027-01-03 11:28:51"
  std::optional<uint32_t> crc;  // none for a folder, or where the archive keeps none (AES)
  bool cifrada = false;
  std::string metodo;  // "ZipCrypto Deflate", "AES-256 Deflate", "LZMA2:24 7zAES:19", ...
};

struct TOpcoesLeitor {
  std::string programa;  // the 7-Zip to run; empty: the one Localizar7Zip finds
  // How far a test or an extraction is, in percent, as 7-Zip says it.
  std::function<void(int porcentagem)> andamento;
  // Asked while 7-Zip works; true ends it, and the call raises TFalhaArquivo::Cancelado.
  std::function<bool()> parar;
};

// One entry being written by 7-Zip on its output ("x -so"). Hand the output to the next
// child (TOpcoesProcesso::entradaDe = &Processo()) or read it with Processo().Ler; then
// Concluir judges 7-Zip. Destroying it without Concluir ends 7-Zip.
class TFluxoEntrada : private plataforma::TSemCopia {
 public:
  ~TFluxoEntrada();
  plataforma::TProcesso& Processo() { return processo_; }
  const TEntradaArquivo& Entrada() const { return entrada_; }
  // Waits for 7-Zip; raises TErroArquivo unless it wrote the entry whole (exit status 0):
  // a wrong password, a missing volume, a truncated or corrupt archive (7-Zip checks the
  // entry's CRC or AES code only at its end, after writing it all: a reader must not take
  // the data as good before this returns).
  void Concluir();
  // Ends 7-Zip at once (a cancel); Concluir then raises TFalhaArquivo::Cancelado.
  void Encerrar();

 private:
  friend class TLeitorArquivo;
  TFluxoEntrada() = default;
  struct TEstado;
  plataforma::TProcesso processo_;
  TEntradaArquivo entrada_;
  std::string arquivo_;
  std::unique_ptr<TEstado> estado_;
};

// The files an extraction wrote, and those it left alone because a file of that name existed.
struct TResultadoExtracao {
  std::vector<std::string> extraidos;   // paths inside the folder, "/" between folders
  std::vector<std::string> existentes;  // left as they were; the archive's copy was not written
};

class TLeitorArquivo {
 public:
  // arquivo: the archive's path (a split ZIP by its ".zip", or by its first volume);
  // senha: empty when it has none. Raises TErroArquivo (SenhaErrada) for a password with a
  // line break.
  explicit TLeitorArquivo(std::string arquivo, std::string senha = {}, TOpcoesLeitor opcoes = {});
  ~TLeitorArquivo();
  TLeitorArquivo(const TLeitorArquivo&) = delete;
  TLeitorArquivo& operator=(const TLeitorArquivo&) = delete;

  const std::string& Arquivo() const { return arquivo_; }

  // The archive's entries, folders included, in its order.
  std::vector<TEntradaArquivo> Listar() const;
  // Reads every entry and checks its CRC (and AES authentication code).
  void Testar() const;
  // Starts 7-Zip writing entry nome (exactly that name: no wildcards) on its output, after
  // checking that the archive holds it as a file.
  std::unique_ptr<TFluxoEntrada> AbrirEntrada(const std::string& nome) const;
  // Extracts the entries named (a folder with everything under it; none: every entry) into
  // pasta, which must exist. A file that exists there is never replaced: it is listed in
  // existentes and the archive's copy is dropped. The entries go first into a hidden folder
  // inside pasta (removed at the end, whatever happens) and are moved into place by a rename
  // that never replaces, so no half-written file ever takes a name in pasta; no path from
  // the archive leaves pasta.
  TResultadoExtracao Extrair(const std::string& pasta, const std::vector<std::string>& nomes = {}) const;

  // ---- parts, exposed for tests ----
  // The entries of "7z l -slt" output.
  static std::vector<TEntradaArquivo> EntradasDaListagem(const std::string& saida);
  // What 7-Zip's exit code and output say went wrong; nullopt when nothing did (code 0).
  static std::optional<TErroArquivo> FalhaDe7Zip(int codigo, const std::string& saida,
                                                 const std::string& arquivo, bool comSenha);

 private:
  std::string Programa() const;
  // Runs 7-Zip with args, the password on its standard input; its exit code, its output
  // (progress lines left out) in saida.
  int Executar(const std::vector<std::string>& args, std::string& saida) const;

  std::string arquivo_;
  std::string senha_;
  TOpcoesLeitor opcoes_;
};

// Deletes a folder and everything under it; links are removed, never followed.
void ApagarArvore(const std::string& pasta);

}  // namespace velbrak
