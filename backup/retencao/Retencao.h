// Retention per destination folder: after a run, each folder keeps the archives of the newest
// N runs of the job and loses the older ones. What a folder holds is asked, and removed,
// through its destination's interface (backup/destinos/Destino.h).
//
// Only what the job itself wrote can ever be deleted. Each folder holds a small list of the
// job (".velbrak-<job>.lista"): one line per run with the name, size and modification time of
// every file the run left there (every set's archive and every ZIP volume). A file is deleted
// only when the list names it, its name is still one the job's name mask and set names make,
// and it is still the very file the run wrote (a regular file of the recorded size and time);
// a file replaced since then is not the job's any more and stays. Nothing else in the folder is
// ever looked at.
//
// N counts runs, not files: one run is the group of all archives (all sets, all volumes) it
// wrote. The current run is one of the N and its files are never deleted. A folder that did not
// receive every archive of the current run whole deletes nothing (its list still records the
// files that did arrive).
#pragma once

#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "backup/destinos/Destino.h"

namespace velbrak::retencao {

// One destination folder of the run.
struct TDestinoDaExecucao {
  // The folder (a destination of this machine; its place, Lugar, ends with the path delimiter
  // and holds the job's list).
  velbrak::TDestino* Destino = nullptr;
  std::vector<std::string> Recebidos;  // names of this run's files that arrived whole
  bool Completo = false;               // every file of the run arrived whole
};

struct TPedido {
  std::string Trabalho;      // the job's identifier (IdentificadorTrabalho)
  int Manter = 0;            // runs to keep; 0 or less keeps everything and writes nothing
  std::string Mascara;       // the job's name mask (EditMascara)
  std::string LinhasFontes;  // the job's source lines (MemoBackup): its "_" lines name the sets
  std::vector<TDestinoDaExecucao> Destinos;
  std::string Quando;  // when the run started, as shown in the list ("" = now)
};

struct TResultado {
  std::vector<std::string> Apagados;  // full paths of the files deleted
  std::vector<std::string> Mantidos;  // lines: listed files that were left alone, and why
  std::vector<std::string> Falhas;    // lines: what could not be done
};

TResultado Aplicar(const TPedido& pedido);

// A stable identifier of a job from its job file: the file's name without extension (letters,
// digits, "-" and "_" only) and eight hex digits of its absolute path.
std::string IdentificadorTrabalho(const std::string& arquivoJob);

// The list file of a job in a folder.
std::string CaminhoLista(const std::string& pasta, const std::string& trabalho);

// The names a job's archives can have: the name mask's date text, one of the sets' names (the
// "_" lines' text before ";", or none), the "-2", "-3", ... of an archive that took another
// name than its mask's (or none), and ".zip", ".7z" or a ZIP volume's ".z01" to ".z99".
// nullopt when the mask cannot be read (then nothing is ever deleted).
std::optional<std::regex> PadraoDosNomes(const std::string& mascara, const std::string& linhasFontes);

// ---- the list file --------------------------------------------------------------------------

struct TArquivoGravado {
  std::string Nome;
  int64_t Tamanho = 0;
  int64_t Modificado = 0;  // nanoseconds of the file clock
};

struct TExecucaoGravada {
  std::string Quando;
  std::vector<TArquivoGravado> Arquivos;
};

// Lines that cannot be read (a cut last line, a hand edit) are skipped: the files they named
// are then never deleted.
std::vector<TExecucaoGravada> LerLista(const std::string& texto);
std::string TextoLista(const std::vector<TExecucaoGravada>& execucoes, const std::string& trabalho);

}  // namespace velbrak::retencao
