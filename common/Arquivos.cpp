// Wildcard masks, the directory walk and plain file operations.
#include "common/Arquivos.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/Interacao.h"
#include "common/Texto.h"
#include "common/platform/plataforma.h"

namespace nutil {
namespace {

// Characters of a mask or a name: Unicode code points, so "?" stands for one character of a
// UTF-8 name. A byte that does not begin a valid sequence becomes a value above the Unicode
// range of its own, which matches only itself (or "?", or a star).
std::u32string Decodificar(std::string_view s) {
  std::u32string r;
  r.reserve(s.size());
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      r.push_back(b);
      ++i;
      continue;
    }
    size_t len = 0;
    char32_t cp = 0;
    char32_t minimo = 0;
    if (b >= 0xC2 && b <= 0xDF) { len = 2; cp = b & 0x1F; minimo = 0x80; }
    else if (b >= 0xE0 && b <= 0xEF) { len = 3; cp = b & 0x0F; minimo = 0x800; }
    else if (b >= 0xF0 && b <= 0xF4) { len = 4; cp = b & 0x07; minimo = 0x10000; }
    bool ok = len > 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      const unsigned char c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (c & 0x3F);
    }
    if (ok && (cp < minimo || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (ok) {
      r.push_back(cp);
      i += len;
    } else {
      r.push_back(static_cast<char32_t>(0x110000u + b));
      ++i;
    }
  }
  return r;
}

// The mask scan: the text position, the pending star, the pending "?" count and the resumption
// points. Two shortcuts keep it linear in practice and give the same answers as retrying every
// point: resuming only ever moves literals further on in the text, so
// - only the newest point is kept: once the literal after the newest star can no longer be
//   placed, moving an older star's literal further on starts the same searches later still;
// - a literal after a star that does not occur in the rest of the text fails the whole mask,
//   since every resumption would search it again from a later position.
bool Casar(const std::u32string& t, const std::u32string& m, size_t inicio) {
  const size_t n = t.size();
  size_t mp = inicio;   // mask position
  size_t tp = 0;        // text position (0-based; n is "just past the end")
  bool estrela = false;
  size_t pular = 0;
  bool temRetomada = false;
  size_t retomadaMascara = 0;
  size_t retomadaTexto = 0;

  for (;;) {
    bool retomar = false;
    while (mp < m.size()) {
      const char32_t c = m[mp];
      if (c == U'*') {
        estrela = true;
      } else if (c == U'?') {
        ++pular;
      } else {
        if (pular > n - tp) return false;   // past the end of the text: the mask fails
        tp += pular;
        if (estrela) {
          size_t p = tp;
          while (p < n && t[p] != c) ++p;
          if (p >= n) return false;
          tp = p;
        } else if (tp >= n || t[tp] != c) {
          retomar = true;
          break;
        }
        ++tp;
        pular = 0;
        if (estrela) {
          temRetomada = true;
          retomadaMascara = mp;
          retomadaTexto = tp;
        }
        estrela = false;
      }
      ++mp;
    }
    if (!retomar) {
      if (estrela) return true;   // "?" after a pending star demand nothing
      if (pular <= n - tp && tp + pular == n) return true;
    }
    // Resume at the newest point: search the same literal again, further on.
    if (!temRetomada) return false;
    temRetomada = false;
    mp = retomadaMascara;
    tp = retomadaTexto;
    estrela = true;
    pular = 0;
  }
}

bool ConfereSemNegacao(const std::string& Texto, const std::string& Mascara, bool DiferenciarCaixa) {
  if (Mascara.empty()) return false;
  const std::u32string t = Decodificar(DiferenciarCaixa ? Texto : Maiusculas(Texto));
  const std::u32string m = Decodificar(DiferenciarCaixa ? Mascara : Maiusculas(Mascara));
  return Casar(t, m, 0);
}

// A folder of the walk, as the system resolves it, to keep a link that points back up the tree
// from walking it again and again.
std::string Canonico(const std::string& pasta) {
  std::error_code ec;
  auto c = std::filesystem::weakly_canonical(std::filesystem::path(pasta.empty() ? "." : pasta), ec);
  if (ec) return pasta;
  std::string s = c.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

void Contar(int32_t* contador) {
  if (!contador) return;
  ++*contador;
  if (*contador % 20 == 0) InteracaoGlobal().ProcessarMensagens();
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
  std::vector<std::string> acima;   // the resolved folders being walked, outermost first

  void Andar(std::string Pasta, std::string resolvida) {
    if (!Pasta.empty() && Pasta.back() != plataforma::Delimitador) Pasta += plataforma::Delimitador;
    if (Recursivo) acima.push_back(std::move(resolvida));
    plataforma::EnumerarPasta(Pasta, [&](const plataforma::EntradaPasta& e) {
      const bool foraDasMascaras = !Mascaras.empty() && !ConfereListaMascaras(e.nome, Mascaras, ';', false);
      const bool excluido = !foraDasMascaras && !Exclusoes.empty() &&
                            ConfereListaMascaras(e.nome, Exclusoes, ';', false);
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
          Contar(ContadorPastas);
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
        Contar(ContadorArquivos);
      }
      return true;
    });
    if (Recursivo) acima.pop_back();
  }
};

bool TemCuringa(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

}  // namespace

bool ConfereMascara(const std::string& Texto, const std::string& Mascara, bool DiferenciarCaixa) {
  if (Mascara.empty()) return false;
  const bool negar = Mascara[0] == '>';
  const std::u32string t = Decodificar(DiferenciarCaixa ? Texto : Maiusculas(Texto));
  const std::u32string m = Decodificar(DiferenciarCaixa ? Mascara : Maiusculas(Mascara));
  const bool r = Casar(t, m, negar ? 1 : 0);
  return negar ? !r : r;
}

bool ConfereListaMascaras(const std::string& Texto, const std::string& Mascaras, char Separador,
                          bool DiferenciarCaixa) {
  if (Mascaras.empty()) return false;
  size_t i = 0;
  for (;;) {
    const size_t p = Mascaras.find(Separador, i);
    const std::string mascara =
        Aparar(std::string_view(Mascaras).substr(i, p == std::string::npos ? std::string::npos : p - i));
    if (ConfereMascara(Texto, mascara, DiferenciarCaixa)) return true;
    if (p == std::string::npos) return false;
    i = p + 1;
  }
}

void ListarArquivos(const std::string& Pasta, const std::string& Mascaras, const std::string& Exclusoes,
                    bool ObjetoEhData, int32_t* ContadorArquivos, int32_t* ContadorPastas,
                    bool Recursivo, TListaTextos* ListaPastas, TListaItens* ListaArquivos) {
  if (!ListaPastas && !ListaArquivos) return;
  Caminhada c{Mascaras, Exclusoes, ObjetoEhData, ContadorArquivos, ContadorPastas,
              Recursivo, ListaPastas, ListaArquivos, {}};
  c.Andar(Pasta, Recursivo ? Canonico(Pasta) : std::string());
}

bool CopiarArquivo(const std::string& Origem, const std::string& Destino, bool FalharSeExistir) {
  return plataforma::CopiarArquivoSistema(Origem, Destino, FalharSeExistir);
}

int64_t TamanhoArquivo(const std::string& NomeArquivo) {
  if (NomeArquivo.empty()) return -1;
  const std::string pasta = ExtrairPasta(NomeArquivo);
  const std::string nome = ExtrairNome(NomeArquivo);
  if (nome.empty()) return -1;
  if (!TemCuringa(nome)) {
    // The directory search finds a folder too; a folder has no size of its own.
    if (plataforma::ArquivoExiste(NomeArquivo)) return plataforma::TamanhoDe(NomeArquivo);
    return plataforma::PastaExiste(NomeArquivo) ? 0 : -1;
  }
  // As the system's directory search: case-insensitive, "*.*" is any name, no negation.
  const bool qualquer = nome == "*.*" || nome == "*";
  int64_t tamanho = -1;
  plataforma::EnumerarPasta(pasta, [&](const plataforma::EntradaPasta& e) {
    if (!qualquer && !ConfereSemNegacao(e.nome, nome, false)) return true;
    tamanho = e.pasta ? 0 : e.tamanho;
    return false;
  });
  return tamanho;
}

int32_t DividirArquivo(const std::string& NomeArquivo, const std::string& PastaDestino,
                       TListaItens* ListaPartes, int64_t TamanhoParte) {
  if (TamanhoParte <= 0)
    throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                            "DividirArquivo: tamanho de parte inválido");
  std::string pasta = PastaDestino.empty() ? ExtrairPasta(NomeArquivo) : PastaDestino;
  std::string base;
  if (pasta.empty()) base = ExtrairNome(NomeArquivo);
  else base = IncluirDelimitador(pasta) + ExtrairNome(NomeArquivo);

  plataforma::ArquivoLeitura origem;
  if (!origem.Abrir(NomeArquivo))
    throw std::system_error(plataforma::UltimoErro(), std::generic_category(), NomeArquivo);
  const int64_t tamanho = origem.Tamanho();
  int32_t n = 0;
  for (;;) {
    ++n;
    char sufixo[16];
    std::snprintf(sufixo, sizeof sufixo, ".%03d", static_cast<int>(n));
    const std::string parte = base + sufixo;
    if (ListaPartes) {
      const int64_t naoLido = tamanho > origem.Posicao() ? tamanho - origem.Posicao() : 0;
      ListaPartes->push_back({parte, TamanhoParte < naoLido ? TamanhoParte : naoLido});
    }
    const int64_t copiados = origem.CopiarProximos(parte, TamanhoParte);
    if (copiados < TamanhoParte || origem.Posicao() >= tamanho) break;
  }
  return n;
}

// There is no registry of installed programs on Linux. Programs installed by hand, outside the
// distribution's packages, go under /opt (for example /opt/7-Zip/7zz); packaged ones are found
// on PATH by their callers.
std::string DiretorioProgramFiles() { return "/opt"; }

}  // namespace nutil
