// The command-line runner, the Windows command-line splitter and the system error text.
#include "common/Processo.h"

#include <cerrno>
#include <cstdio>

#include "common/platform/plataforma.h"

namespace nutil {

void CortarLinhas(std::string& pendente, const std::function<void(const std::string&)>& entregar) {
  for (;;) {
    // Positions count from 1; 0 means "none". A CR that is the last character waits for the
    // next chunk, which may bring its LF.
    size_t c0 = pendente.find('\r');
    size_t c = (c0 == std::string::npos || c0 + 1 == pendente.size()) ? 0 : c0 + 1;
    size_t a0 = pendente.find('\n');
    size_t a = a0 == std::string::npos ? 0 : a0 + 1;
    // The earlier line end wins, but a CR with its LF right behind goes out as one. For "a", CR,
    // LF, c is 2 and a is 3, so the cut is at 3; for "a", CR, "b", LF, c is 2 and a is 4, so it is
    // at 2.
    size_t fim = (c > 0 && (c + 1 < a || a == 0)) ? c : a;
    if (fim == 0) return;
    std::string linha = pendente.substr(0, fim);
    pendente.erase(0, fim);
    while (!linha.empty() && (linha.back() == '\r' || linha.back() == '\n')) linha.pop_back();
    entregar(linha);
  }
}

int32_t ExecutarProcesso(const std::string& Comando, const std::string& Parametros, const TAoLinha& AoLinha,
                         const TOpcoesExecucao& opcoes) {
  const std::string linha = Comando + " " + Parametros;
  std::vector<std::string> args = DividirLinhaComando(linha);
  // Comando is read by the program-name rule, so a path with blanks needs double quotes or it is
  // cut at the first blank.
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
  plataforma::TProcesso filho;  // its destructor ends and reaps the child if a callback throws
  if (!filho.Iniciar(programa, args, op)) return kResultadoNaoIniciou;

  bool parar = false;
  std::string pendente;
  auto entregar = [&](const std::string& l) { AoLinha(plataforma::LocalParaUtf8(l), parar); };
  char buf[4096];
  while (!parar) {
    if (opcoes.aoEsperar)
      while (!filho.EsperarSaida(opcoes.aoEsperarMs)) opcoes.aoEsperar();
    long n = filho.Ler(buf, sizeof buf);
    if (n <= 0) break;
    // Reading goes on without a callback, since a child whose pipe fills up would block and not
    // end.
    if (!AoLinha) continue;  // read and discarded
    pendente.append(buf, static_cast<size_t>(n));
    // parar is tested only after the whole chunk is cut, so the callback can still get further
    // lines after setting it.
    CortarLinhas(pendente, entregar);
  }
  if (parar) filho.Encerrar(kResultadoParado);
  int32_t resultado = filho.Aguardar();
  // What is left is a last line without an end, or one whose CR was still waiting. The child is
  // over by now, so parar has nothing to stop.
  if (AoLinha && !pendente.empty()) {
    while (!pendente.empty() && (pendente.back() == '\r' || pendente.back() == '\n')) pendente.pop_back();
    bool ignorado = false;
    AoLinha(plataforma::LocalParaUtf8(pendente), ignorado);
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
