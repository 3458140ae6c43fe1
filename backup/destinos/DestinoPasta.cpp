#include "backup/destinos/DestinoPasta.h"

#include <stdexcept>

#include "common/Andamento.h"
#include "common/Caminhos.h"
#include "common/OperacoesArquivo.h"
#include "common/platform/plataforma.h"

namespace velbrak {

TDestinoPasta::TDestinoPasta(std::string pasta, int linha) : linha_(linha) {
  endereco_.Pasta = std::move(pasta);
}

bool TDestinoPasta::Copiar(const std::string& nome, TAmbienteEnvio& ambiente, std::string& motivo) const {
  const std::string alvo = endereco_.Pasta + nome;
  // The copy goes to a temporary name beside the target and is renamed when complete, so a
  // full disk never leaves a truncated archive under the final name.
  plataforma::CriarCaminho(nutil::ExtrairPasta(alvo));
  // A file of that name the job did not write (or an earlier archive of its own while this one
  // is not complete) stays as it is.
  if (std::string porque; !ambiente.PodeSubstituir(alvo, nome, porque)) {
    motivo = " (" + porque + "; nada foi substituído)";
    return false;
  }
  const std::string origem = ambiente.PastaTrabalho() + nome;
  nutil::TAndamento andamento(ambiente.Interacao(), "Copiando " + nome + " para " + nutil::ExtrairPasta(alvo),
                              nutil::TamanhoArquivo(origem));
  if (!nutil::CopiarArquivo(origem, alvo, false, [&](int64_t feito, int64_t) { andamento.Avancar(feito); })) {
    motivo = " (" + plataforma::TextoSistemaErro(plataforma::UltimoErro()) + ")";
    return false;
  }
  return true;
}

void TDestinoPasta::Enviar(const TListaConjuntos& conjuntos, TAmbienteEnvio& ambiente) {
  for (const auto& c : conjuntos)
    for (const auto& nome : c.FileBackup) {
      if (linha_ == 0) {
        if (ambiente.Pronto(nome)) ambiente.Entregue({nome, endereco_.Pasta + nome});
        continue;
      }
      // A stopped run copies nothing more (the copy under way stopped at its block).
      ambiente.VerificarInterrupcao();
      // An archive this run did not write whole is not copied: the target keeps what it had.
      std::string motivo;
      if (ambiente.Pronto(nome) && Copiar(nome, ambiente, motivo))
        ambiente.Entregue({nome, endereco_.Pasta + nome});
      else
        ambiente.Falhou({Passo(), nome,
                         "Não Copiado: [" + std::to_string(linha_) + "]" + endereco_.Pasta + nome + motivo,
                         linha_});
    }
}

std::optional<TArquivoNoDestino> TDestinoPasta::Consultar(const std::string& nome) {
  const auto st = plataforma::EstadoEntrada(endereco_.Pasta + nome, false);
  if (!st || st->tipo == plataforma::TTipoEntrada::Falta) return std::nullopt;
  return TArquivoNoDestino{nome, st->tamanho, st->modificadoNs,
                           st->tipo == plataforma::TTipoEntrada::Arquivo};
}

std::vector<TArquivoNoDestino> TDestinoPasta::Listar() {
  std::vector<std::string> nomes;
  if (!plataforma::EnumerarPasta(
          endereco_.Pasta,
          [&](const plataforma::TEntradaPasta& e) {
            if (!e.pasta) nomes.push_back(e.nome);
            return true;
          },
          true))
    throw std::runtime_error(plataforma::TextoSistemaErro(plataforma::UltimoErro()) + " (" + endereco_.Pasta +
                             ")");
  std::vector<TArquivoNoDestino> r;
  for (const auto& nome : nomes)
    if (auto a = Consultar(nome)) r.push_back(std::move(*a));
  return r;
}

bool TDestinoPasta::Apagar(const std::string& nome, std::string& motivo) {
  if (plataforma::ApagarArquivo(endereco_.Pasta + nome)) return true;
  motivo = plataforma::TextoSistemaErro(plataforma::UltimoErro());
  return false;
}

void TDestinoPasta::Baixar(const std::string& nome, const std::string& arquivo) {
  if (!nutil::CopiarArquivo(endereco_.Pasta + nome, arquivo, false))
    throw std::runtime_error(plataforma::TextoSistemaErro(plataforma::UltimoErro()) + " (" + endereco_.Pasta +
                             nome + ")");
}

}  // namespace velbrak
