// The 7-Zip archiver against the real 7-Zip (7zz): archives are read back with "7zz l -slt" and
// checked with "7zz t", in temporary folders whose names hold blanks, "&", "%", "$", quotes and
// backslashes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <system_error>

#include "backup/sevenzip/Compactador7Zip.h"
#include "backup/sevenzip/GravarArquivo.h"
#include "common/Interacao.h"
#include "common/OperacoesArquivo.h"
#include "common/Processo.h"
#include "common/Texto.h"
#include "common/platform/plataforma.h"
#include "suporte/InteracaoRoteiro.h"
#include "suporte/apoio.h"

using namespace velbrak;
namespace fs = std::filesystem;
using teste::Escrever;
using teste::PastaTemp;

namespace {

// The name of the test folders holds the characters that break careless quoting.
const char* const kNomeDificil = "sevenzip &%$'\"\\ é";

// Incompressible content, so that 7-Zip is busy with it for a while.
void EscreverAleatorio(const std::string& caminho, size_t megabytes) {
  // An ofstream does not create missing folders, so the path is made first.
  fs::create_directories(fs::path(caminho).parent_path());
  std::ofstream f(caminho, std::ios::binary);
  // The fixed seed gives the same bytes in every run, so the archive's size and the time it takes
  // do not depend on chance.
  std::mt19937_64 g(42);
  std::vector<uint64_t> bloco(1 << 17);  // 1 MiB
  for (size_t m = 0; m < megabytes; ++m) {
    for (auto& v : bloco) v = g();
    // 131072 numbers of 8 bytes make the 1048576 bytes of one block.
    f.write(reinterpret_cast<const char*>(bloco.data()), static_cast<std::streamsize>(bloco.size() * 8));
  }
}

std::string Ler(const std::string& caminho) { return plataforma::LerArquivoInteiro(caminho); }

// Keeps all the permission bits, the special ones included, so a comparison with an exact mode
// also catches a bit too many, such as read access for the group.
fs::perms Modo(const std::string& caminho) { return fs::status(caminho).permissions() & fs::perms::mask; }

// codigo stays -2 when the program could not be started, so it is not mistaken for an exit code of
// 0. saida holds the output read up to its end.
struct Resultado {
  int codigo = -2;
  std::string saida;
};

// Runs a program with an argument list (no command-line splitting, no shell). Its standard input
// is empty: a 7-Zip that asks for a password reads none.
Resultado Rodar(const std::string& programa, const std::vector<std::string>& args) {
  Resultado r;
  plataforma::TProcesso p;
  plataforma::TOpcoesProcesso opcoes;
  opcoes.entrada = std::string();
  if (!p.Iniciar(programa, args, opcoes)) return r;
  char buf[4096];
  long n;
  while ((n = p.Ler(buf, sizeof buf)) > 0) r.saida.append(buf, static_cast<size_t>(n));
  // The exit code is asked for after the output has been drained. In the other order a child with
  // much to say could block on a full pipe while the test waits for it.
  r.codigo = p.Aguardar();
  return r;
}

// What the tests need to know about one entry of an archive: whether it is a folder and whether
// its data is encrypted.
struct Entrada {
  bool pasta = false;
  bool cifrada = false;
};

// The entries of an archive, by "7zz l -slt" (with the password of one whose names are encrypted).
std::map<std::string, Entrada> Listar(const std::string& arquivo, const std::string& senha = "") {
  std::vector<std::string> args = {"l", "-slt", arquivo};
  // The switch and the password form one argument. No shell takes part here, so the password needs
  // no quoting.
  if (!senha.empty()) args.push_back("-p" + senha);
  Resultado r = Rodar("7zz", args);
  // EXPECT is used because ASSERT cannot stand in a function that returns a value. After a failure
  // the parsing goes on with whatever was printed.
  EXPECT_EQ(r.codigo, 0) << r.saida;
  std::map<std::string, Entrada> entradas;
  // The properties of the archive itself come first and have a "Path = " line of their own. The
  // entries start after the dashed line, whose 10 dashes and 2 line breaks are the 12 characters
  // skipped below. Without that line the result is empty.
  auto inicio = r.saida.find("\n----------\n");
  if (inicio == std::string::npos) return entradas;
  std::string atual;
  for (const auto& linha : TCompactador7Zip::LinhasMemo(r.saida.substr(inicio + 12))) {
    // A Path line opens an entry, and the Attributes and Encrypted lines after it belong to that
    // entry until the next Path. "Path = " has 7 characters.
    if (linha.rfind("Path = ", 0) == 0) {
      atual = linha.substr(7);
      // Naming the entry creates it with both flags false, so it is listed even if no property
      // line follows.
      entradas[atual];
    } else if (linha.rfind("Attributes = ", 0) == 0 && !atual.empty()) {
      // "Attributes = " has 13 characters, so index 13 is the first letter of the value, D for a
      // folder. The size check covers an empty value.
      entradas[atual].pasta = linha.size() > 13 && linha[13] == 'D';
    } else if (linha.rfind("Encrypted = ", 0) == 0 && !atual.empty()) {
      entradas[atual].cifrada = linha == "Encrypted = +";
    }
  }
  return entradas;
}

// Archives hold entries for folders as well. They are dropped here, and the set makes the
// comparison independent of the order of the listing.
std::set<std::string> ArquivosDe(const std::map<std::string, Entrada>& entradas) {
  std::set<std::string> r;
  for (const auto& [nome, e] : entradas)
    if (!e.pasta) r.insert(nome);
  return r;
}

// A path as 7-Zip stores it: without the root.
std::string SemRaiz(const std::string& caminho) { return caminho.substr(1); }

// The run's shared state, as the run keeps it.
struct Corrida {
  // DirDestino ends with a slash, added by the constructor, so file names can be appended to it
  // directly.
  std::string DirDestino, Log7Zip, Programa7Zip;
  TListaFalhas Falhas;
  nutil::TCancelamento cancelamento;
  nutil::TInteracaoRoteiro interacao;

