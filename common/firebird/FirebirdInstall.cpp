// The Firebird installation of this machine: an installation folder named by the FIREBIRD
// environment variable, the /opt/firebird folder of the project's own packages, or the
// distribution layout, where the installation folder holds the engine's files, the tools are
// on PATH and the configuration lives under /etc.
#include "common/firebird/FirebirdInstall.h"
#include "common/CopiasVersao.h"

#include "common/Caminhos.h"
#include "common/Texto.h"
#include "common/platform/plataforma.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <vector>

namespace nutil {
namespace {

constexpr const char* kClientLib = "libfbclient.so.2";

std::string Concatenar(const std::string& pasta, const std::string& nome) {
  return IncluirDelimitador(pasta) + nome;
}

// The first of the names that is an existing file, or "".
std::string PrimeiroArquivo(const std::vector<std::string>& caminhos) {
  for (const auto& c : caminhos)
    if (plataforma::ArquivoExiste(c)) return c;
  return "";
}

// A program on PATH, each folder of PATH put under raiz.
std::string NoPath(const std::string& raiz, const std::string& nome) {
  for (const auto& pasta : SepararTexto(plataforma::VariavelAmbiente("PATH"), ":")) {
    if (pasta.empty() || pasta[0] != '/') continue;  // relative entries depend on the folder
    std::string c = Concatenar(raiz + pasta, nome);
    if (plataforma::ArquivoExecutavel(c)) return c;
  }
  return "";
}

// The file a link points to, so that whoever rewrites it replaces the real file.
std::string SemLinks(const std::string& caminho) {
  return plataforma::CaminhoReal(caminho).value_or(caminho);
}

// "3.0" < "3.10": the dotted numbers compared one by one.
std::vector<long> Numeros(const std::string& texto) {
  std::vector<long> r;
  for (const auto& parte : SepararTexto(texto, ".")) {
    try {
      r.push_back(std::stol(parte));
    } catch (...) {
      r.push_back(-1);
    }
  }
  return r;
}

// Where the layout keeps a tool: bin/ of the installation folder when it has one, else PATH.
std::string Ferramenta(const TFirebirdInstall& fb, const std::string& raiz,
                       const std::vector<std::string>& nomesBin, const std::string& nomePath) {
  const std::string bin = fb.pasta + "bin/";
  if (plataforma::PastaExiste(bin)) {
    for (const auto& n : nomesBin)
      if (plataforma::ArquivoExecutavel(bin + n)) return bin + n;
    return "";
  }
  return NoPath(raiz, nomePath);
}

// What every layout finds in the installation folder.
void CompletarPasta(TFirebirdInstall& fb, const std::string& raiz) {
  fb.gbak = Ferramenta(fb, raiz, {"gbak"}, "gbak");
  fb.gfix = Ferramenta(fb, raiz, {"gfix"}, "gfix");
  // On PATH only the distribution's name: a bare "isql" there is usually unixODBC's.
  fb.isql = Ferramenta(fb, raiz, {"isql", "isql-fb"}, "isql-fb");
  if (plataforma::ArquivoExiste(fb.pasta + "firebird.conf"))
    fb.firebirdConf = SemLinks(fb.pasta + "firebird.conf");
  fb.firebirdMsg = PrimeiroArquivo({fb.pasta + "firebird.msg"});
  fb.pastaUdf = fb.pasta + "UDF/";
  if (!plataforma::PastaExiste(fb.pastaUdf) && plataforma::PastaExiste(fb.pasta + "udf/"))
    fb.pastaUdf = fb.pasta + "udf/";
  // Firebird 1.5 to 2.5 had one server executable per kind; Firebird 3 has one for all.
  fb.servidorSuper = PrimeiroArquivo({fb.pasta + "bin/fbserver"});
  fb.servidorClassic = PrimeiroArquivo({fb.pasta + "bin/fb_inet_server"});
  fb.clientLib = PrimeiroArquivo({fb.pasta + "lib/" + kClientLib, fb.pasta + "lib/libfbclient.so"});
}

// An installation folder of its own (FIREBIRD, /opt/firebird): everything inside it.
TFirebirdInstall DaPasta(const std::string& pasta, const std::string& raiz) {
  TFirebirdInstall fb;
  fb.pasta = IncluirDelimitador(pasta);
  CompletarPasta(fb, raiz);
  if (fb.clientLib.empty() && raiz.empty()) fb.clientLib = plataforma::CaminhoBiblioteca(kClientLib);
  return fb;
}

struct TPastaDistribuicao {
  std::string libs;    // the library folder that holds firebird/ (…/lib/<triplet>/)
  std::string pasta;   // …/firebird/<ver>/
  std::string versao;  // <ver>
};

// raiz/usr/lib[64]/[<triplet>/]firebird/<ver>/, the highest <ver> first.
std::vector<TPastaDistribuicao> PastasDistribuicao(const std::string& raiz) {
  std::vector<TPastaDistribuicao> r;
  auto Procurar = [&](const std::string& libs) {
    const std::string pasta = libs + "/firebird";
    plataforma::EnumerarPasta(pasta, [&](const plataforma::TEntradaPasta& e) {
      const std::string& nome = e.nome;
      if (nome.empty() || !std::isdigit(static_cast<unsigned char>(nome[0]))) return true;
      const std::string caminho = pasta + "/" + nome;
      if (!plataforma::PastaExiste(caminho)) return true;
      r.push_back({IncluirDelimitador(libs), IncluirDelimitador(caminho), nome});
      return true;
    });
  };
  for (const char* base : {"/usr/lib", "/usr/lib64"}) {
    const std::string libs = raiz + base;
    Procurar(libs);
    std::vector<std::string> subpastas;
    plataforma::EnumerarPasta(libs, [&](const plataforma::TEntradaPasta& e) {
      if (e.pasta && e.nome != "firebird") subpastas.push_back(libs + "/" + e.nome);
      return true;
    });
    for (const auto& s : subpastas) Procurar(s);
  }
  std::stable_sort(r.begin(), r.end(), [](const TPastaDistribuicao& a, const TPastaDistribuicao& b) {
    return Numeros(a.versao) > Numeros(b.versao);
  });
  return r;
}

TFirebirdInstall DaDistribuicao(const TPastaDistribuicao& d, const std::string& raiz) {
  TFirebirdInstall fb;
  fb.pasta = d.pasta;
  CompletarPasta(fb, raiz);
  // The configuration itself lives under /etc; the installation folder only links to it.
  std::string etc = raiz + "/etc/firebird/" + d.versao + "/firebird.conf";
  if (plataforma::ArquivoExiste(etc)) fb.firebirdConf = etc;
  if (fb.firebirdMsg.empty())
    fb.firebirdMsg = PrimeiroArquivo({raiz + "/usr/share/firebird/" + d.versao + "/firebird.msg"});
  if (fb.servidorSuper.empty()) fb.servidorSuper = PrimeiroArquivo({raiz + "/usr/sbin/fbserver"});
  if (fb.servidorClassic.empty()) fb.servidorClassic = PrimeiroArquivo({raiz + "/usr/sbin/fb_inet_server"});
  // The library the dynamic loader would pick; under a fixture tree, the one beside firebird/.
  std::string sistema =
      raiz.empty() ? plataforma::CaminhoBiblioteca(kClientLib) : PrimeiroArquivo({d.libs + kClientLib});
  if (!sistema.empty()) fb.clientLib = sistema;
  return fb;
}

TTipoServidor TipoDoModo(const std::string& modo) {
  if (IguaisSemCaixa(modo, "Super") || IguaisSemCaixa(modo, "ThreadedDedicated"))
    return TTipoServidor::SuperServer;
  if (IguaisSemCaixa(modo, "SuperClassic") || IguaisSemCaixa(modo, "ThreadedShared"))
    return TTipoServidor::SuperClassic;
  if (IguaisSemCaixa(modo, "Classic") || IguaisSemCaixa(modo, "MultiProcess")) return TTipoServidor::Classic;
  return TTipoServidor::Desconhecido;
}

}  // namespace

std::string VersaoFirebirdEmbutida(const std::string& caminho) {
  // The version reader of the tool copies knows the build string; a Firebird binary on Linux
  // has no version resource, so that is what it finds.
  if (caminho.empty() || !plataforma::ArquivoExiste(caminho)) return "";
  return VersaoArquivo(caminho);
}

std::string ProblemaVariavelFirebird() {
  const std::string env = plataforma::VariavelAmbiente("FIREBIRD");
  if (env.empty() || plataforma::PastaExiste(env)) return "";
  if (plataforma::CaminhoExiste(env))
    return "A instalação do Firebird indicada em FIREBIRD não é uma pasta: " + env;
  return "A pasta da instalação do Firebird indicada em FIREBIRD não existe: " + env;
}

TFirebirdInstall LocalizarFirebird(const std::string& raiz) {
  TFirebirdInstall fb;
  const std::string env = plataforma::VariavelAmbiente("FIREBIRD");
  if (const std::string problema = ProblemaVariavelFirebird(); !problema.empty())
    throw TErroInstalacaoFirebird(problema);
  if (!env.empty()) {
    fb = DaPasta(env, raiz);
  } else if (plataforma::PastaExiste(raiz + "/opt/firebird")) {
    fb = DaPasta(raiz + "/opt/firebird", raiz);
  } else {
    auto pastas = PastasDistribuicao(raiz);
    if (pastas.empty()) return fb;
    fb = DaDistribuicao(pastas.front(), raiz);
  }
  if (!fb.clientLib.empty()) fb.versao = VersaoFirebirdEmbutida(fb.clientLib);
  fb.tipo = LerTipoServidor(fb);
  return fb;
}

TTipoServidor LerTipoServidor(const TFirebirdInstall& fb) {
  if (!fb.servidorSuper.empty() && plataforma::ArquivoExiste(fb.servidorSuper))
    return TTipoServidor::SuperServer;
  if (!fb.servidorClassic.empty() && plataforma::ArquivoExiste(fb.servidorClassic))
    return TTipoServidor::Classic;
  if (fb.firebirdConf.empty()) return TTipoServidor::Desconhecido;
  std::string texto;
  // No firebird.conf is larger than 1 MiB: a larger file is not read for the server's mode.
  if (plataforma::TamanhoDe(fb.firebirdConf) > (1 << 20)) return TTipoServidor::Desconhecido;
  try {
    texto = plataforma::LerArquivoInteiro(fb.firebirdConf);
  } catch (...) {
    return TTipoServidor::Desconhecido;
  }
  std::string modo;  // the last active entry wins
  std::istringstream linhas(texto);
  for (std::string linha; std::getline(linhas, linha);) {
    if (auto h = linha.find('#'); h != std::string::npos) linha.erase(h);
    auto igual = linha.find('=');
    if (igual == std::string::npos) continue;
    if (IguaisSemCaixa(Aparar(linha.substr(0, igual)), "ServerMode")) modo = Aparar(linha.substr(igual + 1));
  }
  if (!modo.empty()) return TipoDoModo(modo);
  // Without the entry: Firebird 3 and later default to Super; older releases had no entry.
  auto v = Numeros(fb.versao);
  if (fb.versao.empty() || (!v.empty() && v[0] >= 3)) return TTipoServidor::SuperServer;
  return TTipoServidor::Desconhecido;
}

}  // namespace nutil
