// A destination that is a folder of this machine: one line of the job's destination folders.
// Line 0 is the working folder, where the archives are written; every other line receives a
// copy of each.
#pragma once

#include "backup/destinos/Destino.h"

namespace velbrak {

class TDestinoPasta final : public TDestino {
 public:
  // pasta: the destination line, ending in "/"; linha: its number among the lines (0 for the
  // working folder), which the failure lines show ("Não Copiado: [2]...").
  TDestinoPasta(std::string pasta, int linha);

  int Linha() const { return linha_; }

  TPasso Passo() const override { return TPasso::Copiar; }
  std::string Lugar() const override { return endereco_.Pasta; }
  const TEndereco& Endereco() const override { return endereco_; }
  bool NaMaquina() const override { return true; }
  bool Guarda() const override { return true; }
  bool SubstituicaoAtomica() const override { return true; }

  // The working folder receives nothing: the archives the run wrote whole are there already.
  // Another line receives a copy of each archive and volume, written under a temporary name
  // beside its target and renamed once complete; a file of that name the job may not replace
  // stays as it is. An archive not written whole, a copy that fails or a file that stays is a
  // failure "Não Copiado: [n]" + target + reason, of destination line n.
  void Enviar(const TListaConjuntos& conjuntos, TAmbienteEnvio& ambiente) override;
  // Every entry of the folder but its folders (a link, a device: Regular false); its
  // retention list and temporary files are entries like any other.
  std::vector<TArquivoNoDestino> Listar() override;
  // What the folder holds under nome, as the system tells it without following a link.
  std::optional<TArquivoNoDestino> Consultar(const std::string& nome) override;
  bool Apagar(const std::string& nome, std::string& motivo) override;
  void Baixar(const std::string& nome, const std::string& arquivo) override;

  // Copies the archive nome of the working folder to this folder; false with the reason, as
  // the failure line ends (" (reason)").
  bool Copiar(const std::string& nome, TAmbienteEnvio& ambiente, std::string& motivo) const;

 private:
  TEndereco endereco_;
  int linha_;
};

}  // namespace velbrak
