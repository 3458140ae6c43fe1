// Version-matched tool copies: file versions, message-file releases, finding and putting in
// place the copy of a tool that matches a version.
#include "common/CopiasVersao.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <locale>
#include <stdexcept>
#include <vector>

#include "common/ArvoreArquivos.h"
#include "common/Caminhos.h"
#include "common/Interacao.h"
#include "common/OperacoesArquivo.h"
#include "common/Processo.h"
#include "common/Texto.h"
#include "common/platform/plataforma.h"

namespace nutil {
namespace {

// ---- byte sources ---------------------------------------------------------------------------
// Every read is checked against the size of the source; a read that does not fit fails.
class TFonte {
 public:
  virtual ~TFonte() = default;
  virtual uint64_t Tamanho() const = 0;
  virtual bool LerBruto(uint64_t deslocamento, void* destino, size_t n) = 0;

  bool Ler(uint64_t deslocamento, void* destino, size_t n) {
    const uint64_t t = Tamanho();
    if (deslocamento > t || n > t - deslocamento) return false;
    return n == 0 || LerBruto(deslocamento, destino, n);
  }
  bool U16(uint64_t d, uint32_t& v) {
    unsigned char b[2];
    if (!Ler(d, b, 2)) return false;
    v = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8;
    return true;
  }
  bool U32(uint64_t d, uint32_t& v) {
    unsigned char b[4];
    if (!Ler(d, b, 4)) return false;
    v = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
        static_cast<uint32_t>(b[3]) << 24;
    return true;
  }
};

class TFonteMemoria : public TFonte {
 public:
  explicit TFonteMemoria(std::string_view b) : b_(b) {}
  uint64_t Tamanho() const override { return b_.size(); }
  bool LerBruto(uint64_t d, void* destino, size_t n) override {
    std::memcpy(destino, b_.data() + d, n);
    return true;
  }

 private:
  std::string_view b_;
};

class TFonteArquivo : public TFonte {
 public:
  explicit TFonteArquivo(const std::string& caminho) : in_(caminho, std::ios::binary) {
    if (in_) {
      in_.seekg(0, std::ios::end);
      auto fim = in_.tellg();
      if (fim >= 0) tamanho_ = static_cast<uint64_t>(fim);
      else in_.setstate(std::ios::failbit);
    }
  }
  bool Aberta() const { return static_cast<bool>(in_); }
  uint64_t Tamanho() const override { return tamanho_; }
  bool LerBruto(uint64_t d, void* destino, size_t n) override {
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(d));
    in_.read(static_cast<char*>(destino), static_cast<std::streamsize>(n));
    return static_cast<size_t>(in_.gcount()) == n;
  }

 private:
  std::ifstream in_;
  uint64_t tamanho_ = 0;
};

std::string QuatroNumeros(uint32_t ms, uint32_t ls) {
  return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." + std::to_string(ls >> 16) + "." +
         std::to_string(ls & 0xFFFF);
}

// ---- the version resource of a PE image -------------------------------------------------------
struct TSecao {
  uint32_t va, tamanhoVirtual, tamanhoBruto, ponteiroBruto;
};

class TImagemPE {
 public:
  explicit TImagemPE(TFonte& f) : f_(f) {}

