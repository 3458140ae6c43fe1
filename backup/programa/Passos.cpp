#include "backup/programa/Passos.h"

#include "backup/delivery/EnviarEmail.h"
#include "backup/delivery/EnviarFTP.h"
#include "backup/sevenzip/Compactador7Zip.h"
#include "backup/system/Energia.h"
#include "backup/system/ContagemHibernar.h"
#include "common/platform/plataforma.h"

namespace velbrak {

TPassosExternos PassosDoPrograma() {
  TPassosExternos passos;
  passos.Localizar7Zip = [] { return TnCompactador7Zip::Localizar7Zip(); };
  passos.LimparErro7Zip = &TnCompactador7Zip::LimparErro7Zip;
  passos.Compactar7Zip = [](TExecucao& ex, TListaConjuntos& conjuntos) {
    TnBackup& tn = ex.Janela();
    TnCompactador7Zip z({tn.FDirDestino, tn.FErro, tn.FLogCmd, tn.FFile7Zip, tn.Em7Zip, tn.Cancel7Zip, tn.Interacao()});
    try {
      for (const auto& nome : z.Compactar7Zip(conjuntos, {tn.Job.MemoExclusao, tn.FPassword})) ex.MarcarPronto(nome);
    } catch (const TParadaSilenciosa7Zip&) {
      throw TParadaSilenciosa();
    }
    ex.VerificarInterrupcao();
  };
  passos.EnviarFTP = [](TExecucao& ex, const TListaConjuntos& conjuntos) {
    TnBackup& tn = ex.Janela();
    ParametrosFTP p{tn.Job.EditHost, tn.Job.EditUsuario, tn.Job.EditSenhaServidor, tn.Job.EditDiretorio,
                    tn.Job.CheckBoxModoPassivo};
    bool alterado = false;
    std::vector<std::string> enviados;
    EnviarFTP(p, alterado, conjuntos, tn.FDirDestino, tn.FErro, tn.Interacao(), tn.EmFTP, &enviados);
    for (const auto& nome : enviados) ex.MarcarEntregue(nome);
    if (alterado) {
      tn.Job.EditDiretorio = p.EditDiretorio;
      tn.FChanged = true;
    }
  };
  passos.EnviarEmail = [](TExecucao& ex, const TListaConjuntos& conjuntos) {
    TnBackup& tn = ex.Janela();
    ParametrosEmail p;
    p.EditEmailHost = tn.Job.EditEmailHost;
    p.EditEmailUsuario = tn.Job.EditEmailUsuario;
    p.EditEmailSenha = tn.Job.EditEmailSenha;
    p.EditEmails = tn.Job.EditEmails;
    p.EditDivdirAnexo = tn.Job.EditDivdirAnexo;
    p.ListarBases = tn.ListarBases();
    p.MemoBackup = tn.Job.MemoBackup;
    p.MemoExclusao = tn.Job.MemoExclusao;
    p.EditDestino = tn.Job.EditDestino;
    std::vector<std::string> enviados;
    EnviarEmail(p, conjuntos, tn.FDirDestino, tn.FErro, tn.Interacao(), &enviados);
    for (const auto& nome : enviados) ex.MarcarEntregue(nome);
  };
  // The console counts down on the terminal; the window replaces this with its own countdown.
  passos.PerguntarHibernar = &PerguntarHibernarConsole;
  passos.Hibernar = [] { Hibernar(false); };
  return passos;
}

TResultadoExecucao ExecutarBackup(TnBackup& janela) {
  TExecucao ex(janela, PassosDoPrograma());
  return ex.Executar();
}

}  // namespace velbrak
