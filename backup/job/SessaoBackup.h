// A backup session: the job being edited, the start-up sequence, the close-time questions and
// the small editing operations. The Qt window and the console front-end both drive one
// TSessaoBackup; every message and question goes through the prompt seam nutil::Interacao, and
// the program's settings (nutil::TConfig) come with it from where the program starts.
#pragma once

#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "backup/job/Job.h"
#include "backup/job/MascaraData.h"
#include "common/Interacao.h"
#include "common/Marcadores.h"
#include "common/platform/SemCopia.h"

namespace velbrak {

struct TContextoExecucao;

// Raised by a run that stops without a message (the user cancelled); start-up then ends as
// after an error, but nothing is shown.
class TParadaSilenciosa : public std::exception {
 public:
  const char* what() const noexcept override { return "Operação interrompida"; }
};

// Raised by a run the user stopped (the window's cancel button) once it has cleaned up; its
// text is the line that says so. Not a failure of the tool: the window shows the line, no
// error box.
class TExecucaoCancelada : public std::runtime_error {
 public:
  TExecucaoCancelada()
      : std::runtime_error("Execução cancelada pelo usuário; nada foi deixado pela metade.") {}
};

// ---- command-line rules of the start-up ---------------------------------------------------------

// The base name of an argument: the text after its last "\", "/" or ":", without the extension
// (from its last ".").
std::string NomeBaseArgumento(const std::string& argumento);
// Automatic mode: the base name of argument 1 or 2 ends with "auto" (letter case ignored).
bool ArgumentosModoAutomatico(const std::vector<std::string>& argumentos);
// Restore in automatic mode: the base name of argument 2 or 3 ends with "restore".
bool ArgumentosRestore(const std::vector<std::string>& argumentos);
// The job file: argument 1 as given, or the program's path with ".vqx" in place of its
// extension. argumentos excludes the program itself.
std::string NomeArquivoJob(const std::vector<std::string>& argumentos, const std::string& caminhoPrograma);
// Help page name: every occurrence of the page's extension removed, "." replaced by "_",
// ".html" appended ("Salvora.htm" gives "Salvora.html").
std::string NomePaginaAjuda(const std::string& Pagina);

class TSessaoBackup : private plataforma::TSemCopia {
 public:
  static constexpr const char* kCaption = "Corvane - Backup";

  // interacao hears every message and question; config is the program's settings (its folder,
  // the marker switches), which the run reads.
  TSessaoBackup(nutil::TInteracao& interacao, nutil::TConfig& config);

  // ---- the job ----
  TJob Job;
  std::string Caption = kCaption;
  std::string CaminhoJob;  // the job file shown in the caption and saved on close
  bool ModoAutomatico = false;
  bool Alterado = false;  // the job differs from the job file
  // The state of the run working now (none between runs): what the cancel button and the
  // copy-retry question reach. The run owns it and sets it under TravaExecucao, which the
  // cancel button holds while it looks at it from the window's thread.
  TContextoExecucao* ExecucaoAtual = nullptr;
  std::mutex TravaExecucao;

  // What the runs of a job never saved wrote where (the record a saved job keeps in its state
  // folder), so that its next run in this session may replace its own archives.
  std::string GravadosSemArquivo;

  // The program's own path (tests point it elsewhere): the default job file and the help pages.
  std::string CaminhoDoPrograma;

  // The run started by "&Iniciar" and by automatic mode. It runs to its end inside the call; it
  // throws to stop with an error (TParadaSilenciosa: without a message). Empty: this build has
  // no run.
  std::function<void(TSessaoBackup&)> Executar;
  // Opens a help page with the desktop's opener; replaceable so that tests open nothing.
  std::function<bool(const std::string&)> AbrirDocumento;

  nutil::TInteracao& Interacao() { return *interacao_; }
  nutil::TConfig& Config() { return *config_; }

  // ---- creation, start-up and close ----
  // Registers the job-file type with the desktop; a failure is ignored.
  void RegistrarTipoArquivo();
  enum class TInicio {
    Interativo,           // the job is loaded; the window waits for the user
    AutomaticoConcluido,  // automatic mode: the run ended, the program closes
    AutomaticoFalhou      // automatic mode: the run stopped (its error was shown) or is missing
  };
  // The start-up sequence. argumentos excludes the program itself. Interactive: a missing job
  // file gives a new job; a path that is no job file raises TErroArquivoJob, one that cannot
  // be read the file layer's error (after CaminhoJob and the caption are set). Automatic:
  // the job file must exist and be a job file; otherwise its error is shown and the start-up
  // ends as a failed run.
  TInicio Abrir(const std::vector<std::string>& argumentos);
  // Closing: in automatic mode nothing is asked; otherwise, when the job changed, the
  // questions of PerguntarGravar. False when the window must stay open (a failed save).
  bool Fechar();
  // The program's help page "Salvora.htm" (F1); a failure is shown in the error box.
  void AbrirAjudaPrincipal();
  // The help pages lie beside the program, in its "ajuda/velbrak/" folder or in the installed
  // package's share folder (nutil::PastasAjuda). Raises "Arquivo de ajuda não encontrado!" when the
  // page is missing.
  void AbrirAjuda(const std::string& Pagina);
  std::string PastaAjuda() const;

  // ---- editing ----
  // Sets a field of the job by its control name, as the window's control does; a real change
  // of a tracked control marks the job changed. False for an unknown name or a bad value (a
  // password that Windows-1252 cannot hold is one: the field keeps its value).
  bool DefinirCampo(std::string_view nome, const std::string& valor);
  // The same for a field of entry i; every entry field is tracked.
  bool DefinirCampoBase(size_t i, std::string_view nome, const std::string& valor);
  // A new entry with the frame's defaults at the end of the list (the job is not marked).
  TEntradaBase& NovaEntrada();
  void AdicionarBase();        // NovaEntrada, and the job changed
  bool RemoverBase(size_t i);  // "Deleta&r" on entry i; false when there is none
  // Entry de moves to position para, the others keep their order; false when either is none.
  bool MoverBase(size_t de, size_t para);
  void EscolherPastaDestino();  // folder picker: the chosen folder becomes line 1 of EditDestino
  void OcultarSenha(size_t i);  // mask / unmask entry i (both set the field: job changed)
  void MostrarSenha(size_t i);
  // For every entry its connection text without password, each followed by CR LF.
  std::string ListarBases() const;
  // The current date and time by EditMascara. A picture that cannot be formatted becomes
  // "Mascara inválida: " + picture in EditMascara, and "YYMMDDHHNN" is used.
  std::string NomePelaMascara();
  std::string NomePelaMascara(const TDataHora& quando);
  // Starts the run ("&Iniciar"). Raises when this build has no run.
  void Iniciar();

  // ---- the job file ----
  bool CarregarArquivo(const std::string& nome);  // answers whether old entries were converted
  void SalvarArquivo(const std::string& nome);    // clears Alterado; raises and keeps it on failure
  // The close-time questions. False when a save failed (the window stays open).
  bool PerguntarGravar();

 private:
  nutil::TInteracao* interacao_;
  nutil::TConfig* config_;
};

}  // namespace velbrak
