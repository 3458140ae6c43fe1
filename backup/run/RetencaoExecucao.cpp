#include "backup/run/RetencaoExecucao.h"

#include <algorithm>

#include "backup/retencao/Retencao.h"
#include "backup/run/Execucao.h"

namespace velbrak {

bool GrupoNovoInteiro(const TExecucao& ex) {
  if (ex.FalhaEmEntrada) return false;
  return std::all_of(ex.Falhas.begin(), ex.Falhas.end(), [](const TFalha& f) {
    return f.Passo == TPasso::Copiar || f.Passo == TPasso::Aviso || f.Passo == TPasso::FTP ||
           f.Passo == TPasso::Email || f.Passo == TPasso::S3 || f.Passo == TPasso::Retencao;
  });
}

std::vector<std::string> AplicarRetencao(TExecucao& ex, const TListaConjuntos& conjuntos) {
  TSessaoBackup& tn = ex.Sessao();
  if (tn.Job.BackupsMantidos <= 0) return {};

  // Older archives go only when this run made a whole new group to take their place: a failed
  // entry or archive (a notice that could not be written does not count) keeps them all.
  bool inteira = GrupoNovoInteiro(ex);
  std::vector<std::string> prontos;
  for (const auto& c : conjuntos)
    for (const auto& nome : c.FileBackup) {
      if (ex.Pronto(nome)) prontos.push_back(nome);
      else inteira = false;
    }

  retencao::TPedido p;
  p.Trabalho = retencao::IdentificadorTrabalho(tn.CaminhoJob);
  p.Manter = tn.Job.BackupsMantidos;
  p.Mascara = tn.Job.MascaraNome;
  p.LinhasFontes = tn.Job.PastasOrigem;
  // The folders of the run's destinations, each with what the record of the deliveries says
  // it received whole (the working folder holds every archive the run wrote whole).
  TListaDestinos& destinos = ex.Destinos();
  auto recebeu = [&ex](size_t destino, const std::string& nome) {
    return destino == 0 || std::any_of(ex.Entregas.begin(), ex.Entregas.end(), [&](const TEntrega& e) {
             return e.Destino == destino && e.Arquivo == nome;
           });
  };
  for (size_t n = 0; n < destinos.size(); ++n) {
    if (!destinos[n]->NaMaquina()) continue;
    retencao::TDestinoDaExecucao d{destinos[n].get(), {}, inteira};
    for (const auto& nome : prontos) {
      if (recebeu(n, nome)) d.Recebidos.push_back(nome);
      else d.Completo = false;
    }
    p.Destinos.push_back(std::move(d));
  }

  const auto r = retencao::Aplicar(p);
  for (const auto& a : r.Apagados)
    tn.Interacao().Status("Apagado pela retenção (manter os backups de " + std::to_string(p.Manter) +
                          " execuções): " + a);
  for (const auto& m : r.Mantidos) tn.Interacao().Status(m);
  for (const auto& f : r.Falhas) ex.Falhar(TPasso::Retencao, "", f);
  return r.Apagados;
}

}  // namespace velbrak
