// Where the Firebird installation of this machine keeps its tools and files.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace nutil {

enum class TTipoServidor { Desconhecido, SuperServer, Classic, SuperClassic };

struct TFirebirdInstall {
  std::string pasta;  // installation folder with trailing "/" ("" when none was found)
  std::string gbak;   // full paths, "" when missing
  std::string gfix;
  std::string isql;
  std::string clientLib;  // libfbclient.so.N the system would load
  std::string firebirdConf;
  std::string firebirdMsg;
  std::string pastaUdf;         // with trailing "/"
  std::string servidorSuper;    // the SuperServer executable where the layout has one, else ""
  std::string servidorClassic;  // the Classic executable where the layout has one, else ""
  TTipoServidor tipo = TTipoServidor::Desconhecido;
  std::string versao;  // "3.0.11.33637" from the client library, "" when unknown

  bool Encontrada() const { return !pasta.empty(); }
};

// An installation folder that was named explicitly and is not there.
class TErroInstalacaoFirebird : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Looks the installation up: the FIREBIRD environment variable, then /opt/firebird, then the
// distribution layout (/usr/lib/<triplet>/firebird/<ver>/, tools on PATH,
// /etc/firebird/<ver>/firebird.conf). raiz, when given, is put in front of every fixed path
// (tests use it to point at a fixture tree); the environment variable is still honoured.
// A FIREBIRD that names no folder throws TErroInstalacaoFirebird: the technician asked for
// that installation, so another one is never used in its place.
TFirebirdInstall LocalizarFirebird(const std::string& raiz = "");

// The reason why the installation named by FIREBIRD cannot be used, or "" (also when the
// variable is not set).
std::string ProblemaVariavelFirebird();

// The server kind: the executables' existence where the layout has them, else ServerMode of
// firebird.conf ("Super", "SuperClassic", "Classic"; Firebird 3's default is Super).
TTipoServidor LerTipoServidor(const TFirebirdInstall& fb);

// The release of a Firebird binary (client library, tool, server, plugin) from the build
// string compiled into it: "LI-V3.0.11.33637 Firebird 3.0" gives "3.0.11.33637". The file is
// read, never run. Binaries also carry an InterBase-style string ("LI-V6.3.11.33637 Firebird
// 3.0"); the one whose numbers agree with the release name wins. "" when there is none.
std::string VersaoFirebirdEmbutida(const std::string& caminho);

}  // namespace nutil