  // nullopt when the bytes are not a PE image.
  std::optional<std::string> Versao() {
    unsigned char mz[2];
    if (!f_.Ler(0, mz, 2) || mz[0] != 'M' || mz[1] != 'Z') return std::nullopt;
    uint32_t lfanew = 0;
    if (!f_.U32(0x3C, lfanew)) return std::nullopt;
    unsigned char sig[4];
    if (!f_.Ler(lfanew, sig, 4) || std::memcmp(sig, "PE\0\0", 4) != 0) return std::nullopt;
    // From here on the file is a PE image: whatever is missing means "no version resource".
    const uint64_t coff = static_cast<uint64_t>(lfanew) + 4;
    uint32_t nSecoes = 0, tamOpcional = 0, magico = 0;
    if (!f_.U16(coff + 2, nSecoes) || !f_.U16(coff + 16, tamOpcional)) return std::string();
    const uint64_t opcional = coff + 20;
    if (!f_.U16(opcional, magico)) return std::string();
    uint32_t posQtd, posDiretorios;
    if (magico == 0x10B) {
      posQtd = 92;
      posDiretorios = 96;
    } else if (magico == 0x20B) {
      posQtd = 108;
      posDiretorios = 112;
    } else return std::string();
    uint32_t qtdDiretorios = 0;
    if (posQtd + 4 > tamOpcional || !f_.U32(opcional + posQtd, qtdDiretorios)) return std::string();
    // The resource table is data directory 2, and must lie inside the optional header.
    if (qtdDiretorios < 3 || posDiretorios + 3 * 8 > tamOpcional) return std::string();
    uint32_t rvaRecursos = 0;
    if (!f_.U32(opcional + posDiretorios + 16, rvaRecursos) || rvaRecursos == 0) return std::string();

    const uint64_t tabela = opcional + tamOpcional;
    for (uint32_t i = 0; i < nSecoes; ++i) {
      unsigned char s[40];
      if (!f_.Ler(tabela + 40ull * i, s, sizeof s)) break;
      auto u32 = [&](int o) {
        return static_cast<uint32_t>(s[o]) | static_cast<uint32_t>(s[o + 1]) << 8 |
               static_cast<uint32_t>(s[o + 2]) << 16 | static_cast<uint32_t>(s[o + 3]) << 24;
      };
      secoes_.push_back({u32(12), u32(8), u32(16), u32(20)});
    }
    uint64_t base = 0;
    if (!Mapear(rvaRecursos, base)) return std::string();

    // Type RT_VERSION (16), then the resource (1 preferred), then the language (neutral
    // preferred); the last level points at the data entry.
    uint32_t nivel1 = 0, nivel2 = 0, entradaDados = 0;
    if (!Entrada(base, 0, 16, true, true, nivel1)) return std::string();
    if (!Entrada(base, nivel1, 1, false, true, nivel2)) return std::string();
    if (!Entrada(base, nivel2, 0, false, false, entradaDados)) return std::string();
    uint32_t rvaDados = 0, tamDados = 0;
    if (!f_.U32(base + entradaDados, rvaDados) || !f_.U32(base + entradaDados + 4, tamDados))
      return std::string();
    uint64_t dados = 0;
    if (!Mapear(rvaDados, dados)) return std::string();

    // VS_VERSIONINFO: wLength, wValueLength, wType, L"VS_VERSION_INFO", padding to 32 bits,
    // then VS_FIXEDFILEINFO.
    constexpr size_t kCabecalho = 40, kFixo = 52;
    unsigned char v[kCabecalho + kFixo];
    if (tamDados < sizeof v || !f_.Ler(dados, v, sizeof v)) return std::string();
    auto u16 = [&](size_t o) { return static_cast<uint32_t>(v[o]) | static_cast<uint32_t>(v[o + 1]) << 8; };
    auto u32 = [&](size_t o) { return u16(o) | u16(o + 2) << 16; };
    if (u16(0) < sizeof v || u16(2) < kFixo) return std::string();
    static const char kChave[] = "VS_VERSION_INFO";
    for (size_t i = 0; i < sizeof kChave; ++i) {  // the terminating zero included
      if (u16(6 + 2 * i) != static_cast<unsigned char>(kChave[i])) return std::string();
    }
    if (u32(kCabecalho) != 0xFEEF04BDu) return std::string();
    return QuatroNumeros(u32(kCabecalho + 8), u32(kCabecalho + 12));
  }

 private:
  // File offset of a relative virtual address, when it lies in a section's bytes on disk.
  bool Mapear(uint32_t rva, uint64_t& deslocamento) const {
    for (const auto& s : secoes_) {
      const uint64_t extensao = std::max(s.tamanhoVirtual, s.tamanhoBruto);
      if (rva < s.va || rva - static_cast<uint64_t>(s.va) >= extensao) continue;
      const uint64_t dentro = rva - static_cast<uint64_t>(s.va);
      if (dentro >= s.tamanhoBruto) return false;  // zero-filled in memory, not in the file
      deslocamento = static_cast<uint64_t>(s.ponteiroBruto) + dentro;
      return deslocamento < f_.Tamanho();
    }
    return false;
  }

