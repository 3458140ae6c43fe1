/*
 * Performs the same list, filter and copy sequence for UDF libraries, taking the program's folder
 * from the global configuration instead of a configuration passed in. Executar fills Arquivos and
 * ArquivosDestino, Filtrar reduces the first by the second, and each remaining name is appended to
 * both folder paths to be copied. The constructors add the trailing delimiter that this
 * concatenation relies on. Here the FreeAdHocUDF rule compares whole file names with the ".dll"
 * ending.
 */
#include "repair/udf/nUtilCopiarUDFs.h"

#include <algorithm>

#include "common/firebird/FirebirdInstall.h"
#include "common/nUtilConfig.h"
#include "common/nUtilMini.h"
#include "common/platform/plataforma.h"

namespace tornafix {
namespace {

bool Contem(const nutil::TListaTextos& lista, const std::string& nome) {
  return std::any_of(lista.begin(), lista.end(),
                     [&](const std::string& n) { return nutil::IguaisSemCaixa(n, nome); });
}

void RemoverTodos(nutil::TListaTextos& lista, const std::string& nome) {
  lista.erase(std::remove_if(lista.begin(), lista.end(),
                             [&](const std::string& n) { return nutil::IguaisSemCaixa(n, nome); }),
              lista.end());
}

// The names of the files (not folders) directly inside a folder; none when it is missing.
nutil::TListaTextos NomesDosArquivos(const std::string& pasta) {
  nutil::TListaItens itens;
  nutil::ListarArquivos(pasta, "", "", false, nullptr, nullptr, false, nullptr, &itens);
  nutil::TListaTextos nomes;
  for (const auto& i : itens) nomes.push_back(nutil::ExtrairNome(i.Texto));
  return nomes;
}

std::string ComDelimitador(const std::string& pasta) {
  // An empty folder stays empty instead of becoming a bare delimiter, which would be the root
  // folder and would get past the test in Executar.
  return pasta.empty() ? pasta : nutil::IncluirDelimitador(pasta);
}

}  // namespace

std::string DiretorioOrigemUDFs() {
  return nutil::IncluirDelimitador(nutil::ConfigGlobal().DirPrograma()) + "udf_" +
         plataforma::NomePlataforma() + plataforma::Delimitador;
}

std::string DiretorioDestinoUDFs(const std::string& raizFirebird) {
  const nutil::FirebirdInstall fb = nutil::LocalizarFirebird(raizFirebird);
  if (!fb.Encontrada()) return "";
  if (!fb.pastaUdf.empty()) return ComDelimitador(fb.pastaUdf);
  // An installation that reports no UDF folder gets the conventional "udf" below its main folder;
  // whether that folder exists is not tested here.
  return nutil::IncluirDelimitador(fb.pasta) + "udf" + plataforma::Delimitador;
}

TnCopiarUDFs::TnCopiarUDFs(nutil::Interacao& interacao)
    : TnCopiarUDFs(DiretorioOrigemUDFs(), DiretorioDestinoUDFs(), interacao) {}

TnCopiarUDFs::TnCopiarUDFs(const std::string& origem, const std::string& destino,
                           nutil::Interacao& interacao)
    : DiretorioOrigem(ComDelimitador(origem)), DiretorioDestino(ComDelimitador(destino)),
      FInteracao(interacao) {}

void TnCopiarUDFs::Filtrar() {
  // Runs backwards so that an erase moves only elements already examined.
  for (size_t i = Arquivos.size(); i-- > 0;)
    if (Contem(ArquivosDestino, Arquivos[i])) Arquivos.erase(Arquivos.begin() + static_cast<long>(i));
  // A server that already has FreeAdHocUDF does not get dorudf.
  if (Contem(Arquivos, "dorudf.dll") && Contem(ArquivosDestino, "FreeAdHocUDF.dll"))
    RemoverTodos(Arquivos, "dorudf.dll");
}

int TnCopiarUDFs::Executar() {
  // Returning 0 means that no copy failed, which is also the answer when there is no server folder
  // to copy into.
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
    // A failure is counted and reported, then the loop goes on, so one locked or unreadable
    // library does not hold back the others.
    ++falhas;
    FInteracao.Mensagem("TnCopiarUDFs: " + plataforma::TextoSistemaErro(plataforma::UltimoErro()) +
                        "\nDe: " + de + "\nPara: " + para);
  }
  return falhas;
}

}  // namespace tornafix