  // The working folder exists when archiving starts (the database backups are written there).
  explicit Corrida(const std::string& destino, bool criarPasta = true) : DirDestino(destino + "/") {
    // Passing false leaves the folder missing, for the test of a destination that does not exist.
    if (criarPasta) fs::create_directories(destino);
    Programa7Zip = TCompactador7Zip::Localizar7Zip();
  }
  // The tests read Log7Zip and Falhas from this object after the run, so the state refers to these
  // members and the object must outlive the archiver built from it. The values stand in the order
  // of the state's fields.
  TEstado7Zip Estado() { return {DirDestino, Falhas, Log7Zip, Programa7Zip, cancelamento, interacao}; }
  // The failures' text as the run shows it.
  std::string Erro() const { return TextoDasFalhas(Falhas); }
  // Each call builds a new archiver on the same state, so a second call on one Corrida meets the
  // log and the failures of the first.
  void Compactar(TListaConjuntos& conjuntos, const TParametros7Zip& p = {}) {
    TCompactador7Zip(Estado()).Compactar7Zip(conjuntos, p);
  }
};

// A set with one archive name and the items that go into it.
TBackupFile Conjunto(const std::string& nome, const std::vector<TBackupItem>& itens) {
  TBackupFile c;
  c.BackupItems = itens;
  c.FileBackup.push_back(nome);
  return c;
}

// The second path is the one written to the list for 7-Zip. Its final slash asks for the whole
// folder; a file name or a mask in its place narrows the item.
TBackupItem ItemPasta(const std::string& pasta) { return {pasta, pasta + "/"}; }

// A skip in SetUp also skips the body of the test. Tests declared with plain TEST do not use this
// fixture and run on machines without 7-Zip.
class Ambiente7Zip : public ::testing::Test {
 protected:
  void SetUp() override {
    if (TCompactador7Zip::Localizar7Zip().empty()) GTEST_SKIP() << "7-Zip is not installed";
  }
};

}  // namespace

// ---- the archives ------------------------------------------------------------------------------

TEST_F(Ambiente7Zip, ItensGuardadosSemARaizComAsPastasDeCima) {
  PastaTemp t(kNomeDificil);
  const std::string usuario = t / "Mirvato/Usuario";
  const std::string firebird = t / "Mirvato/Backup/Firebird";
  Escrever(usuario + "/a.txt", "a");
  Escrever(usuario + "/docs/b.txt", "b");
  Escrever(firebird + "/X.FBK", "base");
  Escrever(firebird + "/Y.FBK", "outra base");
  Escrever(t / "fontes/c.txt", "c");
  Escrever(t / "fontes/c.dat", "c");
  Escrever(t / "fontes/sub/d.txt", "d");
  const std::string destino = t / "destino";
  fs::create_directories(destino);

  Corrida r(destino);
  // Three kinds of item go into one archive: a whole folder, a single file and a mask.
  TListaConjuntos conjuntos{
      Conjunto("2401011200.7z",
               {ItemPasta(usuario), {firebird, firebird + "/X.FBK"}, {t / "fontes", t / "fontes/*.txt"}})};
  r.Compactar(conjuntos);

  EXPECT_EQ(r.Erro(), "");
  EXPECT_FALSE(r.cancelamento.EmArquivo());
  // One line per item, in the order of the set, each without its first slash and each ended by \n.
  EXPECT_EQ(Ler(destino + "/fi.txt"),
            SemRaiz(usuario) + "/\n" + SemRaiz(firebird) + "/X.FBK\n" + SemRaiz(t / "fontes") + "/*.txt\n");
  // The list must be readable and writable by its owner and by nobody else.
  EXPECT_EQ(Modo(destino + "/fi.txt"), fs::perms::owner_read | fs::perms::owner_write);
  // No exclusions were given, so no exclusion list is written.
  EXPECT_FALSE(fs::exists(destino + "/fe.txt"));
  EXPECT_FALSE(fs::exists(destino + "/7zcomand.sh")) << "the script is removed after the run";

  auto entradas = Listar(destino + "/2401011200.7z");
  // Y.FBK is left out because the item names one file, and c.dat because the mask asks for .txt.
  // The mask also reaches into subfolders, so fontes/sub/d.txt is in.
  EXPECT_EQ(ArquivosDe(entradas),
            (std::set<std::string>{SemRaiz(usuario + "/a.txt"), SemRaiz(usuario + "/docs/b.txt"),
                                   SemRaiz(firebird + "/X.FBK"), SemRaiz(t / "fontes/c.txt"),
                                   SemRaiz(t / "fontes/sub/d.txt")}));
  for (const auto& [nome, e] : entradas) EXPECT_FALSE(e.cifrada) << nome;
  EXPECT_NE(r.Log7Zip.find("Everything is Ok"), std::string::npos) << r.Log7Zip;
  EXPECT_FALSE(r.interacao.status.empty());
  // The archiver has to pump the interface while 7-Zip runs, or the window would freeze and no
  // Cancel could be heard.
  EXPECT_GT(r.interacao.bombeamentos, 0);
}

