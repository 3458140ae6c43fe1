// The archiving step: one archive per backup set, with the ZIP writer or with 7-Zip.
#include <memory>
#include <utility>

#include "backup/run/ArquivadorZip.h"
#include "backup/run/Execucao.h"
#include "backup/run/Interrupcao.h"

namespace velbrak {

// Carries out the run's archiving step behind one interface, TArquivador, with either the 7-Zip
// hook or the ZIP writer doing the work. Compactar stores the password in the run's context, then
// ArquivadorDoJob picks the archiver from the job. The ZIP writer gets its settings from OpcoesZip
// and reports back to the run through the callbacks of EstadoZip.
std::string ExtensaoDoArquivador(bool usar7Zip) { return usar7Zip ? ".7z" : ".zip"; }

namespace {

constexpr const char* kAvisoCifraTradicional =
    "Aviso: os arquivos ZIP usam a criptografia Tradicional, que se quebra sem a senha (ataque de "
    "texto conhecido: bastam uns 12 bytes conhecidos de um arquivo guardado); escolha AES-256 em "
    "Criptografia (ComboCriptografia).";

// 7-Zip lives in its own library; the run reaches it through its hook, which records the
// archives' failures in the run.
class TArquivador7Zip : public TArquivador {
 public:
  TArquivador7Zip(std::function<void(TExecucao&, TListaConjuntos&)> compactar, TExecucao& execucao)
      : compactar_(std::move(compactar)), execucao_(execucao) {}
  std::string Nome() const override { return "7-Zip"; }
  std::string Extensao() const override { return ExtensaoDoArquivador(true); }
  void Compactar(TListaConjuntos& conjuntos) override {
    // Calling an empty std::function would throw std::bad_function_call; this check gives the
    // run's own error and message instead.
    if (!compactar_) throw TErroExecucao("Compactação com 7-Zip não disponível nesta versão.");
    compactar_(execucao_, conjuntos);
  }

 private:
  std::function<void(TExecucao&, TListaConjuntos&)> compactar_;
  TExecucao& execucao_;
};

}  // namespace

// PrepararPastaDeTrabalho calls this before the working folder is created, so an unreadable cipher
// or permission stops the run early. OpcoesZip and ModoArquivos do not throw for such values: they
// fall back to AES-256 and 0600.
void TExecucao::VerificarOpcoesArquivos() const {
  if (!LerCifraZip(sessao_.Job.CifraZip)) throw TErroExecucao(ProblemaCifraZip(sessao_.Job.CifraZip));
  std::string problema;
  if (!LerPermissaoArquivos(sessao_.Job.PermissaoArquivos, problema)) throw TErroExecucao(problema);
}

unsigned TExecucao::ModoArquivos() const {
  std::string problema;
  // 0600 lets only the file's owner read and write it.
  return LerPermissaoArquivos(sessao_.Job.PermissaoArquivos, problema).value_or(0600);
}

TOpcoesZip TExecucao::OpcoesZip(const std::string& senha) const {
  TOpcoesZip o;
  o.LimiteVolume = LimiteVolumeZip;
  o.Senha = senha;
  o.Cifra = LerCifraZip(sessao_.Job.CifraZip).value_or(TCifraZip::Aes256) == TCifraZip::Tradicional
                ? zipw::Encryption::Traditional
                : zipw::Encryption::Aes256;
  o.ModoArquivo = ModoArquivos();
  o.Exclusoes = sessao_.Job.MascarasExclusao;
  return o;
}

// The callbacks capture this, so the run must outlive the returned state and stay at the same
// address.
TEstadoZip TExecucao::EstadoZip() {
  return {.DirDestino = contexto_.DirDestino,
          .Falhas = Falhas,
          .Interacao = sessao_.Interacao(),
          .Cancelamento = contexto_.Cancelamento,
          .EntradaFalhou = EntradaFalhou(),
          .NomeFinal = [this](const std::string& nome, bool completo,
                              std::string& motivo) { return EscolherNome(nome, completo, motivo); },
          .Pronto =
              [this](const std::string& nome, const std::string& arquivo) {
                MarcarPronto(nome);
                // A volume is as complete as its archive.
                if (nome != arquivo && Completo(arquivo)) MarcarCompleto(nome);
                // The full path is recorded because PodeSubstituir later asks the same register
                // whether an existing file belongs to this job.
                RegistrarGravado(contexto_.DirDestino + nome);
              },
          .VerificarInterrupcao = [this] { VerificarInterrupcao(); }};
}

std::unique_ptr<TArquivador> TExecucao::ArquivadorDoJob() {
  // 7-Zip returns before the streamed archive is touched; Executar allows streaming only for ZIP.
  if (sessao_.Job.Usar7Zip) return std::make_unique<TArquivador7Zip>(passos_.Compactar7Zip, *this);
  TOpcoesZip opcoes = OpcoesZip(contexto_.Senha);
  // The archive written with the database backups goes on in the archiving step.
  opcoes.EmFluxo = std::move(arquivoEmFluxo_);
  // The archiver now owns the streamed archive. Moving need not leave the member empty, so the
  // reset makes sure of it.
  arquivoEmFluxo_.reset();
  return std::make_unique<TArquivadorZip>(std::move(opcoes), EstadoZip());
}

void TExecucao::Compactar(TListaConjuntos& conjuntos) {
  // This must precede ArquivadorDoJob, which reads the password from the context.
  contexto_.Senha = sessao_.Job.SenhaCompactacao;
  // The warning needs all three: ZIP, a password and the traditional cipher.
  if (!sessao_.Job.Usar7Zip && !contexto_.Senha.empty() &&
      LerCifraZip(sessao_.Job.CifraZip) == TCifraZip::Tradicional)
    sessao_.Interacao().Relatar(kAvisoCifraTradicional, nutil::TNivel::Aviso);
  ArquivadorDoJob()->Compactar(conjuntos);
}

}  // namespace velbrak
