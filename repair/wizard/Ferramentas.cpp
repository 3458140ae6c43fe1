// The wizard's machinery for running gfix and gbak.
#include "repair/wizard/Ferramentas.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <locale>
#include <sstream>
#include <system_error>
#include <vector>

#include "common/Caminhos.h"
#include "common/Processo.h"
#include "common/platform/plataforma.h"

namespace tornafix {

// ---- what is kept of a tool's output -----------------------------------------------------------
std::string TSaidaTerminal::LinhaAtual(uint64_t comprimento) const {
  if (comprimento <= linha_.size()) return linha_.substr(0, static_cast<size_t>(comprimento));
  // Cut: a character split at the end of what is kept goes whole.
  std::string r = linha_;
  size_t inicio = r.size();
  while (inicio > 0 && r.size() - inicio < 3 && (static_cast<unsigned char>(r[inicio - 1]) & 0xC0) == 0x80)
    --inicio;
  if (inicio > 0) {
    const auto primeiro = static_cast<unsigned char>(r[inicio - 1]);
    const size_t n = primeiro >= 0xF0 ? 4 : primeiro >= 0xE0 ? 3 : primeiro >= 0xC0 ? 2 : 1;
    if (n > 1 && r.size() - (inicio - 1) < n) r.resize(inicio - 1);
  }
  return r + nutil::MarcaLinhaCortada(comprimento);
}

void TSaidaTerminal::Receber(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const size_t f = bytes.find_first_of("\r\n", i);
    const size_t fimTrecho = f == std::string_view::npos ? bytes.size() : f;
    // The bytes up to the next CR or LF, written at w (over what a CR sent it back to).
    for (size_t k = i; k < fimTrecho;) {
      if (w_ < linha_.size()) {
        const size_t n = std::min<size_t>(fimTrecho - k, linha_.size() - static_cast<size_t>(w_));
        linha_.replace(static_cast<size_t>(w_), n, bytes.substr(k, n));
        w_ += n;
        k += n;
      } else if (linha_.size() < maximoLinha_ && w_ == linha_.size()) {
        const size_t n = std::min<size_t>(fimTrecho - k, maximoLinha_ - linha_.size());
        linha_.append(bytes.substr(k, n));
        w_ += n;
        k += n;
      } else {
        w_ += fimTrecho - k;  // beyond what is kept: only counted
        k = fimTrecho;
      }
      e_ = w_;  // the line ends after the last byte written, also when that came after a CR
    }
    if (f == std::string_view::npos) return;
    if (bytes[f] == '\r') {
      w_ = 0;
    } else {
      linhas_.Adicionar(LinhaAtual(e_));
      linha_.clear();
      w_ = e_ = 0;
    }
    i = f + 1;
  }
}

std::string TSaidaTerminal::Texto() const {
  // The line not ended yet counts up to where the writing stands.
  const std::string ultima = w_ == 0 ? std::string() : LinhaAtual(w_);
  return linhas_.Texto(CRLF, ultima);
}

std::string AplicarRegrasTerminal(std::string_view bytes) {
  TSaidaTerminal s(SIZE_MAX, SIZE_MAX, SIZE_MAX);
  s.Receber(bytes);
  return s.Texto();
}

bool LerLinhasDoLog(const std::string& log, const std::function<void(const std::string&)>& linha,
                    size_t maximoLinha) {
  std::ifstream f(log, std::ios::binary);
  if (!f) {
    plataforma::DefinirUltimoErro(errno ? errno : ENOENT);
    return false;
  }
  nutil::TCortadorLinhas cortador(maximoLinha);
  enum class TCod { Local, Utf16LE, Utf16BE } cod = TCod::Local;
  bool primeiro = true;
  std::string pendente;  // UTF-16: an odd byte, or a high surrogate, waiting for the rest
  auto entregarLocal = [&](const std::string& l) { linha(plataforma::LocalParaUtf8(l)); };
  auto entregarUtf8 = [&](const std::string& l) { linha(l); };
  std::string buf(1 << 20, '\0');
  for (;;) {
    f.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    const auto n = static_cast<size_t>(f.gcount());
    if (n == 0) break;
    std::string_view bloco(buf.data(), n);
    if (primeiro) {
      primeiro = false;
      if (bloco.starts_with("\xEF\xBB\xBF")) bloco.remove_prefix(3);
      else if (bloco.starts_with("\xFF\xFE")) {
        cod = TCod::Utf16LE;
        bloco.remove_prefix(2);
      } else if (bloco.starts_with("\xFE\xFF")) {
        cod = TCod::Utf16BE;
        bloco.remove_prefix(2);
      }
    }
    if (cod == TCod::Local) {
      cortador.Receber(bloco, entregarLocal);
      continue;
    }
    pendente.append(bloco);
    size_t usar = pendente.size() & ~static_cast<size_t>(1);
    // A high surrogate at the end waits for its pair.
    if (usar >= 2) {
      const size_t a = cod == TCod::Utf16LE ? usar - 1 : usar - 2;
      if ((static_cast<unsigned char>(pendente[a]) & 0xFC) == 0xD8) usar -= 2;
    }
    cortador.Receber(
        plataforma::Utf16ParaUtf8(std::string_view(pendente).substr(0, usar), cod == TCod::Utf16BE),
        entregarUtf8);
    pendente.erase(0, usar);
  }
  if (cod != TCod::Local && !pendente.empty())
    cortador.Receber(plataforma::Utf16ParaUtf8(pendente, cod == TCod::Utf16BE), entregarUtf8);
  if (f.bad()) {
    plataforma::DefinirUltimoErro(EIO);
    return false;
  }
  cortador.Terminar(cod == TCod::Local ? nutil::TCortadorLinhas::TEntregar(entregarLocal)
                                       : nutil::TCortadorLinhas::TEntregar(entregarUtf8));
  return true;
}

