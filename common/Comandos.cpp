/*
 * Lays out help rows and usage errors as text for the caller to print, and reads a password from a
 * terminal or a stream.
 */
#include "common/Comandos.h"

#include <iostream>

#include "common/platform/plataforma.h"

namespace nutil {

std::string TextoAjudaComando(const std::vector<std::string>& chaves, const std::string& argumentos,
                              const std::string& ajuda, const TFormatoAjuda& formato) {
  std::string t = "  ";
  for (size_t i = 0; i < chaves.size(); ++i) t += (i ? ", " : "") + chaves[i];
  if (!argumentos.empty()) t += " " + argumentos;
  const std::string recuo(formato.coluna, ' ');
  // Testing the minimum gap first also keeps the unsigned subtraction from wrapping: with coluna
  // 20 and espacoMinimo 2, 18 characters are padded, 19 are not.
  if (t.size() + formato.espacoMinimo <= formato.coluna) t += std::string(formato.coluna - t.size(), ' ');
  else if (formato.longoNaLinhaSeguinte) t += "\n" + recuo;
  else t += std::string(formato.espacoMinimo, ' ');
  for (size_t inicio = 0;;) {
    const size_t fim = ajuda.find('\n', inicio);
    // On the last line fim is npos, and substr cuts the huge count at the text's end.
    t += ajuda.substr(inicio, fim - inicio) + "\n";
    if (fim == std::string::npos) break;
    inicio = fim + 1;
    t += recuo;
  }
  return t;
}

std::string TextoErroUso(const std::string& programa, const std::string& motivo) {
  return programa + ": " + motivo + "\nUse \"" + programa + " --help\" para ver os comandos.\n";
}

std::optional<std::string> LerSenhaConsole(std::istream& entrada, const std::string& pergunta) {
  std::optional<std::string> senha;
  if (&entrada == &std::cin && plataforma::EntradaEhTerminal()) {
    senha = plataforma::LerSenhaTerminal(pergunta);
  } else if (std::string linha; std::getline(entrada, linha)) {
    senha = std::move(linha);
  }
  // getline leaves the "\r" of a CRLF line. An empty line stays an empty password, distinct from
  // nullopt.
  if (senha)
    while (!senha->empty() && (senha->back() == '\r' || senha->back() == '\n')) senha->pop_back();
  return senha;
}

}  // namespace nutil