  // Finds an entry of the resource directory at base + dir: the one with the identifier id
  // when exato, otherwise that one if present, else the first. subpasta says whether the entry
  // must point at a further directory. The result is an offset from base.
  bool Entrada(uint64_t base, uint32_t dir, uint32_t id, bool exato, bool subpasta, uint32_t& alvo) {
    uint32_t comNome = 0, comId = 0;
    if (!f_.U16(base + dir + 12, comNome) || !f_.U16(base + dir + 14, comId)) return false;
    const uint32_t total = comNome + comId;
    if (total == 0) return false;
    std::vector<unsigned char> e(static_cast<size_t>(total) * 8);
    if (!f_.Ler(base + dir + 16, e.data(), e.size())) return false;
    auto u32 = [&](size_t o) {
      return static_cast<uint32_t>(e[o]) | static_cast<uint32_t>(e[o + 1]) << 8 |
             static_cast<uint32_t>(e[o + 2]) << 16 | static_cast<uint32_t>(e[o + 3]) << 24;
    };
    int64_t escolhida = -1;
    for (uint32_t i = 0; i < total; ++i) {
      const uint32_t nome = u32(size_t{8} * i);
      if ((nome & 0x80000000u) == 0 && nome == id) {
        escolhida = i;
        break;
      }
    }
    if (escolhida < 0) {
      if (exato) return false;
      escolhida = 0;
    }
    const uint32_t deslocamento = u32(8 * static_cast<size_t>(escolhida) + 4);
    const bool ehPasta = (deslocamento & 0x80000000u) != 0;
    if (ehPasta != subpasta) return false;
    alvo = deslocamento & 0x7FFFFFFFu;
    return true;
  }

