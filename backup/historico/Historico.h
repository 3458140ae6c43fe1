// The history of a job's runs: one record per run, kept as one JSON line in a file of the
// job in the user's state folder ($XDG_STATE_HOME/velbrak/, by default ~/.local/state/velbrak/).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backup/conjuntos/Passo.h"

namespace velbrak::historico {

// How a run ended; the exit status follows from it (0, 2, 1).
enum class TResultado { Sucesso, ComFalhas, Parada };
int SaidaDe(TResultado r);                 // 0, 2, 1
const char* NomeResultado(TResultado r);   // "sucesso", "com_falhas", "parada" (as stored)
const char* TextoResultado(TResultado r);  // "sucesso", "com falhas", "parada" (as shown)

// One database entry of the run: its connection text (never with the password) and whether
// its backup (and restore) went well.
struct TEntrada {
  std::string Base;
  bool Ok = true;
  std::string Mensagem;  // the failure line; empty when Ok
};

// One archive (or volume) the run wrote whole, its size and where whole copies of it are.
struct TArquivo {
  std::string Nome;
  int64_t Tamanho = -1;               // bytes; -1 when no copy could be measured
  std::vector<std::string> Destinos;  // folders, the server's folder ("sftp://host:22/dir/"), "email"
  // The name the job's mask made, when the archive had to take another (a file of that name
  // the job did not write was there, or this archive was not complete); "" otherwise.
  std::string NomePlanejado;
};

// A test restore of one database backup.
struct TTesteRestauro {
  std::string Base;
  bool Ok = false;
  int64_t Tabelas = 0;
  int64_t Registros = 0;
  std::string Mensagem;  // why it failed, or why it was not made
  bool Feito = true;     // false: skipped (no room for the scratch database); neither ok nor failed
};

// A destination the run sent its archives to beyond its working folder: its step (Copiar, FTP,
// Email) and its place as TArquivo::Destinos names it.
struct TLugar {
  TPasso Passo = TPasso::Desconhecido;
  std::string Lugar;
};

// A failure of the run; its step is kept as its text and read back through the table of steps.
struct TFalhaRegistrada {
  TPasso Passo = TPasso::Desconhecido;
  std::string Item;
  std::string Mensagem;
};

// One run. Times are seconds since the epoch (UTC); they are stored as ISO 8601 UTC text.
struct TRegistro {
  int64_t Inicio = 0;
  int64_t Fim = 0;
  int Pid = 0;  // the process that ran it (0 in records of older programs)
  TResultado Resultado = TResultado::Sucesso;
  int Saida = 0;
  bool Automatico = false;
  std::string Trabalho;  // the job file's absolute path
  std::string Resumo;    // the summary line ("Backup Finalizado! Com ...")
  std::string Erro;      // what stopped the run
  std::vector<TEntrada> Entradas;
  std::vector<TArquivo> Arquivos;
  std::vector<TLugar> Lugares;  // the job's destinations of the run, in the order it walks them
  std::vector<TFalhaRegistrada> Falhas;
  std::vector<TTesteRestauro> TestesRestauro;
  std::vector<std::string> Apagados;     // archives deleted by retention
  std::vector<std::string> Observacoes;  // e.g. a failure report that could not be sent
  int64_t TamanhoTotal() const;          // sum of the measured archive sizes
};

// What a run writes before any work: its process and when it began. A start with no end
// after it is a run still going or one that died (killed, a power loss).
struct TInicio {
  int64_t Inicio = 0;
  int Pid = 0;
  std::string Trabalho;
};

// The record as one JSON line (with its "\n") and back. nullopt for a line that is no record
// (a line torn by a killed writer, or text of another kind). A tool's output is kept once (an
// entry's failure names the failure record that holds it) and every message is cut to its
// first and last lines, at most kMaximoMensagem bytes.
inline constexpr size_t kMaximoMensagem = 4096;
std::string LinhaJson(const TRegistro& r);
std::optional<TRegistro> LerLinhaJson(const std::string& linha);
std::string LinhaJsonInicio(const TInicio& i);
// A message cut to at most maximo bytes: its first lines, a line that says how much was left
// out, its last lines (a line longer than half of it is cut where a character ends).
std::string Cortado(const std::string& texto, size_t maximo = kMaximoMensagem);

// One line of the history as read from its end.
struct TLinhaLida {
  enum class TTipo { Registro, Inicio, Danificada };
  TTipo Tipo = TTipo::Danificada;
  TRegistro Registro;      // Tipo Registro
  TInicio Inicio;          // Tipo Inicio
  std::string Texto;       // Tipo Danificada: the line's beginning
  int64_t Posicao = 0;     // the byte where the line begins
  bool SemQuebra = false;  // Tipo Danificada: the file's last line, cut before its line break
};
TLinhaLida LerLinha(const std::string& linha);

// ISO 8601 UTC ("2026-12-21T02:05:03Z") and back; nullopt for any other text.
std::string TextoUtc(int64_t segundos);
std::optional<int64_t> LerTextoUtc(const std::string& texto);
int64_t AgoraUtc();

// The folder of the history files: $XDG_STATE_HOME/velbrak when that is an absolute path,
// otherwise ~/.local/state/velbrak. No trailing delimiter.
std::string PastaHistorico();
// The job file's absolute path, made from a name relative to the current folder when needed,
// with "." and ".." levels resolved.
std::string CaminhoAbsoluto(const std::string& arquivoJob);
// The history file of a job: its base name (letters, digits, ".", "-", "_" kept, anything else
// as "_", at most 48 characters), "-", 16 hex digits of a hash of its absolute path, ".jsonl".
// Two jobs of the same name in different folders get different files.
std::string NomeArquivoHistorico(const std::string& caminhoAbsolutoJob);
std::string CaminhoHistorico(const std::string& arquivoJob);

// Beside the history: the file a run holds locked while it works (a run still going holds it;
// one that died let it go), and the mark a run leaves when it could not write its record.
std::string CaminhoEmCurso(const std::string& arquivoHistorico);
std::string CaminhoNaoGravado(const std::string& arquivoHistorico);
// Makes the history's folder (0700) when it is missing; throws std::runtime_error.
void PrepararPasta(const std::string& arquivoHistorico);

// Appends the record (or a run's start) to the file (the folder made 0700, the file 0600).
// Throws std::runtime_error with the reason when it cannot be written, also when the name
// holds anything but a regular file (a FIFO is never waited on).
void Acrescentar(const std::string& arquivoHistorico, const TRegistro& r);
void AcrescentarInicio(const std::string& arquivoHistorico, const TInicio& i);
// The last lines of the file, oldest first, read from its end until registros records (or the
// file's beginning) are reached: the records, the starts and the lines that are neither. A file
// that does not exist has none. Throws std::runtime_error when it exists but cannot be read or
// is no regular file.
std::vector<TLinhaLida> UltimasLinhas(const std::string& arquivoHistorico, size_t registros);
// The last n records of the file, oldest first; lines that are no record are skipped.
std::vector<TRegistro> UltimosRegistros(const std::string& arquivoHistorico, size_t n);

}  // namespace velbrak::historico
