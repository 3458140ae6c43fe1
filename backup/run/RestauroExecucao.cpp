// The run's restore after a backup: RestaurarBase over the entry's database, its outcome made a
// failure record and a notice as the run makes them.
#include <string>

#include "backup/run/Execucao.h"
#include "backup/run/Interrupcao.h"
#include "backup/run/Restauro.h"

namespace velbrak {

bool TExecucao::FalharRestauro(const TEntradaBase& e, const std::string& falha) {
  if (!sessao_.FModoAutomatico) throw TErroExecucao(falha);
  FalhaEmEntrada = true;
  Falhar("Restore", e.EditBase, falha);
  Avisar("Falha ao realizar o Restore Automático",
         "Ocorreu uma falha ao realizar o Restore Automático do sistema: \r\n" + falha);
  return false;
}

bool TExecucao::Restaurar(size_t i, const std::string& backup) {
  const TEntradaBase& e = sessao_.Job.Bases[i];
  contexto_.Log7Zip.clear();
  TRestauroFeito r;
  try {
    r = RestaurarBase(e, backup, sessao_.Config(), sessao_.Interacao(), [] { return SinalRecebido() != 0; });
  } catch (const TErroRestauro& ex) {
    throw TErroExecucao(ex.what());  // the database could not be put back
  }
  contexto_.LogGbak = r.Saida;
  // In an unattended run a database that cannot be moved aside is a failed entry; the others
  // go on.
  const std::string entrada = e.AsText(false);
  switch (r.Desfecho) {
    case TDesfechoRestauro::Restaurada:
      if (sessao_.FModoAutomatico)
        Avisar("Backup e restauração realizados com sucesso",
               "O Backup e restauração Automáticos do sistema foram realizados com sucesso, nenhum problema "
               "encontrado. ");
      return true;
    case TDesfechoRestauro::Recusada:
      return FalharRestauro(e, "Restore:\r\n" + entrada + "\r\n" + r.Motivo);
    case TDesfechoRestauro::Interrompida:
      // The stop is the run's signal, raised here; had it gone, the restore failed all the same.
      VerificarInterrupcao();
      [[fallthrough]];
    case TDesfechoRestauro::FalhaGbak:
      return FalharRestauro(e, FalhaGbak("Restore", r.Codigo, e, r.Log));
    case TDesfechoRestauro::NaoAbre:
    case TDesfechoRestauro::ForaDeLinha:
      break;
  }
  const std::string motivo = r.Desfecho == TDesfechoRestauro::ForaDeLinha
                                 ? "A base restaurada ficou fora de linha (shutdown)."
                                 : "A base restaurada não abre: " + r.Motivo;
  return FalharRestauro(e, "Restore:\r\nError cod: " + std::to_string(r.Codigo) + "\r\n" + entrada + "\r\n" +
                               motivo + (r.Saida.empty() ? "" : "\r\n" + r.Saida));
}

}  // namespace velbrak
