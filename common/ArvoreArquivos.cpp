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

void Contar(int32_t* contador, Interacao* bomba) {
  if (!contador) return;
  ++*contador;
  if (bomba && *contador % 20 == 0) bomba->ProcessarMensagens();
}

struct Caminhada {
  const std::string& Mascaras;
  const std::string& Exclusoes;
  bool ObjetoEhData;
  int32_t* ContadorArquivos;
  int32_t* ContadorPastas;
  bool Recursivo;
  TListaTextos* ListaPastas;
  TListaItens* ListaArquivos;
  Interacao* bomba;
  std::vector<std::string> acima;  // the resolved folders being walked, outermost first

  void Andar(std::string Pasta, std::string resolvida) {
    if (!Pasta.empty() && Pasta.back() != plataforma::Delimitador) Pasta += plataforma::Delimitador;
    if (Recursivo) acima.push_back(std::move(resolvida));
    plataforma::EnumerarPasta(Pasta, [&](const plataforma::EntradaPasta& e) {
      const bool foraDasMascaras = !Mascaras.empty() && !ConfereListaMascaras(e.nome, Mascaras, ';', false);
      const bool excluido =
          !foraDasMascaras && !Exclusoes.empty() && ConfereListaMascaras(e.nome, Exclusoes, ';', false);
      if (foraDasMascaras || excluido) {
        if (!e.pasta) return true;
        const std::string entreDelimitadores =
            std::string(1, plataforma::Delimitador) + e.nome + plataforma::Delimitador;
        if (ConfereListaMascaras(entreDelimitadores, Exclusoes, ';', false)) return true;
      }
      const std::string caminho = Pasta + e.nome;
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
        int64_t valor;
        if (ObjetoEhData) valor = plataforma::EmpacotarDataHoraDos(e.modificado);
        else valor = static_cast<int64_t>(static_cast<uint32_t>(static_cast<uint64_t>(e.tamanho)));
        ListaArquivos->push_back({caminho, valor});
        Contar(ContadorArquivos, bomba);
      }
      return true;
    });
    if (Recursivo) acima.pop_back();
  }
};

}  // namespace

void ListarArquivos(const std::string& Pasta, const std::string& Mascaras, const std::string& Exclusoes,
                    bool ObjetoEhData, int32_t* ContadorArquivos, int32_t* ContadorPastas, bool Recursivo,
                    TListaTextos* ListaPastas, TListaItens* ListaArquivos, Interacao* bomba) {
  if (!ListaPastas && !ListaArquivos) return;
  Caminhada c{Mascaras,       Exclusoes, ObjetoEhData, ContadorArquivos,
              ContadorPastas, Recursivo, ListaPastas,  ListaArquivos,
              bomba,          {}};
  c.Andar(Pasta, Recursivo ? Canonico(Pasta) : std::string());
}

}  // namespace nutil
