// Registration of the job-file type with the desktop, in temporary XDG folders, with the real
// update-mime-database and update-desktop-database.
#include <gtest/gtest.h>

#include <cstdlib>

#include "backup/job/RegistrarExtensao.h"
#include "job/auxiliar.h"

using namespace velbrak;

namespace {

// Points the XDG data and configuration folders into a temporary one for as long as the object
// lives, then puts the environment back. The environment belongs to the whole process and is
// inherited by child programs, so the update tools also work in the temporary folders. Create it
// before calling RegistrarExtensao, or the user's real folders would be changed.
class Xdg {
 public:
  // Members are initialised in the order they are declared, so temp must stay above dados and
  // config, which are built from it.
  Xdg() : dados(temp / "data"), config(temp / "config") {
    Guardar("XDG_DATA_HOME", dados);
    Guardar("XDG_CONFIG_HOME", config);
  }
  ~Xdg() {
    // A variable that did not exist before is removed again, since one set to an empty text is not
    // the same as one that is unset.
    for (auto& [nome, valor] : antigos) {
      if (valor) ::setenv(nome.c_str(), valor->c_str(), 1);
      else ::unsetenv(nome.c_str());
    }
  }
  teste::PastaTemp temp;
  std::string dados, config;

 private:
  void Guardar(const std::string& nome, const std::string& valor) {
    const char* v = std::getenv(nome.c_str());
    // The old value is copied before setenv runs, because the pointer from getenv may no longer be
    // valid afterwards.
    antigos.emplace_back(nome, v ? std::optional<std::string>(v) : std::nullopt);
    ::setenv(nome.c_str(), valor.c_str(), 1);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> antigos;
};

bool Ferramentas() {
  return !plataforma::LocalizarPrograma("update-mime-database").empty() &&
         !plataforma::LocalizarPrograma("update-desktop-database").empty();
}

}  // namespace

TEST(RegistrarExtensao, TipoMimeEntradaDesktopEBases) {
  if (!Ferramentas()) GTEST_SKIP() << "shared-mime-info or desktop-file-utils missing";
  Xdg x;
  // Xdg only chooses the paths and creates neither folder, so this one is made before the list is
  // written into it.
  std::filesystem::create_directories(x.config);
  // The type is listed both as a default and as an added association, to show that registration
  // removes only the default. The text/plain line guards against losing entries of other types.
  teste::Escrever(x.config + "/mimeapps.list",
                  "[Default Applications]\n"
                  "application/x-salvora=outro.desktop\n"
                  "text/plain=editor.desktop\n"
                  "[Added Associations]\n"
                  "application/x-salvora=outro.desktop;\n");
  const std::string programa = "/opt/mirvato/programa com espaço/velbrak";
  // The empty first argument means no icon, hence no Icon line below; the empty last one means no
  // print option.
  RegistrarExtensao("", "Salvora", programa, "vqx", "");

  const std::string xml = teste::Ler(x.dados + "/mime/packages/corvane-salvora.xml");
  EXPECT_NE(xml.find("<mime-type type=\"application/x-salvora\">"), std::string::npos);
  EXPECT_NE(xml.find("<glob pattern=\"*.vqx\"/>"), std::string::npos);
  // The refreshed MIME database knows the extension.
  EXPECT_NE(teste::Ler(x.dados + "/mime/globs2").find("application/x-salvora:*.vqx"), std::string::npos);

  const std::string desktop = teste::Ler(x.dados + "/applications/corvane-salvora.desktop");
  EXPECT_NE(desktop.find("\nExec=\"" + programa + "\" %f\n"), std::string::npos);
  EXPECT_NE(desktop.find("\nMimeType=application/x-salvora;\n"), std::string::npos);
  EXPECT_EQ(desktop.find("Icon="), std::string::npos);
  // The validator is optional: a negative code skips the check, while any other code must be zero.
  if (auto v = teste::Rodar("desktop-file-validate", {x.dados + "/applications/corvane-salvora.desktop"});
      v.codigo >= 0) {
    EXPECT_EQ(v.codigo, 0) << v.texto << v.erro;
  }
  // The refreshed desktop database lists the program for the type.
  EXPECT_NE(teste::Ler(x.dados + "/applications/mimeinfo.cache")
                .find("application/x-salvora=corvane-salvora.desktop"),
            std::string::npos);
  // The user's own default for the type is gone; everything else stays.
  EXPECT_EQ(teste::Ler(x.config + "/mimeapps.list"),
            "[Default Applications]\n"
            "text/plain=editor.desktop\n"
            "[Added Associations]\n"
            "application/x-salvora=outro.desktop;\n");
}

TEST(RegistrarExtensao, ExecCitaCaracteresEImpressao) {
  if (!Ferramentas()) GTEST_SKIP() << "shared-mime-info or desktop-file-utils missing";
  Xdg x;
  RegistrarExtensao("icone-salvora", "Salvora", "/opt/a\"b$c`d\\e%f/velbrak", "vqx", "--imprimir");
  const std::string desktop = teste::Ler(x.dados + "/applications/corvane-salvora.desktop");
  // Two layers of escaping apply. Quoting the argument puts a backslash before each quote, dollar
  // sign, backtick and backslash, and the desktop file's string rules then double every backslash.
  // The quote thus ends up behind two backslashes in the file, and the single backslash becomes
  // four. A percent sign is doubled so that "%f" in the path is not taken as the file placeholder;
  // the final %f is the real one. The C++ literal doubles the backslashes once more.
  EXPECT_NE(desktop.find("\nExec=\"/opt/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e%%f/velbrak\" %f\n"), std::string::npos)
      << desktop;
  EXPECT_NE(desktop.find("\nIcon=icone-salvora\n"), std::string::npos);
  EXPECT_NE(desktop.find("[Desktop Action imprimir]"), std::string::npos);
  EXPECT_NE(desktop.find("%f --imprimir\n"), std::string::npos);
  EXPECT_FALSE(plataforma::CaminhoExiste(x.config + "/mimeapps.list"));  // never created
}

TEST(RegistrarExtensao, FalhaDaMensagemComposta) {
  Xdg x;
  // An ordinary file sits at the path of the data folder, so no folder can be created below it and
  // registration has to fail.
  teste::Escrever(x.dados, "a file where the data folder should be");
  try {
    RegistrarExtensao("", "Salvora", "/usr/bin/velbrak", "vqx", "");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    const std::string m = e.what();
    const std::string inicio =
        "Não foi possível criar o registro da extensão vqx! Verifique os direitos de usuário do Sistema "
        "Operacional.\r\nMsg Original: ";
    EXPECT_EQ(m.substr(0, inicio.size()), inicio);
    // The message must be longer than its fixed opening, which shows that the text of the original
    // error was appended.
    EXPECT_GT(m.size(), inicio.size());
  }
  // Names that would leave their folders or break the files are refused the same way.
  for (const char* ext : {"../x", "v q", "", "a/b"})
    EXPECT_THROW(RegistrarExtensao("", "Salvora", "/usr/bin/velbrak", ext, ""), std::runtime_error) << ext;
  // The angle brackets would break the XML of the MIME package, and the line break in the next
  // call would split the Exec line of the desktop file.
  EXPECT_THROW(RegistrarExtensao("", "Sal<vora>", "/usr/bin/velbrak", "vqx", ""), std::runtime_error);
  EXPECT_THROW(RegistrarExtensao("", "Salvora", "/usr/bin/vel\nbrak", "vqx", ""), std::runtime_error);
}