TEST_F(Ambiente7Zip, UmArquivoPorConjuntoSoComOsItensDele) {
  PastaTemp t(kNomeDificil);
  Escrever(t / "um/a.txt", "a");
  Escrever(t / "dois/b.txt", "b");
  const std::string destino = t / "destino";
  Corrida r(destino);
  // Both sets share the destination folder and its fi.txt. Items left over from the first set
  // would turn up in the second archive.
  TListaConjuntos conjuntos{Conjunto("x_um.7z", {ItemPasta(t / "um")}),
                            Conjunto("x.7z", {ItemPasta(t / "dois")})};
  r.Compactar(conjuntos);
  EXPECT_EQ(r.Erro(), "");
  EXPECT_EQ(ArquivosDe(Listar(destino + "/x_um.7z")), (std::set<std::string>{SemRaiz(t / "um/a.txt")}));
  EXPECT_EQ(ArquivosDe(Listar(destino + "/x.7z")), (std::set<std::string>{SemRaiz(t / "dois/b.txt")}));
}

TEST_F(Ambiente7Zip, ExclusoesDoMemoEListaAntigaQueFicaSemEfeito) {
  PastaTemp t(kNomeDificil);
  const std::string fontes = t / "fontes";
  Escrever(fontes + "/a.txt", "a");
  Escrever(fontes + "/b.log", "b");
  Escrever(fontes + "/sub/c.txt", "c");
  Escrever(fontes + "/sub/d.log", "d");
  Escrever(fontes + "/Temp/e.txt", "e");
  const std::string destino = t / "destino";

  Corrida r(destino);
  TListaConjuntos conjuntos{Conjunto("com.7z", {ItemPasta(fontes)})};
  // The memo arrives with \r\n and the list is written with \n. Both patterns work at any depth or
  // on whole folders: *.log removes b.log and sub/d.log, and Temp removes the folder with e.txt in
  // it.
  r.Compactar(conjuntos, {"*.log\r\nTemp\r\n", ""});
  EXPECT_EQ(r.Erro(), "");
  EXPECT_EQ(Ler(destino + "/fe.txt"), "*.log\nTemp\n");
  EXPECT_EQ(Modo(destino + "/fe.txt"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(ArquivosDe(Listar(destino + "/com.7z")),
            (std::set<std::string>{SemRaiz(fontes + "/a.txt"), SemRaiz(fontes + "/sub/c.txt")}));

  // An empty memo: the fe.txt of the earlier archive stays, but is not named any more.
  TListaConjuntos sem{Conjunto("sem.7z", {ItemPasta(fontes)})};
  r.Compactar(sem, {"", ""});
  EXPECT_EQ(r.Erro(), "");
  EXPECT_TRUE(fs::exists(destino + "/fe.txt"));
  // All five source files are in, so the old fe.txt had no effect.
  EXPECT_EQ(ArquivosDe(Listar(destino + "/sem.7z")).size(), 5u);
}

TEST_F(Ambiente7Zip, SenhaChegaAo7ZipSemMudanca) {
  // Each password holds something that a shell, a quoting routine or an argument parser could
  // change: expansions, both kinds of quotes, backslashes before a quote or at the end, outer
  // blanks, and letters outside ASCII.
  const std::string senhas[] = {
      "a&b c",
      "100% %PATH% %%",
      "aspas \"duplas\" e 'simples'",
      "$HOME $(id) `id` ${x}",
      "barra\\ \\\\ \\\" fim\\",
      " brancos nas pontas ",
      "ç ã é ü",
      "'",
  };
  PastaTemp t(kNomeDificil);
  Escrever(t / "fontes/a.txt", "conteúdo");
  Escrever(t / "fontes/sub/b.txt", "mais");
  const std::string destino = t / "destino";
  int n = 0;
  for (const auto& senha : senhas) {
    SCOPED_TRACE(senha);
    Corrida r(destino);
    // Every password gets an archive of its own, s1.7z to s8.7z, in the same folder, so no round
    // reads the archive of another.
    std::string nome = "s" + std::to_string(++n) + ".7z";
    TListaConjuntos conjuntos{Conjunto(nome, {ItemPasta(t / "fontes")})};
    r.Compactar(conjuntos, {"", senha});
    EXPECT_EQ(r.Erro(), "");
    const std::string arquivo = destino + "/" + nome;
    // The headers are encrypted too: without the password (7-Zip asks for one and reads
    // nothing) or with a wrong one, 7-Zip lists no name at all.
    for (const auto& outra : {std::string(), "nao" + senha}) {
      std::vector<std::string> args = {"l", "-slt", arquivo};
      if (!outra.empty()) args.push_back("-p" + outra);
      const Resultado semSenha = Rodar("7zz", args);
      EXPECT_NE(semSenha.codigo, 0) << semSenha.saida;
      // The message is checked for the wrong password alone; with no password the test asks just
      // for a failure and for no names.
      if (!outra.empty()) {
        EXPECT_NE(semSenha.saida.find("Cannot open encrypted archive"), std::string::npos) << semSenha.saida;
      }
      EXPECT_EQ(semSenha.saida.find("fontes"), std::string::npos) << semSenha.saida;
      EXPECT_EQ(semSenha.saida.find("a.txt"), std::string::npos) << semSenha.saida;
    }
    auto entradas = Listar(arquivo, senha);
    ASSERT_EQ(ArquivosDe(entradas).size(), 2u);
    for (const auto& [e, d] : entradas) {
      // A folder entry has no data to encrypt, so the flag is checked on files.
      if (!d.pasta) {
        EXPECT_TRUE(d.cifrada) << e;
      }
    }
    // The test passes the password on the argument list; the archiver never does.
    EXPECT_EQ(Rodar("7zz", {"t", "-p" + senha, arquivo}).codigo, 0);
    EXPECT_NE(Rodar("7zz", {"t", "-pnao" + senha, arquivo}).codigo, 0);
  }
}

TEST_F(Ambiente7Zip, SenhaNaoVaiAoScriptNemAListaDeArgumentos) {
  PastaTemp t(kNomeDificil);
  // 24 MiB that do not compress keep 7-Zip running long enough to be found in /proc.
  EscreverAleatorio(t / "fontes/grande.bin", 24);
  const std::string destino = t / "destino";
  const std::string senha = "Segredo&100%";
  const std::string arquivo = destino + "/g.7z";
  Corrida r(destino);
  int vistos = 0;
  bool conferido = false;
  // The archiver calls this hook each time it pumps the interface, so the checks run while 7-Zip
  // is at work. Calls outside an archive are ignored, as the script may not exist then.
  r.interacao.aoBombear = [&] {
    if (!r.cancelamento.EmArquivo()) return;
    // The script does not change during the run, so one look at it is enough. The process list is
    // searched again at every call.
    if (!conferido) {
      conferido = true;
      const std::string script = destino + "/7zcomand.sh";
      std::string texto = Ler(script);
      EXPECT_EQ(texto.find("Segredo"), std::string::npos);
      // The script holds a bare -p, which tells 7-Zip to ask for the password instead of taking it
      // from the switch.
      EXPECT_NE(texto.find("'-p'"), std::string::npos);
      EXPECT_EQ(Modo(script), fs::perms::owner_all);
    }
    // Every running process that names the archive: the password is on none of their lists.
    std::error_code ec;
    // The error_code forms are used because processes come and go while /proc is walked. An error
    // ends the walk instead of throwing.
    for (auto it = fs::directory_iterator("/proc", ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
      std::string cmd;
      try {
        std::ifstream f(it->path() / "cmdline", std::ios::binary);
        if (!f) continue;
        // The arguments in cmdline are separated by zero bytes. Reading through iterators keeps
        // them all, and find looks past them.
        cmd.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
      } catch (const std::ios_base::failure&) {
        continue;  // the process ended while its list was read
      }
      // 7-Zip is given the temporary name, not the final one, so that name picks out the processes
      // of this run.
      if (cmd.find(NomeTemporario(arquivo)) == std::string::npos) continue;
      ++vistos;
      EXPECT_EQ(cmd.find("Segredo"), std::string::npos) << cmd;
    }
  };
  TListaConjuntos conjuntos{Conjunto("g.7z", {ItemPasta(t / "fontes")})};
  r.Compactar(conjuntos, {"", senha});
  EXPECT_EQ(r.Erro(), "");
  EXPECT_TRUE(conferido);
  // Without this check the test would also pass if no process had ever been matched.
  EXPECT_GT(vistos, 0) << "7-Zip was seen running";
  EXPECT_EQ(Rodar("7zz", {"t", "-p" + senha, arquivo}).codigo, 0);
}

// ---- locating 7-Zip ----------------------------------------------------------------------------

namespace {

// Sets PATH for the whole process while the object lives and puts it back in the destructor, so a
// test that returns early restores it too.
class PathTemporario {
 public:
  explicit PathTemporario(const std::string& valor) {
    const char* v = std::getenv("PATH");
    tinha_ = v != nullptr;
    // The text is copied before setenv runs, because the pointer from getenv may not survive the
    // change.
    if (v) antigo_ = v;
    ::setenv("PATH", valor.c_str(), 1);
  }
  ~PathTemporario() {
    // An unset PATH is removed again and not left as an empty one, since the two are different
    // states.
    if (tinha_) ::setenv("PATH", antigo_.c_str(), 1);
    else ::unsetenv("PATH");
  }

 private:
  bool tinha_ = false;
  std::string antigo_;
};

}  // namespace

TEST_F(Ambiente7Zip, Localizar7ZipPeloPath) {
  // A copy in that folder could be found whatever PATH says, and the expectations below would not
  // hold.
  if (fs::exists(nutil::DiretorioProgramFiles() + "/7-Zip"))
    GTEST_SKIP() << "a copy of 7-Zip is installed in the Program Files folder";
  // The real program is located while PATH is still the machine's own. The links made below all
  // point to it under other names.
  const std::string real = TCompactador7Zip::Localizar7Zip();
  PastaTemp vazia("vazia");
  PastaTemp so7za("so7za");
  PastaTemp ambos("ambos");
  fs::create_symlink(real, so7za / "7za");
  fs::create_symlink(real, ambos / "7zz");
  fs::create_symlink(real, ambos / "7z");
  Escrever(vazia / "7z", "not executable");

  {
    PathTemporario p(vazia.Caminho());
    EXPECT_EQ(TCompactador7Zip::Localizar7Zip(), "") << "a file that is not executable does not count";
  }
  {
    PathTemporario p("");
    EXPECT_EQ(TCompactador7Zip::Localizar7Zip(), "");
  }
  {
    // The first folder holds a 7z that cannot be executed. The search has to pass over it and go
    // on to the next folder.
    PathTemporario p(vazia.Caminho() + ":" + so7za.Caminho());
    EXPECT_EQ(TCompactador7Zip::Localizar7Zip(), so7za / "7za");
  }
  {
    // The 7za folder comes first in PATH, yet 7z from the second one wins: the name counts before
    // the order of the folders.
    PathTemporario p(so7za.Caminho() + ":" + ambos.Caminho());
    EXPECT_EQ(TCompactador7Zip::Localizar7Zip(), ambos / "7z") << "7z is preferred to 7zz and 7za";
  }
}

TEST_F(Ambiente7Zip, Sem7ZipNenhumArquivoEFeito) {
  if (fs::exists(nutil::DiretorioProgramFiles() + "/7-Zip"))
    GTEST_SKIP() << "a copy of 7-Zip is installed in the Program Files folder";
  PastaTemp vazia("vazia");
  // The fixture has looked for 7-Zip before this line, so the test still needs a machine that has
  // it. PATH then names one empty folder, and the search must return an empty string.
  PathTemporario p(vazia.Caminho());
  EXPECT_EQ(TCompactador7Zip::Localizar7Zip(), "");
}

// ---- cancel, exit codes and the old script -----------------------------------------------------

TEST_F(Ambiente7Zip, CancelamentoConfirmadoParaSoOArquivoAtual) {
  PastaTemp t(kNomeDificil);
  // 64 MiB of random data leave time for the cancel to arrive before the archive is complete.
  EscreverAleatorio(t / "grande/g.bin", 64);
  Escrever(t / "pequeno/p.txt", "p");
  const std::string destino = t / "destino";
  Corrida r(destino);
  // The scripted answer to the one question the hook asks.
  r.interacao.respostasSimNao = {true};
  bool pedido = false;
  // The run's Cancel button, pressed while the first progress step is on the status line.
  r.interacao.aoBombear = [&] {
    // pedido makes the hook ask once. The other conditions wait until an archive is under way and
    // a percentage is on the status line.
    if (pedido || !r.cancelamento.EmArquivo() || r.interacao.status.empty()) return;
    if (r.interacao.status.back().find('%') == std::string::npos) return;
    pedido = true;
    if (r.interacao.SimNao("Cancelar Salvora?")) r.cancelamento.Cancelar();
  };
  TListaConjuntos conjuntos{Conjunto("a_grande.7z", {ItemPasta(t / "grande")}),
                            Conjunto("a.7z", {ItemPasta(t / "pequeno")})};
  r.Compactar(conjuntos, {"", "senha"});

  EXPECT_EQ(r.interacao.Contar("SimNao: Cancelar Salvora?"), 1);
  // The failure text has to begin with the cancelled archive: code 1223, then the script that was
  // run.
  EXPECT_EQ(r.Erro().rfind("Erro 1223 executando: " + destino + "/7zcomand.sh\r\n", 0), 0u) << r.Erro();
  // The next set was archived, the abandon forgotten before it; the run was never stopped.
  EXPECT_FALSE(r.cancelamento.ArquivoAbandonado());
  EXPECT_FALSE(r.cancelamento.Parada());
  EXPECT_FALSE(r.cancelamento.EmArquivo());
  EXPECT_EQ(ArquivosDe(Listar(destino + "/a.7z", "senha")),
            (std::set<std::string>{SemRaiz(t / "pequeno/p.txt")}));
  EXPECT_EQ(Rodar("7zz", {"t", "-psenha", destino + "/a.7z"}).codigo, 0);
  // The full path is searched for, so a_grande.7z in the same folder does not match and the check
  // speaks of the second archive alone.
  EXPECT_EQ(r.Erro().find(destino + "/a.7z"), std::string::npos) << r.Erro();
  EXPECT_FALSE(fs::exists(destino + "/7zcomand.sh"));
  // Progress steps reached the status line, but not the log.
  for (const auto& linha : TCompactador7Zip::LinhasMemo(r.Log7Zip))
    EXPECT_FALSE(TCompactador7Zip::LinhaProgresso7Zip(linha)) << linha;
}

TEST_F(Ambiente7Zip, ArquivoSoTomaONomeFinalQuandoCompleto) {
  PastaTemp t(kNomeDificil);
  Escrever(t / "fontes/a.txt", "a");
  const std::string destino = t / "destino";
  // A stand-in 7-Zip for the ends the real one cannot be made to have: it writes half an
  // archive under the name it was given, then fails, or dies by a signal.
  auto substituto = [&](const std::string& nome, const std::string& fim) {
    // The script calls its program with "a" first and the archive second, so $2 is the file 7-Zip
    // was told to write. The echoed line stands for the tool's own message, and fim decides how
    // the program ends.
    std::string c = t / nome;
    Escrever(
        c, "#!/bin/sh\nprintf '7z\\274\\257' > \"$2\"\necho 'ERROR: No space left on device'\n" + fim + "\n");
    // Without the execute bit the script could not start the substitute at all, and a different
    // failure would be tested.
    fs::permissions(c, fs::perms::owner_all);
    return c;
  };
  // Each case gives the program, what stands under the final name beforehand and the expected end.
  // 137 is how the shell reports a child killed by signal 9 (128 + 9), and 21 is Linux's code for
  // a folder found where a file was wanted.
  struct Caso {
    const char* nome;
    std::string programa;  // empty: the real 7-Zip
    std::string antes;     // what the final name holds before ("" none, "/" a folder)
    bool criado;
    const char* linha;  // the first error line, "" none
  } casos[] = {
      {"real sobre um arquivo antigo", "", "o arquivo de ontem", true, ""},
      {"real com uma pasta no caminho", "", "/", false, "Erro 21 - "},
      {"falha com meio arquivo", substituto("falha", "exit 2"), "o arquivo de ontem", false,
       "Erro 2 executando: "},
      {"morto por sinal", substituto("morto", "kill -KILL $$"), "o arquivo de ontem", false,
       "Erro 137 executando: "},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // Each case starts from an empty destination, so no archive or temporary file of the previous
    // one can decide the result.
    fs::remove_all(destino);
    const std::string arquivo = destino + "/x.7z";
    // For "/" the final name itself becomes a folder, which a finished archive cannot replace.
    if (c.antes == "/") fs::create_directories(arquivo);
    else if (!c.antes.empty()) Escrever(arquivo, c.antes);
    Corrida r(destino);
    if (!c.programa.empty()) r.Programa7Zip = c.programa;
    TListaConjuntos conjuntos{Conjunto("x.7z", {ItemPasta(t / "fontes")})};
    const auto criados = TCompactador7Zip(r.Estado()).Compactar7Zip(conjuntos, {});
    // The result lists the archives really made, by name and without the folder.
    EXPECT_EQ(criados, c.criado ? std::vector<std::string>{"x.7z"} : std::vector<std::string>{});
    // This holds for both ends: after a success the temporary file has taken the final name, and
    // after a failure it has been removed.
    EXPECT_FALSE(fs::exists(NomeTemporario(arquivo))) << "no half archive is left";
    if (c.criado) {
      EXPECT_EQ(r.Erro(), "");
      EXPECT_EQ(ArquivosDe(Listar(arquivo)).size(), 1u);
    } else {
      EXPECT_EQ(r.Erro().rfind(c.linha, 0), 0u) << r.Erro();
      EXPECT_NE(r.Erro().find("Arquivo não foi criado: " + arquivo), std::string::npos) << r.Erro();
      // Each failure is a record of the archive: how the tool or the rename ended, then the
      // archive that is missing.
      ASSERT_EQ(r.Falhas.size(), 2u) << r.Erro();
      for (const TFalha& f : r.Falhas) {
        EXPECT_EQ(f.Passo, TPasso::SeteZip);
        EXPECT_EQ(f.Item, "x.7z");
      }
      EXPECT_EQ(r.Falhas[1].Mensagem, "Arquivo não foi criado: " + arquivo);
      if (c.antes == "/") EXPECT_TRUE(fs::is_directory(arquivo));
      else EXPECT_EQ(Ler(arquivo), c.antes) << "the earlier archive stays";
    }
    if (!c.programa.empty()) {
      // The tool's own output belongs in the error text, so the user sees the cause and not just
      // the exit code.
      EXPECT_NE(r.Erro().find("No space left on device"), std::string::npos) << r.Erro();
    }
  }
}

TEST_F(Ambiente7Zip, ScriptSomenteLeituraNaoESubstituidoERoda) {
  PastaTemp t(kNomeDificil);
  Escrever(t / "fontes/a.txt", "a");
  const std::string destino = t / "destino";
  const std::string script = destino + "/7zcomand.sh";
  const std::string antigo = "#!/bin/sh\necho roteiro antigo\n";
  Escrever(script, antigo);
  // No write bit is set, which makes the script read-only, but the owner can still run it.
  fs::permissions(script, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read);
  Corrida r(destino);
  TListaConjuntos conjuntos{Conjunto("x.7z", {ItemPasta(t / "fontes")})};
  r.Compactar(conjuntos);
  // The old script ran in place of a new one, and its single line is the whole log.
  EXPECT_EQ(r.Log7Zip, "roteiro antigo");
  // The old script ends with 0, so there is no "Erro" line. The missing archive is still noticed,
  // because the file itself is looked for.
  EXPECT_EQ(r.Erro(), "Arquivo não foi criado: " + destino + "/x.7z");
  EXPECT_EQ(Ler(script), antigo) << "the read-only script stays as it was";
}

TEST_F(Ambiente7Zip, ListaQueNaoPodeSerGravadaParaAExecucao) {
  PastaTemp t(kNomeDificil);
  Escrever(t / "fontes/a.txt", "a");
  const std::string destino = t / "destino";
  Escrever(destino + "/fi.txt", "old");
  // Unlike a read-only script, which is kept and run, a list that cannot be written stops
  // everything: the old fi.txt would name the wrong items.
  fs::permissions(destino + "/fi.txt", fs::perms::owner_read);
  Corrida r(destino);
  TListaConjuntos conjuntos{Conjunto("x.7z", {ItemPasta(t / "fontes")})};
  EXPECT_THROW(r.Compactar(conjuntos), std::system_error);
  // The exception must not leave the state saying that an archive is under way, or a later cancel
  // would be taken for one.
  EXPECT_FALSE(r.cancelamento.EmArquivo());
  EXPECT_FALSE(fs::exists(destino + "/x.7z"));

  // The same exception comes when the destination folder does not exist.
  Corrida semPasta(t / "nao/existe", false);
  EXPECT_THROW(semPasta.Compactar(conjuntos), std::system_error);
}

TEST_F(Ambiente7Zip, SenhaComQuebraDeLinhaERecusadaAntesDeQualquerArquivo) {
  PastaTemp t(kNomeDificil);
  Escrever(t / "fontes/a.txt", "a");
  const std::string destino = t / "destino";
  Corrida r(destino);
  TListaConjuntos conjuntos{Conjunto("x.7z", {ItemPasta(t / "fontes")})};
  // The refusal is an invalid_argument, unlike the system_error of a list that cannot be written,
  // and comes before fi.txt is written.
  EXPECT_THROW(r.Compactar(conjuntos, {"", "linha1\nlinha2"}), std::invalid_argument);
  EXPECT_FALSE(fs::exists(destino + "/x.7z"));
  EXPECT_FALSE(fs::exists(destino + "/fi.txt"));
}

TEST(Saida7Zip, LinhasVaoAoLogEAoStatusEOCancelamentoSoContaDuranteO7Zip) {
  std::string dir = "/tmp/", log, file7zip;
  TListaFalhas falhas;
  nutil::TCancelamento cancelamento;
  nutil::TInteracaoRoteiro io;
  // The output handler is called directly here, so no program path is needed and 7-Zip does not
  // run.
  TCompactador7Zip c({dir, falhas, log, file7zip, cancelamento, io});
  {
    // An archive abandoned earlier and over.
    const nutil::TCancelamento::TArquivoEmCurso anterior(cancelamento);
    // The cancel falls inside the scope of an archive that ends with this block, so it must not
    // reach the next one.
    cancelamento.Cancelar();
  }
  bool parar = false;
  c.Saida7Zip("Scanning the drive:", parar);
  EXPECT_FALSE(parar) << "outside a 7-Zip run the cancel is not heard";
  // From here to the end of the test an archive counts as under way, and a cancel is passed on
  // through parar.
  const nutil::TCancelamento::TArquivoEmCurso emCurso(cancelamento);
  cancelamento.Cancelar();
  c.Saida7Zip("", parar);
  EXPECT_TRUE(parar);
  // Takes the cancel back. parar is still true from the line before, so the false expected below
  // proves that the handler writes it on every call and not just when it stops.
  cancelamento.RetomarArquivo();
  c.Saida7Zip(" 45% 3 + srv/dados/a.fbk", parar);
  EXPECT_FALSE(parar);
  c.Saida7Zip("                       ", parar);
  c.Saida7Zip("  0M Scan /srv", parar);
  c.Saida7Zip("Everything is Ok", parar);
  // Three of the six lines are logged, the empty one included, joined by \r\n with none before the
  // first. The 45 % line, the blanks and the scan counter stay out.
  EXPECT_EQ(log, "Scanning the drive:\r\n\r\nEverything is Ok");
  // A progress line is labelled and moves the bar; the blanks that erase it and the scan's
  // counter show nothing.
  EXPECT_EQ(io.status,
            (std::vector<std::string>{"Scanning the drive:", "", "Compactando: 45 %", "Everything is Ok"}));
  // The lines after the 45 % one carry no percentage and leave the bar where it was.
  EXPECT_EQ(io.ultimoProgresso, 45);
  // One pump for each of the six calls, even for the lines that show nothing.
  EXPECT_EQ(io.bombeamentos, 6);
}

// -1 stands for a line that is not progress, as 0 is a real percentage. Leading blanks are
// allowed, 100 is accepted, and a sign without digits or a number such as 1000 is refused.
TEST(Saida7Zip, PorcentagemDaLinhaDeProgresso) {
  const struct {
    const char* linha;
    int pct;
  } casos[] = {{" 45% 3 + srv/dados/a.fbk", 45},
               {"100%", 100},
               {"  0%", 0},
               {"  0M Scan /srv", -1},
               {"                ", -1},
               {"", -1},
               {"1000% x", -1},
               {"Everything is Ok", -1},
               {"%", -1}};
  for (const auto& c : casos) EXPECT_EQ(TCompactador7Zip::Porcentagem7Zip(c.linha), c.pct) << c.linha;
}

// Any code other than 0 and 259 in this table is an error of one archive, negative ones and 1
// included. 259 alone asks for the silent stop.
TEST(AcaoCodigo7Zip, SoOCodigo259ParaAExecucaoInteira) {
  EXPECT_EQ(AcaoCodigo7Zip(0), TAcaoCodigo7Zip::Sucesso);
  for (int32_t codigo : {1, 2, 7, 8, 255, 1223, 137, -1, -2, 3})
    EXPECT_EQ(AcaoCodigo7Zip(codigo), TAcaoCodigo7Zip::Erro) << codigo;
  EXPECT_EQ(AcaoCodigo7Zip(259), TAcaoCodigo7Zip::ParadaSilenciosa);
}

// ---- the script's words and switches -----------------------------------------------------------

TEST(CitarSh, CadaPalavraChegaIntactaAoPrograma) {
  // Covers the empty word, blanks, expansions, wildcards, a tab, accents, and the single quote
  // alone, doubled and inside a word, which is the hard case for quoting with single quotes.
  const std::string textos[] = {
      "simples", "",   "com branco", "a&b|c;d",  "100%",    "$HOME ${x} $(id) `id`", "'", "''", "it's",
      "\"",      "\\", "\\'\\",      "*?[a]~#!", "ção\ttab"};
  PastaTemp t(kNomeDificil);
  for (const auto& texto : textos) {
    SCOPED_TRACE(texto);
    const std::string script = t / "eco.sh";
    // The brackets make an empty word and outer blanks visible in the output. The same file is
    // overwritten in each round.
    GravarArquivo("printf '[%s]\\n' " + TCompactador7Zip::CitarSh(texto) + "\n", script, true);
    std::vector<std::string> linhas;
    // The arguments are passed as one string, so the script's path, with its blanks and quotes,
    // has to be quoted as well.
    int32_t codigo = nutil::ExecutarProcesso("/bin/sh", nutil::CitarArgumento(script),
                                             [&](const std::string& l, bool&) { linhas.push_back(l); });
    EXPECT_EQ(codigo, 0);
    // Exactly one line is expected, so a word split in two or a command run by accident would
    // show.
    EXPECT_EQ(linhas, (std::vector<std::string>{"[" + texto + "]"}));
  }
}

TEST(TextoScript, ExclusaoESenhaSoQuandoPedidas) {
  // An empty exclusion list means none. The last argument just says that there is a password; the
  // text itself is not given to this method.
  auto s = TCompactador7Zip::TextoScript("/usr/bin/7zz", "/d/x.7z", "/d/fi.txt", "", false);
  EXPECT_NE(s.find("'/usr/bin/7zz' 'a' '/d/x.7z' '-ir@/d/fi.txt' '-bsp1'"), std::string::npos) << s;
  EXPECT_EQ(s.find("-xr@"), std::string::npos);
  EXPECT_EQ(s.find("'-p'"), std::string::npos);
  // The lists hold names without the root, such as srv/dados, so the script has to start in / for
  // them to be found.
  EXPECT_EQ(s.rfind("#!/bin/sh\ncd '/'\n", 0), 0u);
  EXPECT_EQ(s.find("-mhe"), std::string::npos);
  s = TCompactador7Zip::TextoScript("/usr/bin/7zz", "/d/x.7z", "/d/fi.txt", "/d/fe.txt", true);
  EXPECT_NE(s.find("'-ir@/d/fi.txt' '-xr@/d/fe.txt' '-p' '-mhe=on' '-bsp1'"), std::string::npos) << s;
  // Header encryption is a switch of the 7z format only; 7-Zip refuses it for any other.
  s = TCompactador7Zip::TextoScript("/usr/bin/7zz", "/d/x.zip", "/d/fi.txt", "", true);
  // The ending of the archive name decides: .7z gets -mhe=on, while .zip keeps -p without it.
  EXPECT_NE(s.find("'-ir@/d/fi.txt' '-p' '-bsp1'"), std::string::npos) << s;
}

// ---- GravarArquivo -----------------------------------------------------------------------------

TEST(GravarArquivo, RegrasDeSobrescreverESomenteLeitura) {
  PastaTemp t(kNomeDificil);
  const std::string nome = t / "a/b/c.txt";
  // An empty file name is a mistake of the caller and throws, while a file that must not be
  // replaced is reported by false.
  EXPECT_THROW(GravarArquivo("ção", "", true), std::invalid_argument);
  EXPECT_TRUE(GravarArquivo("ção", nome, false)) << "the folder path is created";
  EXPECT_EQ(Ler(nome), "ção");
  // The file exists and overwriting was not asked for, so the content stays.
  EXPECT_FALSE(GravarArquivo("outro", nome, false));
  EXPECT_EQ(Ler(nome), "ção");
  EXPECT_TRUE(GravarArquivo("outro", nome, true));
  EXPECT_EQ(Ler(nome), "outro");

  fs::permissions(nome, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_TRUE(ArquivoSomenteLeitura(nome));
  // Permission to overwrite does not extend to a read-only file.
  EXPECT_FALSE(GravarArquivo("terceiro", nome, true));
  EXPECT_EQ(Ler(nome), "outro");

  const std::string script = t / "s.sh";
  // The fourth argument sets the mode of the file, and Modo compares it exactly.
  EXPECT_TRUE(GravarArquivo("#!/bin/sh\n", script, true, 0700));
  EXPECT_EQ(Modo(script), fs::perms::owner_all);
}

// ---- cleaning the error text -------------------------------------------------------------------

TEST(LimparErro7Zip, TabelaDeTextos) {
  // A complete report of 7-Zip on a drive where just the System Volume Information folder could
  // not be read. It is removed as a whole when the text begins with it, the exit code is 1 and
  // every line matches, in capitals or not.
  const std::string bloco =
      "Erro 1 executando: /srv/backup/7zcomand.sh\r\n"
      "7-Zip [64] 16.04 : Copyright (c) 1999-2016 Igor Pavlov : 2016-10-04\r\n"
      "Scanning the drive:\r\n"
      "System Volume Information\\:  WARNING: Acesso negado.\r\n"
      "2 folders, 3 files, 10 bytes\r\n"
      "WARNINGS for files:\r\n"
      "----------------\r\n"
      "System Volume Information\\ : Acesso negado.\r\n"
      "----------------\r\n"
      "Scan WARNINGS for files and folders: 1\r\n"
      "WARNING: Cannot find 1 file";
  // Line ends of any kind become \r\n, outer blanks go, and a run of blank lines keeps its first.
  // "Scanning" alone, "Creating archive" lines, "Compressing" lines and cut-off pieces of that
  // word, down to a single c, are removed. "Compresso", "Creating" and "Scanning the drive:" stay.
  struct Caso {
    std::string entrada, esperado;
  } casos[] = {
      {"", ""},
      {" \r\n\t\r\n ", ""},
      {"\r\n\r\n  a  \r\n\r\n", "a"},
      {"a\r\n\r\n\r\n\r\nb", "a\r\n\r\nb"},
      {"a\n\n\nb\rx", "a\r\n\r\nb\r\nx"},
      {"a\r\n   \r\n\t\r\nb", "a\r\n   \r\nb"},
      {"Erro 2 executando: x\r\nScanning\r\nCreating archive: a.7z\r\nCompressing  a.txt\r\nEverything is Ok",
       "Erro 2 executando: x\r\nEverything is Ok"},
      {"x\r\nSCANNING\r\ncompressing b\r\nCREATING ARCHIVE x\r\nComp\r\nc\r\nCompressin\r\ny", "x\r\ny"},
      {"x\r\nScanning the drive:\r\nCompresso\r\nCreating\r\nCompressing é o fim",
       "x\r\nScanning the drive:\r\nCompresso\r\nCreating"},
      // A removed line between two empty lines leaves one empty line.
      {"a\r\n\r\nScanning\r\n\r\nb", "a\r\n\r\nb"},
      {"Não Copiado: [1]/mnt/b/x.7z\r\n\r\nCompressing  y", "Não Copiado: [1]/mnt/b/x.7z"},
      // The System Volume Information block alone, or followed by other lines.
      {bloco, ""},
      {bloco + "\r\nNão Copiado: [2]/mnt/c/x.7z", "Não Copiado: [2]/mnt/c/x.7z"},
      {nutil::Maiusculas(bloco) + "\r\nresto", "resto"},
      // Another exit code, or the block elsewhere, is kept.
      {"Erro 2" + bloco.substr(6), "Erro 2" + bloco.substr(6)},
      {"antes\r\n" + bloco, "antes\r\n" + bloco},
  };
  for (const auto& c : casos) EXPECT_EQ(TCompactador7Zip::LimparErro7Zip(c.entrada), c.esperado) << c.entrada;
}

TEST(ListaInclusao, CadaItemSemARaiz) {
  TBackupFile c;
  c.BackupItems = {{"/srv/Mirvato/Usuario", "/srv/Mirvato/Usuario/"},
                   {"/srv/Mirvato/Backup/Firebird", "/srv/Mirvato/Backup/Firebird/X.FBK"},
                   {"/", "/*.cfg"}};
  EXPECT_EQ(TCompactador7Zip::TextoListaInclusao(c),
            "srv/Mirvato/Usuario/\nsrv/Mirvato/Backup/Firebird/X.FBK\n*.cfg\n");
}
