// Copies the product's UDF libraries into the Firebird server's UDF folder: every library of
// the folder "udf_" + platform beside the program that the server's folder does not hold yet.
#pragma once

#include <string>

#include "common/Interacao.h"
#include "common/Marcadores.h"
#include "common/Texto.h"

namespace tornafix {

class TCopiadorUdf {
 public:
  // The folders of this machine: DiretorioOrigem is the program's folder + "udf_" + the
  // platform of this build (udf_linux64), DiretorioDestino the UDF folder of the installation
  // that LocalizarFirebird finds (empty when there is none; nutil::TErroInstalacaoFirebird when
  // FIREBIRD names a folder that is not there). The program's folder comes from config;
  // messages go to interacao.
  TCopiadorUdf(nutil::TConfig& config, nutil::TInteracao& interacao);
  // Explicit folders (with or without the trailing delimiter); an empty destination does
  // nothing, as a machine without Firebird.
  TCopiadorUdf(const std::string& origem, const std::string& destino, nutil::TInteracao& interacao);

  // Lists both folders, keeps in Arquivos only what is still to be copied (Filtrar) and copies
  // it. A name already in the destination, in any letter case, is never replaced. Each copy
  // that fails shows one message and the others go on. Returns the number of failed copies.
  int Executar();
  // Removes from Arquivos every name found in ArquivosDestino (letter case ignored), and the
  // dorudf library as well when the destination already has FreeAdHocUDF (either named as on
  // Windows, "dorudf.dll", or as here, "libdorudf.so", "dorudf.so.1", ...).
  void Filtrar();

  std::string DiretorioOrigem;
  std::string DiretorioDestino;
  nutil::TListaTextos Arquivos;         // file names (no folder) of the source
  nutil::TListaTextos ArquivosDestino;  // file names (no folder) already in the destination

 private:
  nutil::TInteracao& FInteracao;
};

// The source folder of this build: the program's folder + "udf_" + NomePlataforma() + "/".
std::string DiretorioOrigemUDFs(nutil::TConfig& config);
// The destination: the installation's UDF folder (the Debian layout spells it "UDF"), or ""
// when no Firebird installation was found.
std::string DiretorioDestinoUDFs(const std::string& raizFirebird = "");

}  // namespace tornafix