std::string ExecutarCapturando(const std::string& linha, const std::optional<std::string>& entrada) {
  return ExecutarFerramenta(linha, entrada, TVigiaFerramenta{}).texto;
}

std::string TResultadoFerramenta::Motivo(const std::string& programa) const {
  // The order matters: a tool ended here also carries a signal or code from that ending, and a
  // signal sets codigo too, so the most specific cause is tested first.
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
  // What is kept of the output: its first and last lines, whatever the tool writes.
  TSaidaTerminal saida;
  nutil::TCortadorLinhas cortador;
  const auto entregar = [&](const std::string& l) { vigia.aoLinha(plataforma::LocalParaUtf8(l)); };
  std::string buf(size_t{64} * 1024, '\0');
  for (;;) {
    const bool chegou = filho.EsperarSaida(200);
    if (chegou) {
      long n = filho.Ler(buf.data(), buf.size());
      if (n <= 0) break;
      ultimoProgresso = agora();
      // A chunk ends at its first zero byte.
      const std::string_view bloco(buf.data(), static_cast<size_t>(n));
      const std::string_view util = bloco.substr(0, std::min(bloco.find('\0'), bloco.size()));
      saida.Receber(util);
      if (vigia.aoLinha) cortador.Receber(util, entregar);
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
  if (vigia.aoLinha) cortador.Terminar(entregar);
  res.codigo = filho.Aguardar();
  res.sinal = filho.SinalTermino();
  if (res.sinal) res.codigo = 128 + res.sinal;
  res.texto = plataforma::LocalParaUtf8(saida.Texto());
  return res;
}

std::string ErrosDoLog(const std::string& log) {
  TLinhasGuardadas erros(kInicioGuardado, kFimGuardado);
  if (!LerLinhasDoLog(log, [&](const std::string& linha) {
        if (linha.find("ERROR:") != std::string::npos) erros.Adicionar(linha);
      }))
    throw TErroTornafix("Impossível ler o arquivo " + log + ": " + nutil::TextoUltimoErroSistema());
  std::string r = erros.Texto(CRLF);
  if (r.size() >= 2) r.resize(r.size() - 2);  // no line end after the last one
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

std::string NomeLivre(const std::string& caminho, std::initializer_list<const char*> companheiros) {
  const std::string ext = nutil::ExtrairExtensao(caminho);
  const std::string n = caminho.substr(0, caminho.size() - ext.size());
  auto livre = [&](const std::string& c) {
    if (plataforma::CaminhoExiste(c)) return false;
    for (const char* sufixo : companheiros)
      if (plataforma::CaminhoExiste(c + sufixo)) return false;
    return true;
  };
  if (livre(caminho)) return caminho;
  for (int i = 1;; ++i) {
    std::string c = n + "_" + std::to_string(i) + ext;
    if (livre(c)) return c;
  }
}

bool RenomearComDelta(const std::string& origem, const std::string& destino) {
  if (!plataforma::RenomearSemSubstituir(origem, destino)) return false;
  const std::string delta = origem + kSufixoDelta;
  if (!plataforma::ArquivoExiste(delta)) return true;
  if (plataforma::RenomearSemSubstituir(delta, destino + kSufixoDelta)) return true;
  // Never a database without its changes: it goes back beside its .delta.
  const int e = plataforma::UltimoErro();
  plataforma::RenomearSemSubstituir(destino, origem);
  plataforma::DefinirUltimoErro(e);
  return false;
}

bool MoverDeLado(const std::string& caminho, std::string* novoNome) {
  if (novoNome) novoNome->clear();
  if (!plataforma::ArquivoExiste(caminho)) return true;
  // A database moved with its .delta needs both names free.
  const std::string destino = NomeLivre(caminho, {kSufixoDelta});
  if (!RenomearComDelta(caminho, destino)) return false;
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
    // A locale with mixed categories has a name that lists them, so the last test catches one
    // whose time formats alone are C.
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
  // The two texts part here. The mask has a fixed length, so it does not show the password's; the
  // password itself goes only into entrada.
  c_.exibicao += " " + opcaoExibida + " " + kSenhaMascarada;
  // The tools read the first line of the named file; "stdin" names their standard input.
  c_.linha += " " + opcaoCanal + " stdin";
  c_.entrada = senha + "\n";
  return *this;
}

}  // namespace tornafix
