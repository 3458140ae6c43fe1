#include "backup/retencao/Retencao.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <set>
#include <system_error>

#include "backup/job/MascaraData.h"
#include "backup/retencao/CampoDeLista.h"
#include "common/platform/plataforma.h"

namespace velbrak::retencao {

namespace {

constexpr const char* kCabecalho = "# velbrak-lista 1";

std::string EscaparRegex(const std::string& t) {
  std::string r;
  for (char c : t) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) r += '\\';
    r += c;
  }
  return r;
}

template <size_t N>
std::string Alternativas(const std::array<const char*, N>& nomes) {
  std::string r = "(?:";
  bool primeiro = true;
  for (const char* n : nomes) {
    if (!primeiro) r += '|';
    r += EscaparRegex(n);
    primeiro = false;
  }
  return r + ")";
}

// The date picture as a pattern, letter by letter the way archive names are formatted: numbers
// as digits, month and weekday names as their alternatives, quoted text and other characters
// as they are. nullopt for a picture that the run replaces by the default one.
std::optional<std::string> PadraoDaMascara(const std::string& m) {
  if (m.empty()) return std::nullopt;
  std::string r;
  for (const TPedacoMascara& p : PedacosMascara(m)) {
    if (p.literal) {
      r += EscaparRegex(p.texto);
      continue;
    }
    const size_t n = p.n;
    switch (p.letra) {
      case 'Y':
        r += n <= 2 ? "\\d{2}" : "\\d{4}";
        break;
      case 'M':
        if (n == 1) r += "\\d{1,2}";
        else if (n == 2) r += "\\d{2}";
        else if (n == 3) r += Alternativas(kMesesCurtos);
        else r += Alternativas(kMeses);
        break;
      case 'D':
        if (n == 1) r += "\\d{1,2}";
        else if (n == 2) r += "\\d{2}";
        else if (n == 3) r += Alternativas(kDiasCurtos);
        else if (n == 4) r += Alternativas(kDias);
        else return std::nullopt;
        break;
      case 'H':
      case 'N':
      case 'S':
        r += n >= 2 ? "\\d{2}" : "\\d{1,2}";
        break;
      case 'Z':
        r += n >= 2 ? "\\d{3}" : "\\d{1,3}";
        break;
      default:
        r += EscaparRegex(p.texto);
    }
  }
  return r;
}

std::vector<std::string> Campos(const std::string& linha) {
  std::vector<std::string> r;
  size_t i = 0;
  for (;;) {
    size_t f = linha.find('\t', i);
    r.push_back(linha.substr(i, f == std::string::npos ? std::string::npos : f - i));
    if (f == std::string::npos) break;
    i = f + 1;
  }
  return r;
}

// What the folder holds under a name now, as its destination tells it: a regular file (not a
// link) with its size and time; ausente when there is nothing of that name.
std::optional<TArquivoGravado> Estado(velbrak::TDestino& pasta, const std::string& nome, bool& ausente) {
  const auto a = pasta.Consultar(nome);
  ausente = !a;
  if (!a || !a->Regular) return std::nullopt;
  return TArquivoGravado{nome, a->Tamanho, a->Modificado};
}

std::string Agora() {
  char b[32] = "";
  if (const auto lt = plataforma::HoraLocal(plataforma::SegundosAgora()))
    std::strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%S", &*lt);
  return b;
}

char Maiuscula(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool MesmoNome(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Maiuscula(a[i]) != Maiuscula(b[i])) return false;
  return true;
}

// The job's list of a folder, read; false (with the failure) for a list that cannot be read,
// which is never overwritten: what it records would be lost.
bool LerListaDaPasta(const std::string& lista, const std::string& pasta, bool& existe,
                     std::vector<TExecucaoGravada>& execucoes, TResultado& r) {
  const auto estadoLista = plataforma::EstadoEntrada(lista, false);
  existe = estadoLista && estadoLista->tipo != plataforma::TTipoEntrada::Falta;
  if (!existe) return true;
  try {
    execucoes = LerLista(plataforma::LerArquivoInteiro(lista));
    return true;
  } catch (const std::exception& e) {
    r.Falhas.push_back("Retenção: a lista " + lista + " não pôde ser lida (" + e.what() +
                       "); nada foi apagado em " + pasta);
    return false;
  }
}

