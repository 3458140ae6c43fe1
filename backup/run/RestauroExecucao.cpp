// The run's restore after a backup: RestaurarBase over the entry's database, its outcome made a
// failure record and a notice as the run makes them.
#include <string>

#include "backup/run/Execucao.h"
#include "backup/run/Interrupcao.h"
#include "backup/run/Restauro.h"

namespace velbrak {

bool TExecucao::Restaurar(size_t i, const std::string& backup) {
  const TEntradaBase& e = sessao_.Job.Bases[i];
  contexto_.Log7Zip.clear();
  TRestauroFeito r;
  try {
    r = RestaurarBase(e, backup, sessao_.Config(), sessao_.Interacao(), contexto_.Cancelamento);
  } catch (const TErroRestauro& ex) {
    throw TErroExecucao(ex.what());  // the database could not be put back
  }
  contexto_.LogGbak = r.Saida;
  const std::string entrada = e.AsText(false);
  // After a gbak that ended well: why the new database did not stay, with gbak's other lines.
  auto aposGbak = [&](const std::string& motivo) {
    return "Restore:\r\nError cod: " + std::to_string(r.Codigo) + "\r\n" + entrada + "\r\n" + motivo +
           (r.Saida.empty() ? "" : "\r\n" + r.Saida);
  };
  std::string falha;
  switch (r.Desfecho) {
    case TDesfechoRestauro::Restaurada:
      if (sessao_.ModoAutomatico)
        Avisar("Backup e restauração realizados com sucesso",
               "O Backup e restauração Automáticos do sistema foram realizados com sucesso, nenhum problema "
               "encontrado. ");
      return true;
    case TDesfechoRestauro::Recusada:
      // In an unattended run a database that cannot be moved aside is a failed entry; the
      // others go on.
      falha = "Restore:\r\n" + entrada + "\r\n" + r.Motivo;
      break;
    case TDesfechoRestauro::Interrompida:
      // The stop is the run's signal, raised here; had it gone, the restore failed all the same.
      VerificarInterrupcao();
      [[fallthrough]];
    case TDesfechoRestauro::FalhaGbak:
      falha = FalhaGbak("Restore", r.Codigo, e, r.Log);
      break;
    case TDesfechoRestauro::NaoAbre:
      falha = aposGbak("A base restaurada não abre: " + r.Motivo);
      break;
    case TDesfechoRestauro::ForaDeLinha:
      falha = aposGbak("A base restaurada ficou fora de linha (shutdown).");
      break;
  }
  return FalharEntrada(TPasso::Restore, e, falha, "Restore Automático");
}

}  // namespace velbrak
