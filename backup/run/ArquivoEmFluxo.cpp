// The first set's ZIP archive written while gbak writes the database backups: gbak writes each
// backup into a named pipe, one thread copies what arrives into the backup file, and the archive's
// new entry and the test restore read the file behind it, so the archive and the test are done
// shortly after the backups are.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <thread>
#include <vector>

#include "backup/run/ArquivadorZip.h"
#include "backup/run/BackupEmEscrita.h"
#include "backup/run/ComandosGbak.h"
#include "backup/run/Execucao.h"
#include "backup/run/TesteAoLado.h"
#include "backup/run/ZipEmCurso.h"
#include "common/Caminhos.h"
#include "common/Processo.h"
#include "common/Texto.h"
#include "common/firebird/ProgressoGbak.h"
#include "common/platform/plataforma.h"

namespace velbrak {

namespace {

std::string Erro(int codigo) { return nutil::TextoErroSistema(codigo); }

// gbak's backup as it comes through the pipe, copied on a thread of its own into the backup file
// at once, and the archive's entry (stored under the backup's file name) written by a second
// thread that reads the file behind the copy: a compressor slower than gbak never makes gbak
// wait, and once gbak ends the entry catches up on every core. The pipe is always drained,
// whatever fails, so gbak never waits on it; an archive that fails is only given up (the set is
// archived as usual later), and the file goes on receiving the backup.
class TCopiaDoCano : private plataforma::TSemCopia {
 public:
  TCopiaDoCano(TZipEmCurso& z, plataforma::TCanoNomeado& cano, const std::string& caminhoCano,
               const std::string& backup, TBackupEmEscrita& escrita)
      : z_(z), cano_(cano), caminhoCano_(caminhoCano), backup_(backup), escrita_(escrita) {
    zipw::EntryInfo info;
    info.name = nutil::ExtrairNome(backup);
    info.unixMode = 0100600;
    // While gbak's output goes into the entry the bar and the line show gbak at work.
    z_.semLinhas = true;
    zipOk_ = z_.zip->beginStream(info).kept();
    f_ = std::fopen(backup.c_str(), "wb");
    if (!f_) erro_ = Erro(errno) + " (" + backup + ")";
    copia_ = std::thread([this] { Copiar(); });
    if (zipOk_) arquivo_ = std::thread([this] { Arquivar(); });
  }
  // A call that raised: the copy ends, the archive's reading stops and the file is closed.
  // Once both threads ended, the archive may be gone (given up): it is not touched then.
  ~TCopiaDoCano() {
    const bool emCurso = copia_.joinable() || arquivo_.joinable();
    if (copia_.joinable()) Esperar();
    pararArquivo_ = true;
    escrita_.Despertar();
    if (arquivo_.joinable()) arquivo_.join();
    if (emCurso) z_.semLinhas = false;
    if (f_) std::fclose(f_);
  }

  // Once gbak ended: the pipe's spare writing end goes and the copy reads to the end.
  void Esperar() {
    cano_.FecharEscrita();
    copia_.join();
  }
  // Once the copy ended: the archive's entry reads the rest of the file. desistir: the backup
  // failed, the entry is not finished.
  void AguardarArquivo(bool desistir) {
    if (desistir) pararArquivo_ = true;
    escrita_.Despertar();
    if (arquivo_.joinable()) arquivo_.join();
  }
  // Closes the backup file; "" or the system's reason for the first write (or read of the pipe)
  // that failed.
  std::string FecharArquivo() {
    if (f_ && std::fclose(f_) != 0 && erro_.empty()) erro_ = Erro(errno) + " (" + backup_ + ")";
    f_ = nullptr;
    return erro_;
  }
  // The archive's entry took every byte (once AguardarArquivo returned).
  bool ZipOk() const { return zipOk_; }

 private:
  void Copiar() {
    std::vector<unsigned char> buf(1u << 20);
    int64_t escrito = 0;
    for (;;) {
      const int64_t n = cano_.Ler(buf.data(), buf.size());
      if (n <= 0) {
        if (n < 0 && erro_.empty()) erro_ = Erro(errno) + " (" + caminhoCano_ + ")";
        break;
      }
      if (!f_ || !erro_.empty()) continue;  // drained, so that gbak ends
      const size_t t = static_cast<size_t>(n);
      // Flushed block by block: the readers behind the copy read the file itself.
      if (std::fwrite(buf.data(), 1, t, f_) != t || std::fflush(f_) != 0) {
        erro_ = Erro(errno) + " (" + backup_ + ")";
        continue;
      }
      escrito += n;
      escrita_.Avancar(escrito);
    }
    escrita_.Terminar(f_ && erro_.empty());
  }

