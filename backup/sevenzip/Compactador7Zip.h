// The 7-Zip archiver of a backup run: every backup set becomes one ".7z" archive in the first
// destination folder, written by the outside program 7-Zip (7z, 7zz or 7za).
//
// For every archive the step writes, into the working folder DirDestino:
//   fi.txt       one line per item of the set: the item's FileName without its root ("/"), so
//                /srv/dados/ is listed as srv/dados/ and 7-Zip, started in the root, stores
//                the files under srv/dados/...; the folders above an item are part of the names.
//   fe.txt       the lines of the exclusion memo, unchanged; only when the memo has a line.
//                An fe.txt left by an earlier run stays, but is not named when the memo is empty.
//   7zcomand.sh  a POSIX sh script that changes to the root and calls 7-Zip:
//                  <7-Zip> a <archive> -ir@<D>fi.txt [-xr@<D>fe.txt] [-p -mhe=on] -bsp1
//                every word quoted by sh rules ('...' with ' written as '\''), so blanks, "&",
//                "%", quotes, "$" and backslashes in paths reach 7-Zip unchanged.
// The list files are in the locale's encoding (UTF-8) with LF line ends and are created readable
// by their owner only (0600); the script gets mode 0700. Every file is written to a temporary
// name and renamed into place.
//
// The archive password never appears in the script nor on any argument list (where every user
// of the machine could read it in the process table): the script passes "-p" without a value,
// and the password reaches 7-Zip on its standard input, which ExecutarProcesso feeds (7-Zip then
// asks "Enter password" once and reads one line). A password with a line break would reach 7-Zip
// cut short, so Compactar7Zip refuses it before any archive (std::invalid_argument). With a
// password a ".7z" archive also encrypts its headers ("-mhe=on"): without the password not even
// the names and paths of its files can be listed (7-Zip's ZIP format has no such switch).
//
// 7-Zip keeps its messages in a buffer when its output is a pipe and writes them only at its end;
// its progress display (-bsp1) is written at once, but it erases itself with backspaces and never
// ends a line. The script therefore turns each run of backspaces into a CR (through
// "stdbuf -o0 tr"), so that the runner hands every progress step over as a line: the status line
// follows the work, the window breathes, and a cancel takes effect within a progress step even
// while one large file is being packed. The exit status of the script is 7-Zip's own. Progress
// steps (a percentage or "NM Scan" line) and the blank lines that erase them are shown on the
// status line but are not kept in Log7Zip: Log7Zip holds the output as a terminal would show it
// once 7-Zip is done.
//
// Exit codes, as ExecutarProcesso reports them on Linux:
//   0       success.
//   1, 2    7-Zip's warnings and fatal errors (7, 8 and 255 likewise): "Erro N executando: "
//           + the script's path + CR LF + Log7Zip, cleaned by LimparErro7Zip, is recorded as a
//           failure of the archive (nothing when only noise is left); the run goes on.
//   1223    the run's Cancel button was confirmed during this archive: Saida7Zip raised the stop
//           flag and the runner ended the script, 7-Zip and the filter (one process group).
//           It is reported like any other non-zero code, and the next set is archived: a
//           cancel stops the current archive only. The partial archive is removed.
//   128+N   the script or 7-Zip was ended by signal N from outside: reported like 1 and 2.
//   -2      the script could not be started; -1 no exit code: reported like 1 and 2.
//   259     the silent stop of the whole run: TParadaSilenciosa7Zip is raised and nothing is
//           recorded. A Linux exit status has 8 bits, so the Linux runner never reports
//           259 (a child's "exit 259" arrives as 3); the rule stays for a runner that passes
//           32-bit exit codes on.
// After the run: an archive this call did not write whole is recorded as "Arquivo não foi
// criado: " + its path (an older file of that name is left as it was).
// A list file or script that cannot be written raises std::system_error (the run stops with its
// message); a read-only fi.txt or fe.txt raises as well. A read-only 7zcomand.sh is neither
// replaced nor deleted: the old script runs.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "backup/conjuntos/Conjuntos.h"
#include "backup/conjuntos/Falha.h"
#include "common/Cancelamento.h"
#include "common/Interacao.h"

namespace velbrak {

// What the step takes from the job.
struct TParametros7Zip {
  std::string MascarasExclusao;  // the exclusion memo: lines separated by CR LF, LF or CR
  std::string Senha;             // the archive password; empty means none
  // The permission bits of the archives: 7-Zip writes them under a umask that gives no more,
  // and they are set exactly before an archive takes its name.
  unsigned ModoArquivo = 0600;
};

// The run's shared state the step reads and writes; every member refers to the run's own field.
struct TEstado7Zip {
  std::string& DirDestino;  // the working folder (first destination); a missing final "/" is added
  // The run's failures: the step adds one record (step "7-Zip", the archive's name) a failure.
  TListaFalhas& Falhas;
  std::string& Log7Zip;       // the output of the current 7-Zip run, CR LF between lines
  std::string& Programa7Zip;  // the 7-Zip program, as Localizar7Zip found it
  // The run's cancel token: while 7-Zip writes an archive the cancel button abandons it (7-Zip
  // is ended and the run goes on); a stop of the run ends 7-Zip as every child.
  nutil::TCancelamento& Cancelamento;
  nutil::TInteracao& Interacao;  // status line and message pump
  // The name the archive planned as nome, of set indice, takes once 7-Zip wrote it (semAvisos:
  // exit code 0, every source read): nome, another free name of the run's choosing, or ""
  // with motivo when it may take none (the archive then goes). Empty: nome.
  std::function<std::string(size_t indice, const std::string& nome, bool semAvisos, std::string& motivo)>
      NomeFinal = {};
};

// Raised by Compactar7Zip when the run must end at once without a message (exit code 259).
// It derives from std::exception: catch it before std::exception.
class TParadaSilenciosa7Zip : public std::exception {
 public:
  const char* what() const noexcept override { return "Operação interrompida"; }
};

// What Compactar7Zip does with an exit code.
enum class TAcaoCodigo7Zip { Sucesso, Erro, ParadaSilenciosa };
TAcaoCodigo7Zip AcaoCodigo7Zip(int32_t codigo);

class TCompactador7Zip {
 public:
  static constexpr const char* kNomeScript = "7zcomand.sh";
  static constexpr const char* kListaInclusao = "fi.txt";
  static constexpr const char* kListaExclusao = "fe.txt";
  static constexpr int32_t kCodigoParadaSilenciosa = 259;

