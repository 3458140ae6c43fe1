// The test restore of a database backup made beside the backup: gbak -c reads, on its standard
// input, the backup file behind the copy of gbak's pipe (TBackupEmEscrita), into the scratch
// database, so the test ends shortly after the backup instead of after a second full read. The
// restore falling behind never holds the backup up: it reads the file at its own pace.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "backup/job/Job.h"
#include "backup/run/BackupEmEscrita.h"
#include "backup/run/Restauro.h"
#include "backup/run/RestauroFluxo.h"
#include "common/Interacao.h"
#include "common/Marcadores.h"
#include "common/platform/SemCopia.h"

namespace velbrak {

class TTesteAoLado : private plataforma::TSemCopia {
 public:
  // Starts gbak -c into teste.EditBase (which must not exist) reading backup as escrita writes
  // it (escrita must outlive the restore until Aguardar returns); log: gbak's log; rotulo and nomeNaLinha:
  // what its progress line says. parar is asked while gbak works (true ends it). Raises TErroRestauro when
  // gbak cannot start.
  TTesteAoLado(nutil::TConfig& config, const TEntradaBase& teste, const std::string& log,
               const std::string& rotulo, const std::string& nomeNaLinha, TBackupEmEscrita& escrita,
               const std::string& backup, std::function<bool()> parar);
  // A test given up (the backup failed, a stop): gbak's input ends, gbak ends, and nothing of
  // the scratch database stays, nor its log.
  ~TTesteAoLado();

  // Once the copy of the backup ended: waits for the restore, its progress line on interacao
  // while it goes on; how it ended (a restored database is at teste.EditBase).
  const TRestauroFeito& Aguardar(nutil::TInteracao& interacao);
  // How it ended, once Aguardar returned.
  const TRestauroFeito& Feito() const { return feito_; }
  // The scratch database.
  const std::string& Base() const { return base_; }

 private:
  // The progress lines of gbak's restore, kept for the run's thread to show.
  class TLinhas : public nutil::TInteracao {
   public:
    void Mensagem(const std::string&) override {}
    void Erro(const std::string&) override {}
    void Aviso(const std::string&) override {}
    bool SimNao(const std::string&) override { return false; }
    nutil::TResposta SimNaoCancelar(const std::string&) override { return nutil::TResposta::Cancelar; }
    std::string EscolherArquivoSalvar(const std::string&, const std::string&, const std::string&) override {
      return {};
    }
    std::string EscolherPasta(const std::string&, const std::string&) override { return {}; }
    void Status(const std::string& texto) override;
    void Progresso(int, int) override {}
    void ProcessarMensagens() override {}
    // The latest line since the last call; false when none came.
    bool Nova(std::string& texto);

   private:
    std::mutex m_;
    std::string texto_;
    bool nova_ = false;
  };

  void Alimentar();
  void Concluir();

  std::string base_;
  std::string backup_;
  TBackupEmEscrita& escrita_;
  std::function<bool()> parar_;
  TLinhas linhas_;
  TRestauroFluxo restauro_;
  plataforma::TEscritaCano entrada_;
  std::atomic<bool> desistir_{false};
  std::mutex m_;
  std::condition_variable cv_;
  bool concluido_ = false;
  TRestauroFeito feito_;
  std::thread alimentar_;
  std::thread concluir_;
};

}  // namespace velbrak
