// gbak, gfix and the client library must come from the same Firebird release; gbak's version
// is the reference, and a version-named copy beside a file may be swapped in.
#include "common/nUtilMini.h"
#include "common/nUtilVersao.h"
#include "common/platform/plataforma.h"
#include "repair/wizard/Assistente.h"

namespace tornafix {

namespace {

std::string TextoAviso(const std::string& arquivo, const std::string& versao, const std::string& esperada,
                       const std::string& referencia) {
  return "A versão do arquivo " + arquivo + " é " + versao + CRLF + " e esperava-se " + esperada +
         " que é a versão do arquivo " + referencia + "." + CRLF + CRLF +
         "Favor copiar a versão correta para o diretório do aplicativo.";
}

}  // namespace

bool TnAssistente::VersoesCorretas() {
  using nutil::IguaisSemCaixa;
  using nutil::VarianteRenomear;
  bool resultado = true;
  const std::string& G = nEditgbak;
  const std::string& X = nEditgfix;
  const std::string Vg = nutil::VersaoArquivo(G);
  const std::string Vx = nutil::VersaoArquivo(X);
  if (!IguaisSemCaixa(Vg, Vx)) {
    const std::string A = nutil::LocalizarVersaoAproximada(Vg, X, VarianteRenomear::Reparo);
    if (A.empty()) {
      interacao_.Aviso(TextoAviso(X, Vx, Vg, G));
      resultado = false;
    } else if (!IguaisSemCaixa(nutil::VersaoArquivo(A), Vx)) {
      nutil::RenomearArqVerAproximada(X, A, VarianteRenomear::Reparo);
    }
  }

  // The copy in the program's folder comes first, as the loader of a program's own libraries
  // takes it; otherwise the one the system would load.
  const std::string local = nutil::IncluirDelimitador(DirPrograma) + kBibliotecaCliente;
  const std::string Vc = nutil::VersaoArquivo(plataforma::ArquivoExiste(local) ? local : kBibliotecaCliente);
  if (IguaisSemCaixa(Vg, Vc)) return resultado;
  const std::string C = nutil::LocalizarVersaoAproximada(Vg, kBibliotecaCliente, VarianteRenomear::Reparo);
  if (C.empty()) {
    interacao_.Aviso(TextoAviso(kBibliotecaCliente, Vc, Vg, G));
    resultado = false;
  } else if (!IguaisSemCaixa(nutil::VersaoArquivo(C), Vc)) {
    nutil::RenomearArqVerAproximada(kBibliotecaCliente, C, VarianteRenomear::Reparo);
  }
  return resultado;
}

}  // namespace tornafix
