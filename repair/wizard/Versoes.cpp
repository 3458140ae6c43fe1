// gbak, gfix and the client library must come from the same Firebird release; gbak's version
// is the reference, and a version-named copy beside a file may be swapped in. A file that the
// distribution's packages own is never replaced: the matching copy is put beside the program
// and used from there.
#include "common/Caminhos.h"
#include "common/CopiasVersao.h"
#include "common/Texto.h"
#include "common/firebird/FbCliente.h"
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

bool MesmaPasta(const std::string& a, const std::string& b) {
  const auto pa = plataforma::CaminhoResolvido(nutil::ExcluirDelimitador(a));
  const auto pb = plataforma::CaminhoResolvido(nutil::ExcluirDelimitador(b));
  return pa && pb && *pa == *pb;
}

}  // namespace

bool TAssistente::VersoesCorretas() {
  using nutil::IguaisSemCaixa;
  using nutil::TVarianteRenomear;
  bool resultado = true;
  // Bare names are looked up in the program's folder (set by Iniciar, else the settings' one).
  const std::string pasta = DirPrograma.empty() ? config_.DirPrograma() : DirPrograma;
  const std::string G = Gbak;
  const std::string X = Gfix;
  const std::string Vg = nutil::VersaoArquivo(G);
  const std::string Vx = nutil::VersaoArquivo(X);
  if (!IguaisSemCaixa(Vg, Vx)) {
    const std::string A = nutil::LocalizarVersaoAproximada(Vg, X, TVarianteRenomear::Reparo, pasta);
    if (A.empty()) {
      interacao_.Aviso(TextoAviso(X, Vx, Vg, G));
      resultado = false;
    } else if (!IguaisSemCaixa(nutil::VersaoArquivo(A), Vx)) {
      if (!nutil::ArquivoDoSistema(X)) {
        nutil::RenomearArqVerAproximada(X, A, interacao_, TVarianteRenomear::Reparo, pasta);
      } else {
        // The installed gfix stays as the package put it; the copy beside the program takes
        // its place in the field.
        const std::string copia = nutil::IncluirDelimitador(DirPrograma) + nutil::ExtrairNome(X);
        const std::string Va = nutil::VersaoArquivo(A);
        if (!nutil::ArquivoDoSistema(copia) && !IguaisSemCaixa(nutil::VersaoArquivo(copia), Va))
          nutil::RenomearArqVerAproximada(copia, A, interacao_, TVarianteRenomear::Reparo, pasta);
        if (IguaisSemCaixa(nutil::VersaoArquivo(copia), Va)) {
          Gfix = copia;
        } else {
          interacao_.Aviso(TextoAviso(X, Vx, Vg, G));
          resultado = false;
        }
      }
    }
  }

  // The client library that this program has loaded, as the loader tells it; another file of
  // the same name elsewhere does not count.
  const nutil::TClienteCarregado cliente = nutil::BibliotecaClienteCarregada();
  const std::string& Vc = cliente.versao;
  const std::string nomeCliente = cliente.arquivo.empty() ? std::string(kBibliotecaCliente) : cliente.arquivo;
  if (IguaisSemCaixa(Vg, Vc)) return resultado;
  const std::string C =
      nutil::LocalizarVersaoAproximada(Vg, kBibliotecaCliente, TVarianteRenomear::Reparo, pasta);
  // A copy can only take effect where the loaded library lives: in the program's folder.
  const bool trocavel = !cliente.arquivo.empty() &&
                        MesmaPasta(nutil::ExtrairPasta(cliente.arquivo), DirPrograma) &&
                        !nutil::ArquivoDoSistema(cliente.arquivo);
  if (C.empty()) {
    interacao_.Aviso(TextoAviso(nomeCliente, Vc, Vg, G));
    resultado = false;
  } else if (!trocavel) {
    interacao_.Aviso(TextoAviso(nomeCliente, Vc, Vg, G) + CRLF + CRLF + "A cópia " + C +
                     " não é usada: o programa carrega a biblioteca " + nomeCliente + ".");
    resultado = false;
  } else if (!IguaisSemCaixa(nutil::VersaoArquivo(C), Vc) &&
             !IguaisSemCaixa(nutil::VersaoArquivo(cliente.arquivo), Vg)) {
    // The loader keeps the library it has mapped: the copy is used from the next start on.
    nutil::RenomearArqVerAproximada(cliente.arquivo, C, interacao_, TVarianteRenomear::Reparo, pasta);
  }
  return resultado;
}

}  // namespace tornafix