// Earlier runs keep only the files that are still theirs: a name this run wrote again is this
// run's now; a file gone is forgotten; a file changed since is someone else's.
void EsquecerOQueNaoESeu(const TDestinoDaExecucao& d, std::vector<TExecucaoGravada>& execucoes,
                         TResultado& r) {
  auto daExecucaoAtual = [&](const std::string& nome) {
    for (const auto& n : d.Recebidos)
      if (MesmoNome(n, nome)) return true;
    return false;
  };
  const std::string pasta = d.Destino->Lugar();
  for (auto& e : execucoes) {
    std::vector<TArquivoGravado> seus;
    for (const auto& a : e.Arquivos) {
      if (daExecucaoAtual(a.Nome)) continue;
      bool ausente = false;
      auto agora = Estado(*d.Destino, a.Nome, ausente);
      if (ausente) continue;
      if (!agora || agora->Tamanho != a.Tamanho || agora->Modificado != a.Modificado) {
        r.Mantidos.push_back(pasta + a.Nome + " foi mantido: não é mais o arquivo que o backup gravou.");
        continue;
      }
      seus.push_back(a);
    }
    e.Arquivos = std::move(seus);
  }
  std::erase_if(execucoes, [](const TExecucaoGravada& e) { return e.Arquivos.empty(); });
}

// The runs beyond the newest manter lose their files, each one only while its name is one the
// job makes; what could not be removed stays listed.
void ApagarAsMaisVelhas(velbrak::TDestino& pasta, size_t manter, const std::optional<std::regex>& padrao,
                        std::vector<TExecucaoGravada>& execucoes, TResultado& r) {
  const size_t velhas = execucoes.size() - manter;
  std::vector<TExecucaoGravada> ficam;
  for (size_t k = 0; k < execucoes.size(); ++k) {
    if (k >= velhas) {
      ficam.push_back(execucoes[k]);
      continue;
    }
    TExecucaoGravada resto{execucoes[k].Quando, {}};
    for (const auto& a : execucoes[k].Arquivos) {
      const std::string caminho = pasta.Lugar() + a.Nome;
      std::string motivo;
      if (!padrao || !std::regex_match(a.Nome, *padrao)) {
        r.Mantidos.push_back(caminho + " foi mantido: o nome não é de um backup deste trabalho.");
      } else if (pasta.Apagar(a.Nome, motivo)) {
        r.Apagados.push_back(caminho);
      } else {
        r.Falhas.push_back("Retenção: " + caminho + " não pôde ser apagado (" + motivo + ")");
        resto.Arquivos.push_back(a);
      }
    }
    if (!resto.Arquivos.empty()) ficam.push_back(resto);
  }
  execucoes = std::move(ficam);
}

// One folder: the list is read, the current run added, the runs beyond the newest n deleted.
void AplicarNaPasta(const TPedido& p, const TDestinoDaExecucao& d, const std::optional<std::regex>& padrao,
                    TResultado& r) {
  const std::string pasta = d.Destino->Lugar();
  const std::string lista = CaminhoLista(pasta, p.Trabalho);
  std::vector<TExecucaoGravada> execucoes;
  bool existe = false;
  if (!LerListaDaPasta(lista, pasta, existe, execucoes, r)) return;

  TExecucaoGravada atual;
  atual.Quando = p.Quando.empty() ? Agora() : p.Quando;
  for (const auto& nome : d.Recebidos) {
    bool ausente = false;
    if (auto a = Estado(*d.Destino, nome, ausente)) atual.Arquivos.push_back(*a);
  }
  EsquecerOQueNaoESeu(d, execucoes, r);
  // A folder that received nothing of this run and holds no list is left as it is.
  if (atual.Arquivos.empty() && !existe) return;
  if (!atual.Arquivos.empty()) execucoes.push_back(atual);

  auto gravar = [&]() {
    try {
      plataforma::GravarArquivoAtomico(lista, TextoLista(execucoes, p.Trabalho));
      return true;
    } catch (const std::exception& e) {
      r.Falhas.push_back("Retenção: a lista " + lista + " não pôde ser gravada (" + e.what() +
                         "); nada foi apagado em " + pasta);
      return false;
    }
  };
  // The current run is recorded before anything goes, so a run killed while it deletes leaves
  // a list that still knows every file.
  if (!gravar()) return;
  if (!d.Completo || atual.Arquivos.empty()) return;
  const size_t manter = static_cast<size_t>(p.Manter);
  if (execucoes.size() <= manter) return;
  ApagarAsMaisVelhas(*d.Destino, manter, padrao, execucoes, r);
  gravar();
}

// The file name without its last extension; a name whose only dot is its first character
// (".job") and the names "." and ".." are kept whole.
std::string RaizDoNome(const std::string& caminho) {
  std::string nome = caminho.substr(caminho.find_last_of('/') + 1);
  if (nome == "." || nome == "..") return nome;
  const size_t ponto = nome.rfind('.');
  return ponto == std::string::npos || ponto == 0 ? nome : nome.substr(0, ponto);
}

}  // namespace

