#include "backup/programa/Passos.h"

#include "backup/delivery/DestinoEmail.h"
#include "backup/delivery/DestinoFTP.h"
#include "backup/delivery/DestinoS3.h"
#include "backup/historico/RegistroDaExecucao.h"
#include "backup/run/RetencaoExecucao.h"
#include "backup/sevenzip/Compactador7Zip.h"
#include "backup/system/ContagemHibernar.h"
#include "backup/system/Energia.h"
#include "common/platform/plataforma.h"

namespace velbrak {

TListaDestinos DestinosDoJob(TExecucao& ex) {
  const TJob& job = ex.Sessao().Job;
  TListaDestinos d = DestinosDasPastas(ex);
  if (job.EnviarPorFtp) d.push_back(std::make_unique<TDestinoFTP>(ex.Sessao(), &ex.Contexto().EmFTP));
  if (job.EnviarS3)
    d.push_back(std::make_unique<TDestinoS3>(
        ex.Sessao(), [&ex] { return GrupoNovoInteiro(ex); }, &ex.ApagadosPelaRetencao));
  if (job.EnviarPorEmail) d.push_back(std::make_unique<TDestinoEmail>(ex.Sessao()));
  return d;
}

TPassosExternos PassosDoPrograma() {
  TPassosExternos passos;
  passos.Localizar7Zip = [] { return TCompactador7Zip::Localizar7Zip(); };
  passos.LimparErro7Zip = &TCompactador7Zip::LimparErro7Zip;
  passos.Compactar7Zip = [](TExecucao& ex, TListaConjuntos& conjuntos) {
    TSessaoBackup& sessao = ex.Sessao();
    TContextoExecucao& c = ex.Contexto();
    // An archive replaces an earlier one of its name only when it is complete (every source
    // read, every database entry's backup in the first set) and the earlier one is the job's.
    auto nomeFinal = [&ex](size_t indice, const std::string& nome, bool semAvisos, std::string& motivo) {
      return ex.EscolherNome(nome, semAvisos && (indice != 0 || !ex.EntradaFalhou()), motivo);
    };
    TCompactador7Zip z(
        {c.DirDestino, ex.Falhas, c.Log7Zip, c.Programa7Zip, c.Cancelamento, sessao.Interacao(), nomeFinal});
    try {
      for (const auto& nome :
           z.Compactar7Zip(conjuntos, {sessao.Job.MascarasExclusao, c.Senha, ex.ModoArquivos()})) {
        ex.MarcarPronto(nome);
        ex.RegistrarGravado(c.DirDestino + nome);
      }
    } catch (const TParadaSilenciosa7Zip&) {
      throw TParadaSilenciosa();
    }
    ex.VerificarInterrupcao();
  };
  passos.Destinos = &DestinosDoJob;
  passos.AvisarPorEmail = &EnviarAvisoEmail;
  // The console counts down on the terminal; the window replaces this with its own countdown.
  passos.PerguntarHibernar = &PerguntarHibernarConsole;
  passos.Hibernar = [] { return Hibernar(false); };
  return passos;
}

TResultadoExecucao ExecutarBackup(TSessaoBackup& sessao) {
  TExecucao ex(sessao, PassosDoPrograma());
  ex.ResumoFinal = sessao.ModoAutomatico;
  try {
    return historico::ExecutarComHistorico(ex);
  } catch (const std::exception&) {
    // The summary that ends an unattended run on the console already said what stopped it
    // ("Parou: ..."): the start-up ends as after an error without saying it again.
    if (ex.ResumoFinal) throw TParadaSilenciosa();
    throw;
  }
}

}  // namespace velbrak
