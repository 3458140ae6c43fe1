// The state and the behaviour of the tuning window, without any widget: every field of the
// window as text, the events its controls run, the machine and database readings, the
// computation and the save. The Qt window only mirrors this object; the console command and
// the tests drive it directly.
//
// Events follow the rules of the window's controls: setting a field's text to a different
// value runs its change event, also when the program itself sets it; setting a check box to a
// different state runs its click handler; the connection fields (server, port, user, password)
// only run their work when the field is left; the page size choice runs its event only when
// the user picks an item.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/Texto.h"
#include "repair/serverconf/ArquivoConf.h"
#include "repair/serverconf/CalculoConf.h"

namespace tornafix {

struct TEntradaCPU {
  std::string Nome;  // "CPU 1", "CPU 2", ...
  bool Marcada = false;
};

class TModeloFirebirdConf {
 public:
  TModeloFirebirdConf();

  // ---- what the window shows ------------------------------------------------------------
  bool EhServidor() const { return FEhServidor; }          // this machine runs the server
  bool Dedicado() const { return FDedicado; }              // and does nothing else
  const std::string& Memoria() const { return FMemoria; }  // total memory, MB, as typed
  const std::string& Perc() const { return FPerc; }        // its share for Firebird, as typed
  const std::string& MemoriaFirebird() const { return FMemoriaFirebird; }
  const std::string& QuantCPU() const { return FQuantCPU; }
  const std::vector<TEntradaCPU>& CPUs() const { return FCPUs; }  // the processors to use
  const std::string& DirFB() const { return FDirFB; }
  const std::string& ArqFbConf() const { return FArqFbConf; }
  const std::string& Servidor() const { return FServidor; }
  const std::string& Porta() const { return FPorta; }
  const std::string& Arquivo() const { return FArquivo; }
  const std::string& Usuario() const { return FUsuario; }
  const std::string& Senha() const { return FSenha; }
  const std::string& InfoConexao() const { return FInfoConexao; }
  bool Classic() const { return FClassic; }  // the server runs as Classic
  const std::string& QuantUsuario() const { return FQuantUsuario; }
  const std::string& TextoConectados() const { return FTextoConectados; }
  // The other attachments the last LerBase counted (-1 when it could not connect).
  int OutrosConectados() const { return FOutrosConectados; }
  // The page sizes offered and the chosen one's index (-1: none).
  static const std::vector<std::string>& ItensTamanhoPagina();
  int IndiceTamanhoPagina() const { return FIndiceTamanhoPagina; }
  const std::string& TextoBase() const { return FTextoBase; }
  const std::string& VersaoFirebird() const { return FVersaoFirebird; }
  const std::string& ConfiguracaoAtual() const { return FConfiguracaoAtual; }
  // Whether the proposal can be saved (and the note about restarting the server shown).
  bool SalvarHabilitado() const { return FSalvarHabilitado; }
  const nutil::TListaTextos& LinhasConf() const { return FLinhasConf; }  // the proposed lines
  // The last computation that reached the proposed lines (none while they are empty).
  const std::optional<TResultadoCalculo>& Resultado() const { return FResultado; }

  // ---- what the user does: each setter recomputes what depends on it --------------------
  void DefinirEhServidor(bool v);  // reads the machine and the database
  void DefinirDedicado(bool v);    // the same
  void DefinirMemoria(const std::string& t);
  void DefinirPerc(const std::string& t);
  void DefinirQuantCPU(const std::string& t);  // a new processor list
  void MarcarCPU(size_t indice, bool marcada);
  void DefinirDirFB(const std::string& t);
  void DefinirArqFbConf(const std::string& t);  // reads that file's current values
  // The connection fields keep the text only; leaving one of them runs SairCampoConexao.
  void DefinirServidor(const std::string& t) { FServidor = t; }
  void DefinirPorta(const std::string& t) { FPorta = t; }
  void DefinirUsuario(const std::string& t) { FUsuario = t; }
  void DefinirSenha(const std::string& t) { FSenha = t; }
  void SairCampoConexao();                    // reads the database again
  void DefinirArquivo(const std::string& t);  // reads the database at once
  void DefinirClassic(bool v);                // marks the processors again
  void DefinirQuantUsuario(const std::string& t);
  void EscolherTamanhoPagina(int indice);  // index 0 reads the database's own size
  // The dated backup copy, then the computed values written into the file. Throws
  // std::runtime_error with the message for the error box; when the copy fails nothing is
  // written.
  void Salvar(std::chrono::system_clock::time_point agora = std::chrono::system_clock::now());

  // ---- the operations behind the events --------------------------------------------------
  void LerMaquina();
  void LerBase();
  void Calcular();
  void MarcarCPUs();
  // Throws std::system_error when the file exists but cannot be read.
  void LerConfiguracaoAtual();

  // ---- settings of the model -------------------------------------------------------------
  // The decimal separator of the percentage field (the locale's by default).
  char SeparadorDecimal;
  // Put in front of every fixed path of the Firebird lookup (tests point it at a fixture).
  std::string RaizFirebird;
  // Whether the "CpuAffinityMask" entry is read, proposed and written; unset follows the
  // platform rule (IncluirAfinidadePadrao of the "Firebird Classic?" state).
  std::optional<bool> ForcarAfinidade;
  bool IncluirAfinidade() const;

  // The most processor entries the list takes (a typing slip of many digits must not build
  // millions of entries; bits from 64 on add nothing anyway).
  static constexpr int kMaximoCPUs = 4096;

  // ---- the values read from the file and the lines they were found on -------------------
  int64_t FAntDefaultDbCachePages = 0, FAntSortMemBlockSize = 0, FAntSortMemUpperLimit = 0,
          FAntLockMemSize = 0, FAntCpuAffinityMask = 0, FAntRemoteServicePort = 0;
  int32_t FixDefaultDbCachePages = -1, FixSortMemBlockSize = -1, FixSortMemUpperLimit = -1,
          FixLockMemSize = -1, FixCpuAffinityMask = -1, FixRemoteServicePort = -1;

 private:
  void AtualizarMaquina();        // the server flags changed
  void AtualizarMemoria();        // the memory or its share changed
  void MontarListaCPUs();         // the processor count changed
  void RemarcarCPUs();            // the server kind changed
  void AtualizarTamanhoPagina();  // the page size choice changed
  std::string NomeConexao() const;

  bool FEhServidor = false, FDedicado = false, FClassic = false;
  std::string FMemoria, FPerc, FMemoriaFirebird, FQuantCPU, FDirFB, FArqFbConf;
  std::vector<TEntradaCPU> FCPUs;
  std::string FServidor, FPorta, FArquivo, FUsuario, FSenha, FInfoConexao;
  std::string FQuantUsuario, FTextoConectados, FTextoBase, FVersaoFirebird, FConfiguracaoAtual;
  int FIndiceTamanhoPagina = -1;
  int FOutrosConectados = -1;
  bool FSalvarHabilitado = false;
  nutil::TListaTextos FLinhasConf;
  std::optional<TResultadoCalculo> FResultado;
  // What the database connection was last set to (its name and account).
  std::string FConexaoNome, FConexaoUsuario, FConexaoSenha;
};

}  // namespace tornafix
