/*
 * Holds the text rules for systemd units and decides which folder they live in. Task names are
 * escaped into unit names and back, while command-line words and plain values follow separate
 * quoting rules; the three forms are not interchangeable. EscopoUnidades works out the scope
 * afresh on each call unless DefinirEscopoUnidades has fixed one, and UnidadeDeFalha searches the
 * folders belonging to that scope.
 */
#include "backup/system/UnidadeSystemd.h"

#include <vector>

#include "common/Caminhos.h"
#include "common/Texto.h"
#include "common/platform/plataforma.h"

namespace velbrak {

namespace {

const char kHex[] = "0123456789abcdef";

void EscaparByte(std::string& r, unsigned char c) {
  r += '\\';
  r += 'x';
  // High half first: a space, 0x20, becomes "\x20".
  r += kHex[c >> 4];
  r += kHex[c & 15];
}

// "-" is left out because it stands for "/" in an escaped name; a real one becomes "\x2d", so
// "a-b" and "a/b" stay distinct.
bool Valido(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ':' || c == '_' ||
         c == '.';
}

int ValorHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Controle(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

std::string EscaparNomeSystemd(std::string_view nome) {
  std::string r;
  r.reserve(nome.size());
  size_t i = 0;
  // systemd makes no unit whose name begins with "."
  if (!nome.empty() && nome[0] == '.') {
    EscaparByte(r, '.');
    i = 1;
  }
  for (; i < nome.size(); ++i) {
    auto c = static_cast<unsigned char>(nome[i]);
    if (c == '/') r += '-';
    else if (Valido(c)) r += static_cast<char>(c);
    else EscaparByte(r, c);
  }
  return r;
}

std::optional<std::string> DesescaparNomeSystemd(std::string_view nome) {
  std::string r;
  for (size_t i = 0; i < nome.size(); ++i) {
    char c = nome[i];
    if (c == '-') {
      r += '/';
    } else if (c == '\\') {
      // The second hex digit sits at i + 3 and must still lie inside the name.
      if (i + 3 >= nome.size()) return std::nullopt;
      if (nome[i + 1] != 'x') return std::nullopt;
      int a = ValorHex(nome[i + 2]), b = ValorHex(nome[i + 3]);
      if (a < 0 || b < 0) return std::nullopt;
      r += static_cast<char>(a * 16 + b);
      // Skips three characters; the loop's own step passes the fourth.
      i += 3;
    } else {
      r += c;
    }
  }
  return r;
}

std::string CitarArgumentoSystemd(std::string_view argumento) {
  std::string r = "\"";
  for (char ch : argumento) {
    auto c = static_cast<unsigned char>(ch);
    if (ch == '\\' || ch == '"') {
      r += '\\';
      r += ch;
    } else if (ch == '%') {
      // systemd expands "%" specifiers and "$" variables in a command line; doubling keeps them
      // literal.
      r += "%%";
    } else if (ch == '$') {
      r += "$$";
    } else if (Controle(c)) {
      EscaparByte(r, c);
    } else {
      r += ch;
    }
  }
  r += '"';
  return r;
}

std::string CitarProgramaSystemd(std::string_view programa) {
  // Only "%" needs care here: CriarTarefa has already had ProblemaProgramaSystemd refuse quotes,
  // backslashes and control characters.
  return "\"" + nutil::SubstituirTodos(std::string(programa), "%", "%%") + "\"";
}

std::string ProblemaProgramaSystemd(std::string_view programa) {
  if (programa.empty() || programa[0] != '/') return "o caminho do programa não é absoluto";
  for (char ch : programa) {
    auto c = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\'' || ch == '\\' || Controle(c))
      return "o caminho do programa contém aspas, apóstrofo, barra invertida ou caractere de controle, "
             "que o systemd não aceita no programa de uma unidade";
  }
  if (programa.back() == '/') return "o caminho do programa é uma pasta";
  return {};
}

std::string ValorSystemd(std::string_view valor) {
  std::string r;
  for (char ch : valor) {
    if (ch == '%') r += "%%";
    else if (Controle(static_cast<unsigned char>(ch))) r += ' ';
    else r += ch;
  }
  return r;
}

std::string PastaUnidadesUsuario() { return nutil::PastaXdg("XDG_CONFIG_HOME", ".config") + "/systemd/user"; }

namespace {

std::optional<TEscopoUnidades>& EscopoFixado() {
  static std::optional<TEscopoUnidades> escopo;
  return escopo;
}

}  // namespace

TEscopoUnidades EscopoUnidades() {
  // A fixed scope wins even for root.
  if (EscopoFixado()) return *EscopoFixado();
  if (plataforma::Superusuario()) return {true, "/etc/systemd/system"};
  return {false, PastaUnidadesUsuario()};
}

void DefinirEscopoUnidades(std::optional<TEscopoUnidades> escopo) { EscopoFixado() = std::move(escopo); }

std::string UnidadeDeFalha() {
  const TEscopoUnidades e = EscopoUnidades();
  const std::vector<std::string> pastas =
      e.Sistema
          ? std::vector<std::string>{e.Pasta, "/usr/local/lib/systemd/system", "/usr/lib/systemd/system"}
          : std::vector<std::string>{e.Pasta, "/etc/systemd/user", "/usr/local/lib/systemd/user",
                                     "/usr/lib/systemd/user"};
  for (const std::string& pasta : pastas)
    if (plataforma::ArquivoExiste(pasta + "/" + kModeloFalha)) return "velbrak-falha@%n.service";
  return {};
}

}  // namespace velbrak