  TFonte& f_;
  std::vector<TSecao> secoes_;
};

// ---- the Firebird build string ---------------------------------------------------------------
// "<platform>-<kind><major>.<minor>.<release>.<build>", for example "LI-V3.0.11.33637 Firebird
// 3.0" or "WI-T4.0.0.1963 Firebird 4.0 Beta 2". Libraries also carry the InterBase-compatible
// string ("LI-V6.3.11.33637 Firebird 3.0"); the string whose numbers agree with the release
// named after it wins, otherwise the first one found.
bool Maiuscula(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool Digito(unsigned char c) { return c >= '0' && c <= '9'; }
bool Alfanumerico(unsigned char c) { return Maiuscula(c) || Digito(c) || (c >= 'a' && c <= 'z'); }

struct TAchado {
  std::string versao;
  bool confirmado = false;
  bool desmentido = false;  // a release name follows that names another version
};

// A build string starting at p[i] (p has n bytes), or nothing.
std::optional<TAchado> BuildEm(const unsigned char* p, size_t n, size_t i) {
  if (i + 11 > n) return std::nullopt;
  if (!Maiuscula(p[i]) || !Maiuscula(p[i + 1]) || p[i + 2] != '-') return std::nullopt;
  if (p[i + 3] == 0 || std::strchr("VTBAX", p[i + 3]) == nullptr) return std::nullopt;
  if (i > 0 && (Alfanumerico(p[i - 1]) || p[i - 1] == '-')) return std::nullopt;
  size_t k = i + 4;
  unsigned long long numeros[4] = {};
  for (int g = 0; g < 4; ++g) {
    size_t ini = k;
    unsigned long long v = 0;
    while (k < n && Digito(p[k]) && k - ini < 9) v = v * 10 + (p[k++] - '0');
    if (k == ini || (k < n && Digito(p[k]))) return std::nullopt;
    numeros[g] = v;
    if (g < 3) {
      if (k >= n || p[k] != '.') return std::nullopt;
      ++k;
    }
  }
  if (k < n && p[k] == '.') return std::nullopt;
  TAchado a;
  a.versao = std::to_string(numeros[0]) + "." + std::to_string(numeros[1]) + "." +
             std::to_string(numeros[2]) + "." + std::to_string(numeros[3]);
  static const char kNome[] = " Firebird ";
  const size_t tn = sizeof kNome - 1;
  if (k + tn <= n && std::memcmp(p + k, kNome, tn) == 0) {
    const std::string esperado = std::to_string(numeros[0]) + "." + std::to_string(numeros[1]);
    size_t j = k + tn;
    if (j + esperado.size() <= n && std::memcmp(p + j, esperado.data(), esperado.size()) == 0 &&
        (j + esperado.size() == n || !Digito(p[j + esperado.size()])))
      a.confirmado = true;
    else a.desmentido = true;  // the InterBase-style string of the client library
  }
  return a;
}

std::string BuildFirebird(TFonte& f) {
  constexpr size_t kBloco = 1 << 20;
  constexpr size_t kSobra = 96;  // longer than any build string with its release name
  const uint64_t total = f.Tamanho();
  std::vector<unsigned char> buf(static_cast<size_t>(std::min<uint64_t>(total, kBloco + kSobra)));
  std::string primeiro;
  for (uint64_t inicio = 0; inicio < total; inicio += kBloco) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), total - inicio));
    if (!f.Ler(inicio, buf.data(), n)) break;
    const bool ultimo = inicio + n >= total;
    const size_t limite = ultimo ? n : std::min(n, kBloco);
    for (size_t i = 0; i < limite; ++i) {
      if (i + 2 >= n || buf[i + 2] != '-') continue;  // a quick filter before the full test
      if (i == 0 && inicio > 0) {
        // The byte before the block decides the word boundary.
        unsigned char antes = 0;
        if (f.Ler(inicio - 1, &antes, 1) && (Alfanumerico(antes) || antes == '-')) continue;
      }
      auto a = BuildEm(buf.data(), n, i);
      if (!a || a->desmentido) continue;
      if (a->confirmado) return a->versao;
      if (primeiro.empty()) primeiro = a->versao;
    }
  }
  return primeiro;
}

std::string VersaoDeFonte(TFonte& f) {
  if (auto pe = TImagemPE(f).Versao()) return *pe;
  return BuildFirebird(f);
}

// ---- names -------------------------------------------------------------------------------------
// Where the extension of a file name begins: at ".so" for a shared library ("libx.so",
// "libx.so.2"), else at its last ".". npos when there is none.
size_t InicioExtensao(const std::string& nome) {
  for (size_t p = nome.find(".so"); p != std::string::npos && p > 0; p = nome.find(".so", p + 1)) {
    const size_t depois = p + 3;
    if (depois == nome.size() || nome[depois] == '.') return p;
  }
  return nome.rfind('.');
}

// A name without a folder, as the system looks it up.
std::string ResolverSemPasta(const std::string& nome) {
  const size_t e = InicioExtensao(nome);
  if (e != std::string::npos && nome.compare(e, 3, ".so") == 0) return plataforma::CaminhoBiblioteca(nome);
  return plataforma::LocalizarPrograma(nome);
}

std::string PastaDoProgramaNaFrente(const std::string& nome, const std::string& pastaPrograma) {
  if (nome.find(plataforma::Delimitador) != std::string::npos || pastaPrograma.empty()) return nome;
  return IncluirDelimitador(pastaPrograma) + nome;
}

// Case-insensitive, in the order of the user's locale.
bool MenorNaLocale(const std::string& a, const std::string& b) {
  static const std::locale loc = [] {
    try {
      return std::locale("");
    } catch (...) {
      return std::locale::classic();
    }
  }();
  const std::string A = Maiusculas(a), B = Maiusculas(b);
  const auto& col = std::use_facet<std::collate<char>>(loc);
  const int c = col.compare(A.data(), A.data() + A.size(), B.data(), B.data() + B.size());
  if (c != 0) return c < 0;
  return A < B;
}