std::optional<std::regex> PadraoDosNomes(const std::string& mascara, const std::string& linhasFontes) {
  auto data = PadraoDaMascara(mascara);
  if (!data) data = PadraoDaMascara("YYMMDDHHNN");
  std::set<std::string> prefixos;
  size_t i = 0;
  while (i <= linhasFontes.size()) {
    size_t f = linhasFontes.find_first_of("\r\n", i);
    const std::string l = linhasFontes.substr(i, f == std::string::npos ? std::string::npos : f - i);
    if (!l.empty() && l[0] == '_') prefixos.insert(l.substr(0, l.find(';')));
    if (f == std::string::npos) break;
    i = f + 1;
  }
  // The last set has no name: the set part is optional.
  std::string conjuntos;
  for (const auto& p : prefixos) conjuntos += (conjuntos.empty() ? "" : "|") + EscaparRegex(p);
  try {
    // An archive that could not take its mask's name took "-2", "-3", ... before the extension.
    return std::regex("(?:" + *data + ")" + (conjuntos.empty() ? "" : "(?:" + conjuntos + ")?") +
                      "(?:-[1-9]\\d{0,3})?\\.(?:zip|7z|z\\d{2})");
  } catch (const std::regex_error&) {
    return std::nullopt;
  }
}

std::string IdentificadorTrabalho(const std::string& arquivoJob) {
  const auto inteiro = plataforma::CaminhoAbsoluto(arquivoJob);
  std::string absoluto = inteiro ? plataforma::CaminhoResolvido(*inteiro).value_or("") : "";
  if (absoluto.empty()) absoluto = arquivoJob;
  std::string nome;
  for (char c : RaizDoNome(arquivoJob))
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
      nome += c;
  // FNV-1a: stable from build to build and run to run.
  uint32_t h = 2166136261u;
  for (unsigned char c : absoluto) {
    h ^= c;
    h *= 16777619u;
  }
  char b[16];
  std::snprintf(b, sizeof b, "%08x", h);
  return (nome.empty() ? std::string("trabalho") : nome) + "-" + b;
}

std::string CaminhoLista(const std::string& pasta, const std::string& trabalho) {
  std::string p = pasta;
  if (!p.empty() && p.back() != plataforma::Delimitador) p += plataforma::Delimitador;
  return p + ".velbrak-" + trabalho + ".lista";
}

std::vector<TExecucaoGravada> LerLista(const std::string& texto) {
  std::vector<TExecucaoGravada> r;
  size_t i = 0;
  while (i < texto.size()) {
    size_t f = texto.find('\n', i);
    // A last line without its line break was cut short: it is not read.
    if (f == std::string::npos) break;
    const std::string linha = texto.substr(i, f - i);
    i = f + 1;
    if (linha.empty() || linha[0] == '#') continue;
    const auto c = Campos(linha);
    if (c.size() < 4 || (c.size() - 1) % 3 != 0) continue;
    TExecucaoGravada e;
    e.Quando = c[0];
    bool ok = true;
    for (size_t k = 1; k + 2 < c.size() && ok; k += 3) {
      auto nome = DesescaparCampo(c[k]);
      auto tamanho = NumeroDoCampo(c[k + 1]);
      auto modificado = NumeroDoCampo(c[k + 2]);
      // A name is one file of the folder, never a path.
      ok = nome && tamanho && modificado && !nome->empty() && *nome != "." && *nome != ".." &&
           nome->find('/') == std::string::npos && nome->find('\0') == std::string::npos;
      if (ok) e.Arquivos.push_back({*nome, *tamanho, *modificado});
    }
    if (ok) r.push_back(std::move(e));
  }
  return r;
}

std::string TextoLista(const std::vector<TExecucaoGravada>& execucoes, const std::string& trabalho) {
  std::string t = std::string(kCabecalho) + " " + EscaparCampo(trabalho) +
                  ": os backups gravados nesta pasta, uma execução por linha (quando, e por arquivo: nome, "
                  "tamanho, data da modificação em ns desde 1970). A retenção só apaga o que está aqui.\n";
  for (const auto& e : execucoes) {
    t += EscaparCampo(e.Quando);
    for (const auto& a : e.Arquivos)
      t += "\t" + EscaparCampo(a.Nome) + "\t" + std::to_string(a.Tamanho) + "\t" +
           std::to_string(a.Modificado);
    t += "\n";
  }
  return t;
}

TResultado Aplicar(const TPedido& p) {
  TResultado r;
  if (p.Manter <= 0) return r;
  const auto padrao = PadraoDosNomes(p.Mascara, p.LinhasFontes);
  std::set<std::string> vistas;
  for (const auto& d : p.Destinos) {
    const std::string pasta = d.Destino->Lugar();
    const std::string chave = plataforma::CaminhoResolvido(pasta).value_or("");
    if (!vistas.insert(chave.empty() ? pasta : chave).second) continue;  // the same folder twice
    AplicarNaPasta(p, d, padrao, r);
  }
  return r;
}

}  // namespace velbrak::retencao
