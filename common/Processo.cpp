// The command-line runner, the Windows command-line splitter and the system error text.
#include "common/Processo.h"

#include <cerrno>
#include <cstdio>

#include "common/platform/plataforma.h"

namespace nutil {

std::string MarcaLinhaCortada(uint64_t tamanho) {
  return " [linha cortada: " + std::to_string(tamanho) + " bytes]";
}

void TCortadorLinhas::Acrescentar(std::string_view trecho) {
  tamanho_ += trecho.size();
  if (linha_.size() < maximo_) linha_.append(trecho.substr(0, maximo_ - linha_.size()));
}

void TCortadorLinhas::Entregar(const TEntregar& entregar) {
  if (tamanho_ > linha_.size()) {
    // A character the cut split in two goes whole, so the kept text stays valid UTF-8.
    size_t inicio = linha_.size();
    while (inicio > 0 && linha_.size() - inicio < 3 &&
           (static_cast<unsigned char>(linha_[inicio - 1]) & 0xC0) == 0x80)
      --inicio;
    if (inicio > 0) {
      const auto primeiro = static_cast<unsigned char>(linha_[inicio - 1]);
      const size_t comprimento = primeiro >= 0xF0 ? 4 : primeiro >= 0xE0 ? 3 : primeiro >= 0xC0 ? 2 : 1;
      if (comprimento > 1 && linha_.size() - (inicio - 1) < comprimento) linha_.resize(inicio - 1);
    }
    linha_ += MarcaLinhaCortada(tamanho_);
  }
  cr_ = false;
  tamanho_ = 0;
  std::string linha;
  linha.swap(linha_);
  entregar(linha);
}

void TCortadorLinhas::Receber(std::string_view pedaco, const TEntregar& entregar) {
  size_t i = 0;
  while (i < pedaco.size()) {
    if (cr_) {
      // The line ended with a CR: an LF right after it is the same line end.
      const bool lf = pedaco[i] == '\n';
      Entregar(entregar);
      if (lf) ++i;
      continue;
    }
    const size_t f = pedaco.find_first_of("\r\n", i);
    if (f == std::string_view::npos) {
      Acrescentar(pedaco.substr(i));
      return;
    }
    Acrescentar(pedaco.substr(i, f - i));
    i = f + 1;
    if (pedaco[f] == '\r') cr_ = true;
    else Entregar(entregar);
  }
}

void TCortadorLinhas::Terminar(const TEntregar& entregar) {
  if (cr_ || tamanho_ > 0) Entregar(entregar);
}

int32_t ExecutarProcesso(const std::string& Comando, const std::string& Parametros, const TAoLinha& AoLinha,
                         const TOpcoesExecucao& opcoes) {
  const std::string linha = Comando + " " + Parametros;
  std::vector<std::string> args = DividirLinhaComando(linha);
  if (args.empty() || args[0].empty()) return kResultadoNaoIniciou;
  std::string programa = args[0];
  if (programa.find('/') == std::string::npos) {
    programa = plataforma::LocalizarPrograma(programa, opcoes.buscarPath);
    if (programa.empty()) return kResultadoNaoIniciou;
  }
  args.erase(args.begin());

  plataforma::TOpcoesProcesso op;
  op.entrada = opcoes.entrada;
  op.pastaTrabalho = opcoes.pastaTrabalho;
  op.prioridadeAlta = opcoes.prioridadeAlta;
  op.encerrarComCalma = opcoes.encerrarComCalma;
  op.mascaraArquivos = opcoes.mascaraArquivos;
  plataforma::TProcesso filho;  // its destructor ends and reaps the child if a callback throws
  if (!filho.Iniciar(programa, args, op)) return kResultadoNaoIniciou;

  bool parar = false;
  TCortadorLinhas cortador;
  auto entregar = [&](const std::string& l) { AoLinha(plataforma::LocalParaUtf8(l), parar); };
  std::string buf(size_t{64} * 1024, '\0');
  while (!parar) {
    if (opcoes.aoEsperar)
      while (!filho.EsperarSaida(opcoes.aoEsperarMs)) opcoes.aoEsperar();
    long n = filho.Ler(buf.data(), buf.size());
    if (n <= 0) break;
    if (!AoLinha) continue;  // read and discarded
    cortador.Receber(std::string_view(buf.data(), static_cast<size_t>(n)), entregar);
  }
  if (parar) filho.Encerrar(kResultadoParado);
  int32_t resultado = filho.Aguardar();
  if (AoLinha) {
    bool ignorado = false;  // a stop asked by the last line has no effect: the child has ended
    cortador.Terminar([&](const std::string& l) { AoLinha(plataforma::LocalParaUtf8(l), ignorado); });
  }
  return resultado;
}

std::vector<std::string> DividirLinhaComando(const std::string& linha) {
  std::vector<std::string> args;
  size_t i = 0;
  const size_t n = linha.size();
  auto branco = [&](size_t k) { return linha[k] == ' ' || linha[k] == '\t'; };
  while (i < n && branco(i)) ++i;
  if (i >= n) return args;
  // The program name: quotes group, backslashes are literal.
  std::string prog;
  if (linha[i] == '"') {
    ++i;
    while (i < n && linha[i] != '"') prog += linha[i++];
    if (i < n) ++i;
  } else {
    while (i < n && !branco(i)) prog += linha[i++];
  }
  args.push_back(prog);
  for (;;) {
    while (i < n && branco(i)) ++i;
    if (i >= n) break;
    std::string arg;
    bool aspas = false;
    while (i < n && (aspas || !branco(i))) {
      if (linha[i] == '\\') {
        size_t barras = 0;
        while (i < n && linha[i] == '\\') {
          ++barras;
          ++i;
        }
        if (i < n && linha[i] == '"') {
          arg.append(barras / 2, '\\');
          if (barras % 2 == 1) {
            arg += '"';
            ++i;
          }
          // even: the quote is handled by the next round
        } else {
          arg.append(barras, '\\');
        }
      } else if (linha[i] == '"') {
        if (aspas && i + 1 < n && linha[i + 1] == '"') {
          arg += '"';
          i += 2;
        } else {
          // Quotes toggle and are not copied, so ab"c d"e is the one argument abc de; an unclosed
          // quote runs to the end of the line.
          aspas = !aspas;
          ++i;
        }
      } else {
        arg += linha[i++];
      }
    }
    // A pair of quotes alone arrives here as an empty argument and is kept.
    args.push_back(arg);
  }
  return args;
}

std::string ArgumentoEntreAspas(const std::string& argumento) {
  std::string r = "\"";
  size_t barras = 0;
  for (char ch : argumento) {
    if (ch == '\\') {
      ++barras;
      continue;
    }
    // Backslashes are held back until the next character shows their meaning: before a quote, one
    // becomes three, which DividirLinhaComando reads as one backslash and a literal quote;
    // elsewhere they are copied unchanged.
    r.append(ch == '"' ? barras * 2 + 1 : barras, '\\');
    barras = 0;
    r += ch;
  }
  // Backslashes at the end are doubled, or the last would turn the closing quote into a literal
  // one.
  r.append(barras * 2, '\\');
  r += '"';
  return r;
}

std::string CitarArgumento(const std::string& argumento) {
  // An empty argument needs quotes, or it would vanish between the blanks.
  if (!argumento.empty() && argumento.find_first_of(" \t\"") == std::string::npos) return argumento;
  return ArgumentoEntreAspas(argumento);
}

std::string TextoErroSistema(int32_t Codigo) {
  std::string texto = plataforma::TextoSistemaErro(Codigo);
  // The cast keeps the bytes of accented UTF-8 letters, negative where char is signed, from
  // counting as blanks.
  while (!texto.empty() && (static_cast<unsigned char>(texto.back()) <= 32 || texto.back() == '.'))
    texto.pop_back();
  char buf[64];
  std::snprintf(buf, sizeof buf, "Erro %d - ", static_cast<int>(Codigo));
  return buf + texto;
}

std::string TextoUltimoErroSistema() {
  int codigo = plataforma::UltimoErro();
  return TextoErroSistema(codigo);
}

}  // namespace nutil
