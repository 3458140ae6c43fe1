// The wizard's machinery for running gfix and gbak.
#include "repair/wizard/Ferramentas.h"

#include <cerrno>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>
#include <system_error>
#include <vector>

#include "common/Caminhos.h"
#include "common/Processo.h"
#include "common/platform/plataforma.h"

namespace tornafix {

std::string AplicarRegrasTerminal(std::string_view bytes) {
  std::string r;
  r.reserve(bytes.size() + bytes.size() / 16);
  size_t w = 0;  // where the next byte goes
  size_t s = 0;  // where the current line starts
  size_t e = 0;  // just after the last byte written
  for (char b : bytes) {
    if (b == '\n') {
      w = e;
      r.resize(w);
      r += CRLF;
      w = s = e = r.size();
    } else if (b == '\r') {
      w = s;
    } else {
      if (w < r.size()) r[w] = b;
      else r.push_back(b);
      ++w;
      e = w;
    }
  }
  r.resize(w);
  return r;
}

std::string ExecutarCapturando(const std::string& linha, const std::optional<std::string>& entrada) {
  return ExecutarFerramenta(linha, entrada, TVigiaFerramenta{}).texto;
}

std::string TResultadoFerramenta::Motivo(const std::string& programa) const {
  if (parado) return programa + " foi interrompido (sem progresso ou a pedido) e não terminou o trabalho.";
  if (sinal)
    return programa + " terminou pelo sinal " + std::to_string(sinal) + " (" + plataforma::NomeSinal(sinal) +
           ").";
  if (codigo) return programa + " terminou com o código de saída " + std::to_string(codigo) + ".";
  return "";
}

TResultadoFerramenta ExecutarFerramenta(const std::string& linha, const std::optional<std::string>& entrada,
                                        const TVigiaFerramenta& vigia) {
  std::vector<std::string> args = nutil::DividirLinhaComando(linha);
  if (args.empty() || args[0].empty()) throw TErroTornafix("Impossível executar a linha de comando vazia.");
  const std::string programa = args[0];
  args.erase(args.begin());
  plataforma::TOpcoesProcesso op;
  op.entrada = entrada;
  if (vigia.somenteDono) op.mascaraArquivos = 077;
  plataforma::TProcesso filho;
  if (!filho.Iniciar(programa, args, op)) {
    int e = plataforma::UltimoErro();
    throw TErroTornafix("Impossível executar " + programa + ": " + nutil::TextoErroSistema(e));
  }
  TResultadoFerramenta res;
  // Progress: output, growth of the watched files, or the tool's own reading, writing and
  // processor time (a long validation shows only these; an engine stuck on a damaged page
  // shows none).
  auto medir = [&] {
    std::vector<int64_t> t;
    for (const auto& a : vigia.arquivos) t.push_back(plataforma::TamanhoDe(a));
    t.push_back(plataforma::AtividadeProcesso(filho.Pid()));
    return t;
  };
  const std::function<uint32_t()> agora =
      vigia.relogio ? vigia.relogio : [] { return plataforma::ContadorTicks(); };
  std::vector<int64_t> medida = medir();
  uint32_t ultimoProgresso = agora();
  // Between reads, at most every 200 ms of the system's clock: the window, the stop request
  // and the watchdog.
  uint32_t ultimaOlhada = plataforma::ContadorTicks();
  const uint32_t limite = static_cast<uint32_t>(vigia.segundosSemProgresso) * 1000u;
  std::string bytes;
  char buf[1024];
  for (;;) {
    const bool chegou = filho.EsperarSaida(200);
    if (chegou) {
      long n = filho.Ler(buf, sizeof buf);
      if (n <= 0) break;
      ultimoProgresso = agora();
      // A chunk ends at its first zero byte.
      size_t util = 0;
      while (util < static_cast<size_t>(n) && buf[util] != '\0') ++util;
      bytes.append(buf, util);
    }
    const uint32_t t = plataforma::ContadorTicks();
    if (chegou && t - ultimaOlhada < 200) continue;
    ultimaOlhada = t;
    if (vigia.bombear) vigia.bombear();
    if (vigia.pararPedido && vigia.pararPedido()) {
      filho.Encerrar(nutil::kResultadoParado);
      res.parado = true;
      break;
    }
    std::vector<int64_t> m = medir();
    if (m != medida) {
      medida = std::move(m);
      ultimoProgresso = agora();
    }
    if (limite && agora() - ultimoProgresso >= limite) {
      if (vigia.continuarEsperando && vigia.continuarEsperando()) {
        ultimoProgresso = agora();
        continue;
      }
      filho.Encerrar(nutil::kResultadoParado);
      res.parado = true;
      break;
    }
  }
  res.codigo = filho.Aguardar();
  res.sinal = filho.SinalTermino();
  if (res.sinal) res.codigo = 128 + res.sinal;
  res.texto = plataforma::LocalParaUtf8(AplicarRegrasTerminal(bytes));
  return res;
}

namespace {

std::string DecodificarLog(const std::string& b) {
  auto comeca = [&](std::string_view m) { return b.compare(0, m.size(), m) == 0; };
  if (comeca("\xEF\xBB\xBF")) return plataforma::LocalParaUtf8(b.substr(3));  // UTF-8 is valid UTF-8
  if (comeca("\xFF\xFE")) return plataforma::Utf16ParaUtf8(std::string_view(b).substr(2), false);
  if (comeca("\xFE\xFF")) return plataforma::Utf16ParaUtf8(std::string_view(b).substr(2), true);
  return plataforma::LocalParaUtf8(b);
}

}  // namespace

std::string ErrosDoLog(const std::string& log) {
  std::string bytes;
  try {
    bytes = plataforma::LerArquivoInteiro(log);
  } catch (const std::system_error& e) {
    throw TErroTornafix("Impossível ler o arquivo " + log + ": " + nutil::TextoErroSistema(e.code().value()));
  }
  const std::string texto = DecodificarLog(bytes);
  std::string r;
  size_t i = 0;
  while (i <= texto.size()) {
    size_t f = texto.find_first_of("\r\n", i);
    if (f == std::string::npos) f = texto.size();
    const std::string linha = texto.substr(i, f - i);
    if (linha.find("ERROR:") != std::string::npos) {
      if (!r.empty()) r += CRLF;
      r += linha;
    }
    if (f >= texto.size()) break;
    i = f + ((texto[f] == '\r' && f + 1 < texto.size() && texto[f + 1] == '\n') ? 2 : 1);
  }
  return r;
}

void ApagarComEspera(const std::string& caminho, const std::function<void(uint32_t)>& esperar) {
  if (!plataforma::ArquivoExiste(caminho)) return;
  int ultimo = 0;
  for (int tentativa = 0; tentativa < 31; ++tentativa) {
    if (esperar) esperar(100);
    else plataforma::Dormir(100);
    if (plataforma::ArquivoEmUso(caminho)) {
      ultimo = EBUSY;
      continue;
    }
    if (plataforma::ApagarArquivo(caminho)) return;
    ultimo = plataforma::UltimoErro();
    if (ultimo == ENOENT) return;  // someone else removed it meanwhile
  }
  throw TErroTornafix("Impossível apagar o arquivo " + caminho + ": " + nutil::TextoErroSistema(ultimo));
}

std::string NomeLivre(const std::string& caminho) {
  const std::string ext = nutil::ExtrairExtensao(caminho);
  const std::string n = caminho.substr(0, caminho.size() - ext.size());
  if (!plataforma::CaminhoExiste(caminho)) return caminho;
  for (int i = 1;; ++i) {
    std::string c = n + "_" + std::to_string(i) + ext;
    if (!plataforma::CaminhoExiste(c)) return c;
  }
}

bool MoverDeLado(const std::string& caminho, std::string* novoNome) {
  if (novoNome) novoNome->clear();
  if (!plataforma::ArquivoExiste(caminho)) return true;
  const std::string destino = NomeLivre(caminho);
  if (!plataforma::RenomearSemSubstituir(caminho, destino)) return false;
  if (novoNome) *novoNome = destino;
  return true;
}

std::string DataHoraAtual() {
  const std::tm tm = plataforma::HoraLocal(plataforma::SegundosAgora()).value_or(std::tm{});
  std::ostringstream o;
  try {
    // The user's own date and time formats, when the locale has any beyond the C defaults.
    std::locale loc("");
    const std::string nome = loc.name();
    if (nome != "C" && nome != "POSIX" && nome.rfind("C.", 0) != 0 &&
        nome.find("LC_TIME=C") == std::string::npos) {
      o.imbue(loc);
      o << std::put_time(&tm, "%x %X");
      return o.str();
    }
  } catch (const std::runtime_error&) {
    // The environment names a locale this system does not have: the fixed format below.
  }
  o << std::put_time(&tm, "%d/%m/%Y %H:%M:%S");
  return o.str();
}

std::string CitarValor(const std::string& valor) { return nutil::CitarArgumento(valor); }

std::string NomeDoPrograma(const std::string& linha) {
  auto args = nutil::DividirLinhaComando(linha);
  return args.empty() ? std::string("a ferramenta") : nutil::ExtrairNome(args[0]);
}

std::string CitarPrograma(const std::string& programa) {
  if (programa.find_first_of(" \t") == std::string::npos) return programa;
  return "\"" + programa + "\"";
}

TMontadorComando::TMontadorComando(const std::string& programa) {
  c_.linha = c_.exibicao = CitarPrograma(programa);
}

TMontadorComando& TMontadorComando::Texto(std::string_view fixo) {
  c_.linha += fixo;
  c_.exibicao += fixo;
  return *this;
}

TMontadorComando& TMontadorComando::Valor(const std::string& valor) {
  const std::string v = CitarValor(valor);
  c_.linha += v;
  c_.exibicao += v;
  return *this;
}

TMontadorComando& TMontadorComando::Senha(const std::string& opcaoExibida, const std::string& opcaoCanal,
                                          const std::string& senha) {
  if (senha.empty()) return *this;
  c_.exibicao += " " + opcaoExibida + " " + kSenhaMascarada;
  // The tools read the first line of the named file; "stdin" names their standard input.
  c_.linha += " " + opcaoCanal + " stdin";
  c_.entrada = senha + "\n";
  return *this;
}

}  // namespace tornafix