  void Arquivar() {
    const auto fim = escrita_.Seguir(
        backup_,
        [this](const char* dados, size_t n) {
          try {
            zipOk_ = z_.zip->writeStream(dados, n).kept();
          } catch (...) {
            zipOk_ = false;
          }
          return zipOk_;
        },
        pararArquivo_);
    if (fim != TBackupEmEscrita::TFim::Completo) zipOk_ = false;
  }

  TZipEmCurso& z_;
  plataforma::TCanoNomeado& cano_;
  const std::string& caminhoCano_;
  const std::string& backup_;
  TBackupEmEscrita& escrita_;
  bool zipOk_ = false;
  std::atomic<bool> pararArquivo_{false};
  std::string erro_;
  std::FILE* f_ = nullptr;
  std::thread copia_;
  std::thread arquivo_;
};

// gbak's log names the file it wrote: the backup file, as when gbak writes it itself.
void NomearBackupNoLog(const std::string& log, const std::string& caminhoCano, const std::string& backup) {
  // A log of a size no real backup writes (a tool that printed without end) is not read whole
  // to be written again: it keeps the pipe's name.
  constexpr int64_t kMaximoRenomear = int64_t{8} * 1024 * 1024;
  if (plataforma::TamanhoDe(log) > kMaximoRenomear) return;
  try {
    const std::string texto = plataforma::LerArquivoInteiro(log);
    if (texto.find(caminhoCano) != std::string::npos)
      plataforma::GravarArquivoAtomico(log, nutil::SubstituirTodos(texto, caminhoCano, backup));
  } catch (const std::exception&) {
    // The log keeps the pipe's name; a log that cannot be read is said by the backup's check.
  }
}

bool LogCompleto(const std::string& log) {
  try {
    return LogGbakCompleto(nutil::FimDoLog(log));
  } catch (const std::exception&) {
    return false;  // the archive is given up; the backup's own check records why
  }
}

}  // namespace

void TExecucao::IniciarArquivoEmFluxo() {
  // Its temporary name is its own until the archiving step gives the archive its name.
  arquivoEmFluxo_.reset();
  if (!arquivarDuranteBackup_) return;
  auto z = TArquivadorZip(OpcoesZip(sessao_.Job.SenhaCompactacao), EstadoZip())
               .Abrir(NomeTemporario(contexto_.DirDestino + "Firebird.zip"));
  if (z->zip->open(z->temporario).kept()) arquivoEmFluxo_ = std::move(z);
}

std::optional<int32_t> TExecucao::GbakNoArquivoEmFluxo(const TEntradaBase& e, const std::string& backup,
                                                       const std::string& log, const std::string& servico,
                                                       std::string& falha) {
  testeAoLado_.reset();
  plataforma::TCanoNomeado cano;
  const std::string caminhoCano = nutil::ExtrairPasta(backup) + "." + nutil::ExtrairNome(backup) + ".cano";
  if (!cano.Criar(caminhoCano)) {
    // No pipe here (a file system without FIFOs): this backup and the archive go as usual.
    arquivoEmFluxo_->Abandonar();
    arquivoEmFluxo_.reset();
    return std::nullopt;
  }
  TZipEmCurso& z = *arquivoEmFluxo_;
  TBackupEmEscrita escrita;
  TCopiaDoCano copia(z, cano, caminhoCano, backup, escrita);
  std::shared_ptr<TTesteAoLado> teste = IniciarTesteAoLado(e, backup, escrita);
  const TChamadaGbak c = MontarGbak(TOperacaoGbak::Backup, e, caminhoCano, log, servico);
  const int32_t r =
      ChamarGbak(c.argumentos, c.senha, log, nutil::TProgressoGbak(nutil::ExtrairNome(e.Banco)));
  copia.Esperar();
  NomearBackupNoLog(log, caminhoCano, backup);
  const std::string erroArquivo = copia.FecharArquivo();
  if (!erroArquivo.empty()) falha = erroArquivo;
  const bool bom = r == 0 && erroArquivo.empty() && LogCompleto(log);
  // A backup that failed ends its test restore here (the failure is the backup's).
  if (!bom) teste.reset();
  copia.AguardarArquivo(!bom);
  const bool guardado = copia.ZipOk() && bom && z.zip->finishStream().kept();
  z.semLinhas = false;
  if (guardado) {
    z.guardados.push_back(backup);
    if (const int64_t t = plataforma::TamanhoDe(backup); t > 0) z.bytesGuardados += t;
    sessao_.Interacao().Detalhe("Arquivo: " + nutil::ExtrairNome(backup));
  } else {
    // The archive holds part of a backup that failed, or could not take it: it is given up,
    // and the first set is written as usual once the backups are done.
    arquivoEmFluxo_->Abandonar();
    arquivoEmFluxo_.reset();
  }
  if (teste) {
    teste->Aguardar(sessao_.Interacao());
    testeAoLado_ = std::move(teste);
  }
  return r;
}

}  // namespace velbrak
