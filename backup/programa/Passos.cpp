#include "backup/programa/Passos.h"

#include "backup/delivery/EnviarEmail.h"
#include "backup/delivery/EnviarFTP.h"
#include "backup/historico/RegistroDaExecucao.h"
#include "backup/sevenzip/Compactador7Zip.h"
#include "backup/system/ContagemHibernar.h"
#include "backup/system/Energia.h"
#include "common/platform/plataforma.h"

namespace velbrak {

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
    TCompactador7Zip z({c.DirDestino, ex.Falhas, c.Log7Zip, c.Programa7Zip, c.Em7Zip, c.Cancelado,
                        sessao.Interacao(), nomeFinal});
    try {
      for (const auto& nome : z.Compactar7Zip(conjuntos, {sessao.Job.MemoExclusao, c.Senha})) {
        ex.MarcarPronto(nome);
        ex.RegistrarGravado(c.DirDestino + nome);
      }
    } catch (const TParadaSilenciosa7Zip&) {
      throw TParadaSilenciosa();
    }
    ex.VerificarInterrupcao();
  };
  passos.EnviarFTP = [](TExecucao& ex, const TListaConjuntos& conjuntos) {
    TSessaoBackup& sessao = ex.Sessao();
    TParametrosFTP p{sessao.Job.EditHost, sessao.Job.EditUsuario, sessao.Job.EditSenhaServidor,
                     sessao.Job.EditDiretorio, sessao.Job.CheckBoxModoPassivo};
    // Only someone following the run may trust a server's new key; an unattended run refuses it.
    p.PerguntarChaveNova = !sessao.FModoAutomatico;
    TContextoExecucao& c = ex.Contexto();
    p.EmAndamento = &c.EmFTP;
    // The server's files the job may replace are those of its own record, unchanged, and only
    // with a complete archive.
    TArquivosDoTrabalhoFTP doTrabalho;
    doTrabalho.DoTrabalho = [&ex](const std::string& e, int64_t t, int64_t m) {
      return ex.Gravados().DoTrabalhoRemoto(e, {t, m});
    };
    doTrabalho.Registrar = [&ex](const TEnviadoFTP& e) {
      ex.RegistrarGravadoRemoto(e.Endereco, {e.Tamanho, e.Modificado});
    };
    doTrabalho.Completo = [&ex](const std::string& nome) { return ex.Completo(nome); };
    TResultadoFTP r = EnviarFTP(p, conjuntos, c.DirDestino, sessao.Interacao(), &doTrabalho);
    ex.Falhas.insert(ex.Falhas.end(), r.Falhas.begin(), r.Falhas.end());
    for (const auto& e : r.Enviados) ex.MarcarEntregue(e.Nome);
    for (auto& t : r.Trocados) ex.TrocarNome({t.Local, t.Remoto, EnderecoFTP(p.EditHost, r.Pasta), t.Motivo});
    if (r.PastaAlterada) {
      sessao.Job.EditDiretorio = r.Pasta;
      sessao.FChanged = true;
    }
  };
  passos.EnviarEmail = [](TExecucao& ex, const TListaConjuntos& conjuntos) {
    TSessaoBackup& sessao = ex.Sessao();
    TParametrosEmail p;
    p.EditEmailHost = sessao.Job.EditEmailHost;
    p.EditEmailUsuario = sessao.Job.EditEmailUsuario;
    p.EditEmailSenha = sessao.Job.EditEmailSenha;
    p.EditEmails = sessao.Job.EditEmails;
    p.EditDivdirAnexo = sessao.Job.EditDivdirAnexo;
    p.ListarBases = sessao.ListarBases();
    p.MemoBackup = sessao.Job.MemoBackup;
    p.MemoExclusao = sessao.Job.MemoExclusao;
    p.EditDestino = sessao.Job.EditDestino;
    std::vector<std::string> enviados;
    EnviarEmail(p, conjuntos, ex.Contexto().DirDestino, ex.Falhas, sessao.Interacao(), &enviados);
    for (const auto& nome : enviados) ex.MarcarEntregue(nome);
  };
  // The console counts down on the terminal; the window replaces this with its own countdown.
  passos.PerguntarHibernar = &PerguntarHibernarConsole;
  passos.Hibernar = [] { return Hibernar(false); };
  return passos;
}

TResultadoExecucao ExecutarBackup(TSessaoBackup& sessao) {
  TExecucao ex(sessao, PassosDoPrograma());
  ex.ResumoFinal = sessao.FModoAutomatico;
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