  explicit TCompactador7Zip(TEstado7Zip estado) : e_(std::move(estado)) {}

  // The 7-Zip program: DiretorioProgramFiles() + "/7-Zip/" + 7z, 7zz or 7za (a copy installed by
  // hand), then 7z, 7zz or 7za on PATH (PATH unset: the usual system folders; relative entries
  // are made absolute). "" when none is found; the run then stops with
  // "7z não encontrado." before any archive.
  static std::string Localizar7Zip();

  // One archive per set, in list order, for every name the set's FileBackup holds when its turn
  // begins; each archive is DirDestino + name, made by Programa7Zip (looked up with Localizar7Zip
  // when it is empty). Failures are records in Falhas; see the file comment for exit codes and
  // the files written.
  // Returns the names whose archive was written whole: 7-Zip writes NomeTemporario(archive)
  // and the archive takes its final name (NomeFinal's, which replaces the planned one in the
  // set's FileBackup) only after exit code 0 or 1; otherwise the temporary file goes and an
  // archive of that name from an earlier run stays.
  std::vector<std::string> Compactar7Zip(TListaConjuntos& conjuntos, const TParametros7Zip& parametros);

  // The line handler of the 7-Zip run: the line goes into Log7Zip (unless it is a progress
  // step) and onto the status line, the window processes its messages (the Cancel button may
  // be pressed there), and, while an archive is being written, parar says whether the cancel
  // token abandoned it.
  void Saida7Zip(const std::string& linha, bool& parar);

  // Cleans 7-Zip's noise out of a run's whole error text, whatever step wrote the lines: trims
  // it; drops the lines "Scanning" and those beginning with "Creating archive" or
  // "Compressing" (or that are a beginning of "Compressing" of at most 11 characters), letter
  // case ignored; shrinks every run of empty (blank) lines to one; drops the 11-line block of
  // an exit code 1 whose only cause was the unreadable "System Volume Information" folder of a
  // drive root; joins the lines with CR LF and trims the result.
  static std::string LimparErro7Zip(const std::string& texto);

  // ---- parts of the step, exposed for tests ----
  // The text of fi.txt for a set (one line per item, root removed, LF after each).
  static std::string TextoListaInclusao(const TBackupFile& conjunto);
  // The lines of a memo, as a memo control counts them (a final line break adds no line).
  static std::vector<std::string> LinhasMemo(const std::string& memo);
  // One word quoted for sh: 'texto', every ' written as '\''.
  static std::string CitarSh(const std::string& texto);
  // The script text. listaExclusao empty: no -xr@ switch; comSenha: the -p switch, and for a
  // ".7z" archive -mhe=on.
  static std::string TextoScript(const std::string& programa, const std::string& arquivo,
                                 const std::string& listaInclusao, const std::string& listaExclusao,
                                 bool comSenha);
  // A line of 7-Zip's progress display (or the blanks that erase it), kept out of Log7Zip.
  static bool LinhaProgresso7Zip(const std::string& linha);
  // The percentage of a progress line ("  45% 3 + file" gives 45); -1 for any other line.
  static int Porcentagem7Zip(const std::string& linha);

 private:
  std::string DirDestino() const;
  // The list files and the script for the set's archive, written under temporario.
  void GravarScript(const TBackupFile& conjunto, const std::string& temporario,
                    const std::vector<std::string>& exclusoes, bool comSenha);
  // Runs the script for the archive nome, the password (if any) on 7-Zip's standard input;
  // the exit code.
  int32_t RodarScript(const std::string& nome, const TParametros7Zip& parametros);
  // After 7-Zip: the final name the archive nome of set indice took, or "" when it was not
  // written whole (its failures recorded, the temporary file gone). Raises
  // TParadaSilenciosa7Zip for the silent stop.
  std::string Concluir(size_t indice, const std::string& nome, int32_t codigo, const std::string& temporario,
                       unsigned modo);
  // Records a failure of the archive nome, 7-Zip's noise cleaned out of its text.
  void Falhar(const std::string& nome, const std::string& texto);

  TEstado7Zip e_;
  std::string arquivoAtual_;  // the archive 7-Zip is writing, for the progress line
};

}  // namespace velbrak
