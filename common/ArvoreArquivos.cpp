// The directory walk: files and folders that match the masks, with their sizes or dates.
#include "common/ArvoreArquivos.h"

#include "common/Interacao.h"
#include "common/Mascaras.h"
#include "common/platform/plataforma.h"

namespace nutil {
namespace {

// A folder of the walk, as the system resolves it, to keep a link that points back up the tree
// from walking it again and again.
std::string Canonico(const std::string& pasta) {
  const auto c = plataforma::CaminhoResolvido(pasta.empty() ? "." : pasta);
  if (!c) return pasta;
  std::string s = *c;
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

void Contar(int32_t* contador, TInteracao* bomba) {
  if (!contador) return;
  ++*contador;
  if (bomba && *contador % 20 == 0) bomba->ProcessarMensagens();
}

struct TCaminhada {
  // Read once for the whole walk, not again for every name.
  TListaMascaras Mascaras;
  TListaMascaras Exclusoes;
  bool ObjetoEhData;
  int32_t* ContadorArquivos;
  int32_t* ContadorPastas;
  bool Recursivo;
  TListaTextos* ListaPastas;
  TListaItens* ListaArquivos;
  TInteracao* bomba;
  bool SemValor = false;           // the files' Valor is not wanted
  std::vector<std::string> acima;  // the resolved folders being walked, outermost first

  void Andar(std::string Pasta, std::string resolvida) {
    if (!Pasta.empty() && Pasta.back() != plataforma::Delimitador) Pasta += plataforma::Delimitador;
    if (Recursivo) acima.push_back(std::move(resolvida));
    const auto cadaEntrada = [&](const plataforma::TEntradaPasta& e) {
      const bool foraDasMascaras = !Mascaras.Vazia() && !Mascaras.Confere(e.nome);
      const bool excluido = !foraDasMascaras && !Exclusoes.Vazia() && Exclusoes.Confere(e.nome);
      if (foraDasMascaras || excluido) {
        if (!e.pasta) return true;
        const std::string entreDelimitadores =
            std::string(1, plataforma::Delimitador) + e.nome + plataforma::Delimitador;
        if (Exclusoes.Confere(entreDelimitadores)) return true;
      }
      std::string caminho = Pasta + e.nome;
      if (e.pasta) {
        if (ListaPastas) {
          ListaPastas->push_back(caminho);
          Contar(ContadorPastas, bomba);
        }
        if (Recursivo) {
          const std::string resolvido = Canonico(caminho);
          bool volta = false;
          for (const auto& a : acima) volta = volta || a == resolvido;
          if (!volta) Andar(caminho + plataforma::Delimitador, resolvido);
        }
      } else if (ListaArquivos) {
        int64_t valor = 0;
        if (ObjetoEhData && !SemValor) valor = plataforma::EmpacotarDataHoraDos(e.modificado);
        else if (!SemValor)
          valor = static_cast<int64_t>(static_cast<uint32_t>(static_cast<uint64_t>(e.tamanho)));
        ListaArquivos->push_back({std::move(caminho), valor});
        Contar(ContadorArquivos, bomba);
      }
      return true;
    };
    plataforma::EnumerarPasta(Pasta, cadaEntrada, SemValor);
    if (Recursivo) acima.pop_back();
  }
};

}  // namespace

// The counters are written by the walk that keeps them.
// NOLINTBEGIN(readability-non-const-parameter)
void ListarArquivos(const std::string& Pasta, const std::string& Mascaras, const std::string& Exclusoes,
                    bool ObjetoEhData, int32_t* ContadorArquivos, int32_t* ContadorPastas, bool Recursivo,
                    TListaTextos* ListaPastas, TListaItens* ListaArquivos, TInteracao* bomba) {
  // NOLINTEND(readability-non-const-parameter)
  if (!ListaPastas && !ListaArquivos) return;
  TCaminhada c{TListaMascaras(Mascaras),
               TListaMascaras(Exclusoes),
               ObjetoEhData,
               ContadorArquivos,
               ContadorPastas,
               Recursivo,
               ListaPastas,
               ListaArquivos,
               bomba,
               false,
               {}};
  c.Andar(Pasta, Recursivo ? Canonico(Pasta) : std::string());
}

void ListarCaminhos(const std::string& Pasta, const std::string& Mascaras, const std::string& Exclusoes,
                    bool Recursivo, TListaItens& ListaArquivos) {
  TCaminhada c{TListaMascaras(Mascaras),
               TListaMascaras(Exclusoes),
               false,
               nullptr,
               nullptr,
               Recursivo,
               nullptr,
               &ListaArquivos,
               nullptr,
               true,
               {}};
  c.Andar(Pasta, Recursivo ? Canonico(Pasta) : std::string());
}

}  // namespace nutil