bool AcessoNegado(int e) { return e == EACCES || e == EPERM; }

}  // namespace

std::optional<std::string> VersaoImagemPE(std::string_view bytes) {
  TFonteMemoria f(bytes);
  return TImagemPE(f).Versao();
}

std::string VersaoBuildFirebird(std::string_view bytes) {
  TFonteMemoria f(bytes);
  return BuildFirebird(f);
}

std::string VersaoDeBytes(std::string_view bytes) {
  TFonteMemoria f(bytes);
  return VersaoDeFonte(f);
}

std::string VersaoArquivo(const std::string& NomeArquivo) {
  if (NomeArquivo.empty()) return {};
  const std::string caminho = NomeArquivo.find(plataforma::Delimitador) == std::string::npos
                                  ? ResolverSemPasta(NomeArquivo)
                                  : NomeArquivo;
  if (caminho.empty() || !plataforma::ArquivoExiste(caminho)) return {};
  TFonteArquivo f(caminho);
  if (!f.Aberta()) return {};
  return VersaoDeFonte(f);
}

std::string VersaoClienteFirebird() { return VersaoArquivo(plataforma::CaminhoBiblioteca("libfbclient.so")); }

std::string VersaoArquivoMsg(const std::string& NomeArquivo) {
  std::ifstream in(NomeArquivo, std::ios::binary);
  if (!in) return {};
  unsigned char b[8];
  in.read(reinterpret_cast<char*>(b), sizeof b);
  if (in.gcount() != static_cast<std::streamsize>(sizeof b)) return {};
  switch (b[4]) {
    case 0xAC:
      return "1.5";
    case 0xD0:
      return "2.0";
    case 0x9C:
      return "2.1.0";
    case 0xD4:
      return "2.1.2";
    case 0xC8:
      return "2.1.3";
    case 0xF4:
      return "2.5.0";
    case 0x3C:
      return "2.5.1";
    case 0x04:
      return "2.5.2";
    case 0xB0:
      return "2.5.5";
    default:
      return {};
  }
}

std::string NomeVersionado(const std::string& NomeArquivo, const std::string& Versao, int n) {
  const std::string pasta = ExtrairPasta(NomeArquivo);
  const std::string nome = ExtrairNome(NomeArquivo);
  const size_t e = InicioExtensao(nome);
  const std::string raiz = e == std::string::npos ? nome : nome.substr(0, e);
  const std::string extensao = e == std::string::npos ? std::string() : nome.substr(e);
  std::string r = pasta + raiz + "_" + Versao;
  if (n > 0) r += "-" + std::to_string(n);
  return r + extensao;
}

std::string LocalizarVersaoAproximada(const std::string& Versao, const std::string& NomeArquivo,
                                      TVarianteRenomear variante, const std::string& PastaPrograma) {
  if (Versao.empty() || NomeArquivo.empty()) return {};
  const std::string arquivo = variante == TVarianteRenomear::Reparo
                                  ? PastaDoProgramaNaFrente(NomeArquivo, PastaPrograma)
                                  : NomeArquivo;
  const std::string pasta = ExtrairPasta(arquivo);
  const std::string nome = ExtrairNome(arquivo);
  const size_t e = InicioExtensao(nome);
  const std::string raiz = e == std::string::npos ? nome : nome.substr(0, e);
  const std::string extensao = e == std::string::npos ? std::string() : nome.substr(e);

  const TListaTextos partes = SepararTexto(Versao, ".");
  const size_t niveis = std::min<size_t>(4, partes.size());
  std::string curinga;
  for (size_t k = niveis; k >= 1; --k) {
    std::string v;
    for (size_t i = 0; i < k; ++i) v += (i ? "." : "") + partes[i];
    std::string exato = NomeVersionado(arquivo, v);
    if (plataforma::ArquivoExiste(exato)) return exato;
    if (curinga.empty()) {
      TListaItens achados;
      ListarArquivos(pasta, raiz + "_" + v + "*" + extensao, "", false, nullptr, nullptr, false, nullptr,
                     &achados);
      if (!achados.empty()) {
        std::sort(achados.begin(), achados.end(), [](const TItemLista& a, const TItemLista& b) {
          return MenorNaLocale(ExtrairNome(a.Texto), ExtrairNome(b.Texto));
        });
        curinga = achados.back().Texto;
      }
    }
  }
  return curinga;
}

