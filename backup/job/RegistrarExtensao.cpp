/*
 * Associates a file extension with a program for the current user, through a MIME package and a
 * desktop entry in the user's data folder. RegistrarExtensao checks its inputs before the first
 * write, because they become file names and lines of those files. It then writes both files, drops
 * the user's earlier defaults for the type and runs the two update tools, which index what was
 * just written. The helpers report failure by throwing, and one catch turns that into a single
 * message. A failure halfway leaves the files already written in place; a new call writes them
 * again.
 */
#include "backup/job/RegistrarExtensao.h"

#include <stdexcept>

#include "common/Caminhos.h"
#include "common/Processo.h"
#include "common/Texto.h"
#include "common/platform/plataforma.h"

namespace velbrak {

namespace {

struct TFalhaRegistro : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Names that go into file names, the MIME type and the glob.
void ConferirNome(const std::string& nome, const char* oque) {
  // A leading dot is refused, so the extension comes without one: "abc" becomes the glob "*.abc".
  bool ok = !nome.empty() && nome[0] != '.';
  for (char c : nome)
    ok = ok && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '_' || c == '.' || c == '+');
  if (!ok) throw TFalhaRegistro(std::string(oque) + " inválido: \"" + nome + "\"");
}

// These texts end up in a desktop entry, where each line is a key; a line break inside one would
// start a new key.
void ConferirSemControle(const std::string& texto, const char* oque) {
  for (unsigned char c : texto)
    if (c < 0x20 || c == 0x7F) throw TFalhaRegistro(std::string(oque) + " contém caracteres de controle");
}

std::string Xml(const std::string& s) {
  std::string r;
  for (char c : s) {
    switch (c) {
      case '&':
        r += "&amp;";
        break;
      case '<':
        r += "&lt;";
        break;
      case '>':
        r += "&gt;";
        break;
      case '"':
        r += "&quot;";
        break;
      case '\'':
        r += "&apos;";
        break;
      default:
        r += c;
    }
  }
  return r;
}

// A value of a desktop entry: a backslash is written as "\\".
std::string ValorDesktop(const std::string& s) { return nutil::SubstituirTodos(s, "\\", "\\\\"); }

// One argument of an Exec line in double quotes: '"', '`', '$' and '\' take a backslash, a
// literal '%' is "%%"; then the value's own escaping doubles every backslash.
std::string ArgumentoExec(const std::string& arg) {
  std::string q = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') {
      q += '\\';
      q += c;
    } else if (c == '%') {
      q += "%%";
    } else {
      q += c;
    }
  }
  q += '"';
  // Quoting comes first and the entry's own escaping second, the reverse of the order in which a
  // launcher undoes them. A "$" thus ends as two backslashes and "$", and one backslash ends as
  // four.
  return ValorDesktop(q);
}

// Only PATH is searched for the system's tools, never the current folder.
std::string ProgramaDoSistema(const std::string& nome) {
  std::string path = plataforma::VariavelAmbiente("PATH");
  if (path.empty()) path = "/usr/local/bin:/usr/bin:/bin";
  for (const auto& pasta : nutil::SepararTexto(path, ":")) {
    // An empty PATH entry means the current folder, and a relative one depends on it.
    if (pasta.empty() || pasta[0] != '/') continue;
    std::string p = nutil::IncluirDelimitador(pasta) + nome;
    const auto st = plataforma::EstadoEntrada(p);
    // Executable by its owner or by anyone.
    if (st && st->tipo == plataforma::TTipoEntrada::Arquivo && (st->modo & 0101) != 0) return p;
  }
  return {};
}

void Atualizar(const std::string& programa, const std::string& pasta) {
  std::string caminho = ProgramaDoSistema(programa);
  if (caminho.empty()) throw TFalhaRegistro(programa + " não encontrado");
  std::string saida;
  // The tool's output is gathered only to explain a non-zero exit code in the exception below.
  int32_t rc = nutil::ExecutarProcesso(
      nutil::CitarArgumento(caminho), nutil::CitarArgumento(pasta),
      [&](const std::string& linha, bool&) { nutil::AdicionarTexto(saida, linha, "\r\n", false); });
  // Told apart from a failing exit code because the reason is then the system's last error, not
  // the tool's output.
  if (rc == nutil::kResultadoNaoIniciou)
    throw TFalhaRegistro(programa + " não pôde ser executado: " + nutil::TextoUltimoErroSistema());
  if (rc != 0)
    throw TFalhaRegistro(programa + " terminou com o código " + std::to_string(rc) +
                         (saida.empty() ? "" : ": " + saida));
}

void Gravar(const std::string& caminho, const std::string& conteudo) {
  // The folder may not exist before the first registration, so it is created before the write.
  std::string pasta = nutil::ExcluirDelimitador(nutil::ExtrairPasta(caminho));
  if (!plataforma::PastaExiste(pasta) && !plataforma::CriarCaminho(pasta))
    throw TFalhaRegistro(pasta + ": " + plataforma::TextoSistemaErro(plataforma::UltimoErro()));
  plataforma::GravarArquivoAtomico(caminho, conteudo);
}

