// The job's server folder as a destination of the run: FTP, FTPS, FTPES or SFTP, as the
// scheme of the "FTP " page's host field says (EnviarFTP.h).
#pragma once

#include <optional>

#include "backup/delivery/EnviarFTP.h"
#include "backup/destinos/Destino.h"

namespace velbrak {

class TSessaoBackup;

class TDestinoFTP final : public TDestino {
 public:
  // The server and folder of the session's job. emAndamento: the run's flag raised while
  // files are sent (none when not given).
  explicit TDestinoFTP(TSessaoBackup& sessao, bool* emAndamento = nullptr);
  ~TDestinoFTP() override;

  TPasso Passo() const override { return TPasso::FTP; }
  std::string Lugar() const override { return lugar_; }  // EnderecoFTP
  const TEndereco& Endereco() const override { return servidor_.Endereco; }
  bool NaMaquina() const override { return false; }
  bool Guarda() const override { return true; }
  // FTP renames over the earlier file (RNTO); SFTP moves it aside first.
  bool SubstituicaoAtomica() const override { return servidor_.Protocolo != TProtocoloFTP::SFTP; }

  // The upload of EnviarFTP: an SFTP key never seen is offered only when someone follows the
  // run; a file the server holds under an archive's name is replaced only when the job's record
  // says the job wrote it; a "\" the upload turned into "/" in the folder goes back into the
  // job, which then counts as changed.
  void Enviar(const TListaConjuntos& conjuntos, TAmbienteEnvio& ambiente) override;
  std::vector<TArquivoNoDestino> Listar() override;
  std::optional<TArquivoNoDestino> Consultar(const std::string& nome) override;
  bool Apagar(const std::string& nome, std::string& motivo) override;
  void Baixar(const std::string& nome, const std::string& arquivo) override;

 private:
  TParametrosFTP Parametros() const;
  TConexaoPastaFTP& Conexao();

  TSessaoBackup& sessao_;
  bool* emAndamento_;
  TServidorFTP servidor_;
  std::string lugar_;
  std::optional<TConexaoPastaFTP> conexao_;  // for what is done there besides sending
};

}  // namespace velbrak