bool ArquivoDoSistema(const std::string& caminho) {
  if (caminho.empty()) return false;
  const std::string real = plataforma::CaminhoResolvido(caminho).value_or(caminho);
  for (const std::string& c : {caminho, real}) {
    if (c.rfind("/usr/", 0) == 0 && c.rfind("/usr/local/", 0) != 0) return true;
  }
  return plataforma::ArquivoDePacote(caminho);
}

void RenomearArqVerAproximada(const std::string& DestinoDado, const std::string& Origem,
                              TInteracao& interacao, TVarianteRenomear variante,
                              const std::string& PastaPrograma) {
  const bool reparo = variante == TVarianteRenomear::Reparo;
  if (DestinoDado.empty() || Origem.empty()) {
    if (!reparo) return;
    if (DestinoDado.empty()) throw std::invalid_argument("RenomearArqVerAproximada: Destino vazio");
  }
  const std::string Destino = reparo ? PastaDoProgramaNaFrente(DestinoDado, PastaPrograma) : DestinoDado;
  if (!plataforma::ArquivoExiste(Origem))
    throw std::runtime_error("RenomearArqVerAproximada: Arquivo não existe: " + Origem);

  if (ArquivoDoSistema(Destino)) {
    // The package manager keeps that file: replacing it would break the next upgrade, and an
    // upgrade would silently put the other release back.
    if (!reparo && IguaisSemCaixa(ExtrairNome(Destino), "firebird.msg")) return;
    interacao.Mensagem("RenomearArqVerAproximada: o arquivo " + Destino +
                       " pertence à instalação do sistema e não é substituído por " + Origem + ".");
    return;
  }

  const bool ehMsg = !reparo && IguaisSemCaixa(ExtrairExtensao(Destino), ".msg");
  const std::string versao = ehMsg ? VersaoArquivoMsg(Destino) : VersaoArquivo(Destino);
  std::string versionado = NomeVersionado(Destino, versao);

  // The old file is kept under its versioned name.
  const bool guardou = CopiarArquivo(Destino, versionado, false);
  if (CopiarArquivo(Origem, Destino, false)) return;

  // Typically a program that is running and cannot be overwritten: move it aside instead.
  // Only the copy made just above is removed; a versioned file that was there before stays.
  if (guardou) plataforma::ApagarArquivo(versionado);
  int n = 0;
  for (int tentativa = 0; tentativa < 31; ++tentativa) {
    if (plataforma::RenomearSemSubstituir(Destino, versionado)) break;
    if (AcessoNegado(plataforma::UltimoErro())) break;
    if (plataforma::CaminhoExiste(versionado)) {
      versionado = NomeVersionado(Destino, versao, ++n);
      if (plataforma::CaminhoExiste(versionado)) plataforma::ApagarArquivo(versionado);
    } else {
      plataforma::Dormir(100);
    }
  }

  if (CopiarArquivo(Origem, Destino, false)) return;
  const std::string erro = TextoUltimoErroSistema();
  if (reparo) {
    interacao.Mensagem("RenomearArqVerAproximada: " + erro);
    return;
  }
  if (IguaisSemCaixa(ExtrairNome(Destino), "firebird.msg")) return;
  interacao.Mensagem("RenomearArqVerAproximada: " + erro + "\r\n\r\n" + "Impossível copiar o arquivo " +
                     Origem + " para " + Destino + ".\r\n" +
                     "Solicite ao administrador copiar manualmente o arquivo ou liberar permissão total "
                     "na pasta para o sistema funcionar corretamente.");
}

}  // namespace nutil
