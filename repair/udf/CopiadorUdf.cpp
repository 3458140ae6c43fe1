/*
 * Copies UDF libraries from the program's platform folder to the Firebird server's UDF folder,
 * leaving out those the server already holds. Executar lists both folders into Arquivos and
 * ArquivosDestino, calls Filtrar to cut the first list down by the second, then copies what
 * remains, one name at a time. Filtrar works on those two public lists alone, so they must be
 * filled before it is called. Libraries are matched by file name without regard to case, and for
 * the FreeAdHocUDF rule by a reduced name that drops platform prefixes and endings.
 */
#include "repair/udf/CopiadorUdf.h"

#include <algorithm>

#include "common/ArvoreArquivos.h"
#include "common/Caminhos.h"
#include "common/OperacoesArquivo.h"
#include "common/Texto.h"
#include "common/firebird/FirebirdInstall.h"
#include "common/platform/plataforma.h"

namespace tornafix {
namespace {

bool Contem(const nutil::TListaTextos& lista, const std::string& nome) {
  return std::any_of(lista.begin(), lista.end(),
                     [&](const std::string& n) { return nutil::IguaisSemCaixa(n, nome); });
}

// The names of the files (not folders) directly inside a folder; none when it is missing.
nutil::TListaTextos NomesDosArquivos(const std::string& pasta) {
  nutil::TListaItens itens;
  nutil::ListarArquivos(pasta, "", "", false, nullptr, nullptr, false, nullptr, &itens);
  nutil::TListaTextos nomes;
  for (const auto& i : itens) nomes.push_back(nutil::ExtrairNome(i.Texto));
  return nomes;
}

// The library's own name, without "lib" in front and without its ending: "dorudf.dll",
// "dorudf.so", "libdorudf.so" and "libdorudf.so.1" are all "DORUDF" (in upper case).
std::string NomeDaBiblioteca(const std::string& arquivo) {
  std::string n = nutil::MaiusculasAscii(arquivo);
  if (nutil::TerminaCom(n, ".DLL")) {
    n.resize(n.size() - 4);
  } else {
    // Cuts at the first ".SO" that ends the name or is followed by a dot, so version suffixes go
    // with it: "LIBDORUDF.SO.1" becomes "LIBDORUDF". In "MY.SOUND.SO" the first match is followed
    // by "U" and is passed over, which leaves "MY.SOUND".
    for (size_t p = n.find(".SO"); p != std::string::npos && p > 0; p = n.find(".SO", p + 1)) {
      const size_t depois = p + 3;
      if (depois == n.size() || n[depois] == '.') {
        n.resize(p);
        break;
      }
    }
  }
  // The length test keeps a library called just "LIB" from ending up with an empty name.
  if (n.size() > 3 && n.rfind("LIB", 0) == 0) n.erase(0, 3);
  return n;
}

bool TemBiblioteca(const nutil::TListaTextos& lista, const std::string& nome) {
  return std::any_of(lista.begin(), lista.end(),
                     [&](const std::string& n) { return NomeDaBiblioteca(n) == nome; });
}

std::string ComDelimitador(const std::string& pasta) {
  return pasta.empty() ? pasta : nutil::IncluirDelimitador(pasta);
}

}  // namespace

std::string DiretorioOrigemUDFs(nutil::TConfig& config) {
  return nutil::IncluirDelimitador(config.DirPrograma()) + "udf_" + plataforma::NomePlataforma() +
         plataforma::Delimitador;
}

std::string DiretorioDestinoUDFs(const std::string& raizFirebird) {
  const nutil::TFirebirdInstall fb = nutil::LocalizarFirebird(raizFirebird);
  // The empty result travels through ComDelimitador unchanged and makes Executar return 0 without
  // listing anything.
  if (!fb.Encontrada()) return "";
  if (!fb.pastaUdf.empty()) return ComDelimitador(fb.pastaUdf);
  return nutil::IncluirDelimitador(fb.pasta) + "udf" + plataforma::Delimitador;
}

TCopiadorUdf::TCopiadorUdf(nutil::TConfig& config, nutil::TInteracao& interacao)
    : TCopiadorUdf(DiretorioOrigemUDFs(config), DiretorioDestinoUDFs(), interacao) {}

TCopiadorUdf::TCopiadorUdf(const std::string& origem, const std::string& destino,
                           nutil::TInteracao& interacao)
    : DiretorioOrigem(ComDelimitador(origem)),
      DiretorioDestino(ComDelimitador(destino)),
      FInteracao(interacao) {}

void TCopiadorUdf::Filtrar() {
  // Walks from the end because erase shifts the later elements down; the indexes still to be
  // visited stay valid.
  for (size_t i = Arquivos.size(); i-- > 0;)
    if (Contem(ArquivosDestino, Arquivos[i])) Arquivos.erase(Arquivos.begin() + static_cast<long>(i));
  // A server that already has FreeAdHocUDF does not get dorudf, whatever the libraries'
  // endings ("dorudf.dll", "libdorudf.so", ...).
  if (TemBiblioteca(ArquivosDestino, "FREEADHOCUDF"))
    Arquivos.erase(std::remove_if(Arquivos.begin(), Arquivos.end(),
                                  [](const std::string& n) { return NomeDaBiblioteca(n) == "DORUDF"; }),
                   Arquivos.end());
}

int TCopiadorUdf::Executar() {
  // An empty folder has to stop here: the paths below are plain concatenations, so an empty prefix
  // would point at the current directory.
  if (DiretorioDestino.empty() || DiretorioOrigem.empty()) return 0;
  Arquivos = NomesDosArquivos(DiretorioOrigem);
  ArquivosDestino = NomesDosArquivos(DiretorioDestino);
  Filtrar();
  int falhas = 0;
  for (const auto& nome : Arquivos) {
    const std::string de = DiretorioOrigem + nome;
    const std::string para = DiretorioDestino + nome;
    // A file that turned up in the destination since it was listed stays as it is.
    if (nutil::CopiarArquivo(de, para, true)) continue;
    ++falhas;
    // The system error is read right after the failed copy, before another system call can replace
    // it.
    FInteracao.Mensagem("TnCopiarUDFs: " + plataforma::TextoSistemaErro(plataforma::UltimoErro()) +
                        "\nDe: " + de + "\nPara: " + para);
  }
  return falhas;
}

}  // namespace tornafix