// Removes the user's default for tipo from a mimeapps.list that exists.
void RetirarPadraoDoUsuario(const std::string& arquivo, const std::string& tipo) {
  if (!plataforma::ArquivoExiste(arquivo)) return;
  std::string texto = plataforma::LerArquivoInteiro(arquivo);
  std::string novo;
  // padroes is true only while inside [Default Applications]; a line for the same type in another
  // section, such as [Added Associations], is kept.
  bool padroes = false, mudou = false;
  size_t i = 0;
  while (i < texto.size()) {
    size_t f = texto.find('\n', i);
    // The line keeps its "\n", so the lines that stay are copied byte for byte.
    size_t fim = f == std::string::npos ? texto.size() : f + 1;
    std::string linha = texto.substr(i, fim - i);
    // Advanced before the line is examined, so that the continue below skips the line instead of
    // reading it again.
    i = fim;
    std::string aparada = nutil::Aparar(linha);
    if (!aparada.empty() && aparada[0] == '[') {
      padroes = aparada == "[Default Applications]";
    } else if (padroes) {
      size_t igual = aparada.find('=');
      if (igual != std::string::npos && nutil::Aparar(aparada.substr(0, igual)) == tipo) {
        mudou = true;
        continue;
      }
    }
    novo += linha;
  }
  // A list without the type is not rewritten.
  if (mudou) plataforma::GravarArquivoAtomico(arquivo, novo);
}

}  // namespace

std::string TipoMimeDaChave(const std::string& Chave) {
  std::string t;
  // Only ASCII letters are lowered, so keys that differ just in case share one type and one pair
  // of files.
  for (char c : Chave) t += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  return "application/x-" + t;
}

void RegistrarExtensao(const std::string& Icone, const std::string& Chave, const std::string& Executavel,
                       const std::string& Extensao, const std::string& ParametrosImpressao) {
  try {
    ConferirNome(Chave, "Chave");
    ConferirNome(Extensao, "Extensão");
    ConferirSemControle(Executavel, "Executável");
    ConferirSemControle(Icone, "Ícone");
    ConferirSemControle(ParametrosImpressao, "Parâmetros de impressão");
    if (Executavel.empty()) throw TFalhaRegistro("Executável não informado");

    const std::string tipo = TipoMimeDaChave(Chave);
    // 14 is the length of "application/x-", so the key "Copia" gives the file name base
    // "corvane-copia".
    const std::string base = "corvane-" + TipoMimeDaChave(Chave).substr(14);
    const std::string dados = nutil::PastaXdg("XDG_DATA_HOME", ".local/share");
    const std::string config = nutil::PastaXdg("XDG_CONFIG_HOME", ".config");

    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        "  <mime-type type=\"" +
        tipo +
        "\">\n"
        "    <comment>" +
        Xml(Chave) +
        "</comment>\n"
        "    <glob pattern=\"*." +
        Xml(Extensao) + "\"/>\n";
    // The MIME package takes the name of a theme icon, not a path. An icon given as a path goes
    // only into the desktop entry.
    if (!Icone.empty() && Icone.find('/') == std::string::npos)
      xml += "    <icon name=\"" + Xml(Icone) + "\"/>\n";
    xml += "  </mime-type>\n</mime-info>\n";

    // The %f is added after the quoting, since ArgumentoExec would double its "%". The launcher
    // replaces it with the file to open.
    const std::string abrir = ArgumentoExec(Executavel) + " %f";
    std::string desktop =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=" +
        ValorDesktop(Chave) +
        "\n"
        "Exec=" +
        abrir +
        "\n"
        "MimeType=" +
        tipo +
        ";\n"
        "NoDisplay=true\n"
        "Terminal=false\n";
    // Must come before the action group: keys written after that header would belong to the
    // action, not to the main entry.
    if (!Icone.empty()) desktop += "Icon=" + ValorDesktop(Icone) + "\n";
    // The parameters follow the file and are not quoted as one argument, so "-p -s" reaches the
    // program as two.
    if (!ParametrosImpressao.empty()) {
      desktop += "Actions=imprimir;\n\n[Desktop Action imprimir]\nName=Imprimir\nExec=" + abrir + " " +
                 ValorDesktop(ParametrosImpressao) + "\n";
    }

    Gravar(dados + "/mime/packages/" + base + ".xml", xml);
    Gravar(dados + "/applications/" + base + ".desktop", desktop);
    // The user's default can stand in either of these two lists and would win over the new entry,
    // so both are cleared of the type.
    RetirarPadraoDoUsuario(config + "/mimeapps.list", tipo);
    RetirarPadraoDoUsuario(dados + "/applications/mimeapps.list", tipo);
    // Run after the writes: this tool reads the packages below mime and the next one the MimeType
    // lines of the desktop entries.
    Atualizar("update-mime-database", dados + "/mime");
    Atualizar("update-desktop-database", dados + "/applications");
  } catch (const std::exception& e) {
    // Callers get one exception type whatever failed, with the cause kept after "Msg Original: ".
    throw std::runtime_error("Não foi possível criar o registro da extensão " + Extensao + "! " +
                             "Verifique os direitos de usuário do Sistema Operacional.\r\n" +
                             "Msg Original: " + e.what());
  }
}

}  // namespace velbrak
