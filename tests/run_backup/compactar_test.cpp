// The archiving step of a run with the ZIP writer, read back by Info-ZIP and 7-Zip.
#include <gtest/gtest.h>

#include <random>

#include "Ambiente.h"
#include "backup/run/ArquivadorZip.h"
#include "backup/run/Execucao.h"
#include "suporte/InteracaoRoteiro.h"

using namespace velbrak;
using namespace teste;

namespace {

// Each test works in its own temporary folder and calls Compactar directly on a TExecucao, without
// a whole run around it. The sources go into subfolders of raiz, the archives into destino, and
// outside tools then read what was written.
class CompactarZip : public ::testing::Test {
 protected:
  void SetUp() override {
    raiz = pasta.caminho();
    dirDestino = (raiz / "destino").string() + "/";
    fs::create_directories(raiz / "destino");
  }
  // A run with the fixture's working folder, for the steps run one by one.
  TExecucao Nova() {
    // Takes dirDestino as it stands at this call, so a test that wants another destination must
    // change it before calling Nova.
    TExecucao ex(tn);
    ex.Contexto().DirDestino = dirDestino;
    return ex;
  }
  PastaTemp pasta{"run-zip"};
  fs::path raiz;
  std::string dirDestino;
  nutil::TInteracaoRoteiro ui;
  nutil::TConfig config;
  // Declared after ui and config because it is built from them, and members are initialised in
  // order of declaration.
  TSessaoBackup tn{ui, config};
};

// FileBackup starts with the one name asked for; Compactar rewrites the list when the archive is
// split or has to take another name.
TBackupFile Conjunto(const std::string& nome, const std::vector<std::string>& linhas) {
  TBackupFile c;
  c.FileBackup = {nome};
  for (const auto& l : linhas) c.BackupItems.push_back(ItemDaLinha(l));
  return c;
}

}  // namespace

TEST_F(CompactarZip, DoisConjuntosNuncaSeMisturamEPastaAusenteDaLinhaDir) {
  Escrever(raiz / "a" / "um.txt", "1");
  Escrever(raiz / "a" / "sub" / "dois.txt", "2");
  Escrever(raiz / "a" / "sub" / "tres.dat", "3");
  Escrever(raiz / "b" / "quatro.txt", "4");
  TListaConjuntos conjuntos = {
      Conjunto("x.zip", {(raiz / "a").string() + "/*.txt", (raiz / "falta").string() + "/"}),
      Conjunto("y.zip", {(raiz / "b").string() + "/"})};
  TExecucao ex = Nova();
  ex.Compactar(conjuntos);
  EXPECT_EQ(NomesNoZip(raiz / "destino" / "x.zip"), (std::vector<std::string>{"sub/dois.txt", "um.txt"}));
  EXPECT_EQ(NomesNoZip(raiz / "destino" / "y.zip"), (std::vector<std::string>{"quatro.txt"}));
  // rfind with position 0 can only match at the start, so this is a prefix test; the text after
  // the folder's name is left open.
  EXPECT_EQ(ex.TextoFalhas().rfind("CompactarZip: x.zip Dir: " + (raiz / "falta").string() + " ", 0), 0u)
      << ex.TextoFalhas();
  EXPECT_EQ(ex.TextoFalhas().find("\r\n"), std::string::npos);  // one line only
  for (auto n : {"x.zip", "y.zip"})
    EXPECT_EQ(Rodar("7zz t " + Citar((raiz / "destino" / n).string())).codigo, 0);
  // The in-archive mark must be down once the step ends, even when a line of the set failed.
  EXPECT_FALSE(ex.Contexto().Cancelamento.EmArquivo());
  EXPECT_EQ(ui.ultimoProgresso, 100);
  EXPECT_GT(ui.bombeamentos, 0);
}

// One TExecucao compresses twice with the job's password cleared in between. The second archive
// opens without a password, so the password is read at each Compactar and not kept from the first.
TEST_F(CompactarZip, SenhaTomadaNoInicioDeCadaRun) {
  Escrever(raiz / "a" / "um.txt", "conteudo");
  // The space, quotes, & and % would be split or interpreted by a shell, which is why the commands
  // below pass the password through Citar.
  tn.Job.SenhaCompactacao = "s&n%a \"x\"";
  TExecucao ex = Nova();
  TListaConjuntos c1 = {Conjunto("1.zip", {(raiz / "a").string() + "/"})};
  ex.Compactar(c1);
  tn.Job.SenhaCompactacao = "";
  TListaConjuntos c2 = {Conjunto("2.zip", {(raiz / "a").string() + "/"})};
  ex.Compactar(c2);
  const std::string z1 = (raiz / "destino" / "1.zip").string(), z2 = (raiz / "destino" / "2.zip").string();
  // AES-256, the job's cipher when it names none.
  EXPECT_NE(Rodar("7zz t -pnada " + Citar(z1)).codigo, 0);
  EXPECT_EQ(Rodar("7zz t " + Citar("-ps&n%a \"x\"") + " " + Citar(z1)).codigo, 0);
  EXPECT_EQ(
      Rodar("bsdtar -xOf " + Citar(z1) + " --passphrase " + Citar("s&n%a \"x\"") + " >/dev/null").codigo, 0);
  EXPECT_EQ(Rodar("unzip -tq " + Citar(z2)).codigo, 0);  // no password asked
}

TEST_F(CompactarZip, VolumesEntramNaListaDoConjunto) {
  // The fixed seed gives the same bytes each time, and random bytes do not compress: 600 KB under
  // a limit of 256 KB needs two full volumes and a third for the rest.
  std::mt19937 gerador(7);
  std::string dados(size_t{600} * 1024, '\0');
  for (auto& c : dados) c = static_cast<char>(gerador());
  Escrever(raiz / "a" / "grande.bin", dados);
  TListaConjuntos c = {Conjunto("X.zip", {(raiz / "a").string() + "/"})};
  TExecucao ex = Nova();
  ex.LimiteVolumeZip = uint64_t{256} * 1024;
  ex.Compactar(c);
  // The set went in with X.zip alone. The main name stays first and the volumes follow it, so a
  // later step that walks this list meets every piece.
  EXPECT_EQ(c[0].FileBackup, (std::vector<std::string>{"X.zip", "X.z01", "X.z02"}));
  for (const auto& n : c[0].FileBackup) EXPECT_LE(fs::file_size(raiz / "destino" / n), 256u * 1024u) << n;
  const std::string inteiro = (raiz / "inteiro.zip").string();
  // unzip does not read split archives, so zip first joins the pieces into one file. It is an
  // ASSERT because the check after it reads that file.
  ASSERT_EQ(
      Rodar("cd " + Citar((raiz / "destino").string()) + " && zip -q -s 0 X.zip --out " + Citar(inteiro))
          .codigo,
      0);
  EXPECT_EQ(Rodar("unzip -tq " + Citar(inteiro)).codigo, 0);
  EXPECT_TRUE(ex.TextoFalhas().empty()) << ex.TextoFalhas();
}

// A folder under the name of one of the volumes is not the job's: it stays, and the archive
// with every volume takes the next free name.
TEST_F(CompactarZip, PastaNoNomeDeUmVolumeFicaEOArquivoTomaOutroNome) {
  std::mt19937 gerador(9);
  std::string dados(size_t{600} * 1024, '\0');
  for (auto& c : dados) c = static_cast<char>(gerador());
  Escrever(raiz / "a" / "grande.bin", dados);
  // The file inside keeps the folder from being empty and gives the test something whose survival
  // it can check.
  Escrever(raiz / "destino" / "X.z02" / "ocupado", "uma pasta no lugar do segundo volume");
  TListaConjuntos c = {Conjunto("X.zip", {(raiz / "a").string() + "/"})};
  TExecucao ex = Nova();
  ex.LimiteVolumeZip = uint64_t{256} * 1024;
  ex.Compactar(c);
  EXPECT_TRUE(ex.TextoFalhas().empty()) << ex.TextoFalhas();
  EXPECT_EQ(c[0].FileBackup, (std::vector<std::string>{"X-2.zip", "X-2.z01", "X-2.z02"}));
  // The whole set changes name together: no piece may stay under X when the others are X-2.
  EXPECT_FALSE(fs::exists(raiz / "destino" / "X.zip"));
  EXPECT_FALSE(fs::exists(raiz / "destino" / "X.z01"));
  EXPECT_TRUE(fs::exists(raiz / "destino" / "X.z02" / "ocupado"));  // not ours: left alone
  for (const char* n : {"X-2.zip", "X-2.z01", "X-2.z02"}) EXPECT_TRUE(ex.Pronto(n)) << n;
}

TEST_F(CompactarZip, CancelarAbandonaOArquivoEmCursoESegueComOProximo) {
  std::mt19937 gerador(11);
  // Large and incompressible, so that progress rises above zero while this archive is still being
  // written, which is the moment the callback below waits for.
  std::string dados(size_t{3} * 1024 * 1024, '\0');
  for (auto& c : dados) c = static_cast<char>(gerador());
  Escrever(raiz / "a" / "grande.bin", dados);
  Escrever(raiz / "b" / "pequeno.txt", "p");
  // An earlier archive under the same name, which the cancelled one must neither overwrite nor
  // delete.
  Escrever(raiz / "destino" / "X.zip", "o arquivo de uma corrida anterior");
  TListaConjuntos c = {Conjunto("X.zip", {(raiz / "a").string() + "/"}),
                       Conjunto("Y.zip", {(raiz / "b").string() + "/"})};
  TExecucao ex = Nova();
  ui.respostasSimNao = {true};
  bool pedido = false;
  // The cancel button, pressed while the first archive is being written.
  ui.aoBombear = [&] {
    if (pedido || ui.ultimoProgresso <= 0) return;
    // Set before the cancel call, so that any pumping during the question returns at once instead
    // of asking again.
    pedido = true;
    // The steps are run by hand here, so the test itself names the current run for
    // CancelarExecucao. The pointer is cleared afterwards because tn outlives ex.
    tn.ExecucaoAtual = &ex.Contexto();
    CancelarExecucao(tn);
    tn.ExecucaoAtual = nullptr;
  };
  ex.Compactar(c);
  EXPECT_EQ(ui.Contar("SimNao: Cancelar Salvora?"), 1);
  // The exact text also shows that Y.zip added no failure of its own.
  EXPECT_EQ(ex.TextoFalhas(), "CompactarZip: X.zip Compactação cancelada");
  EXPECT_FALSE(ex.Pronto("X.zip"));
  EXPECT_EQ(Ler(raiz / "destino" / "X.zip"), "o arquivo de uma corrida anterior");  // the earlier one stays
  EXPECT_FALSE(fs::exists(raiz / "destino" / ".X.parcial.zip"));
  EXPECT_TRUE(ex.Pronto("Y.zip"));
  EXPECT_EQ(NomesNoZip(raiz / "destino" / "Y.zip"), (std::vector<std::string>{"pequeno.txt"}));
  EXPECT_FALSE(ex.Contexto().Cancelamento.EmArquivo());
  EXPECT_FALSE(ex.Contexto().Cancelamento.Parada());  // the archive was abandoned, not the run
}

TEST_F(CompactarZip, ArquivoQueNaoPodeSerEscritoNaoFicaPelaMetade) {
  // A destination that cannot be written leaves no file that looks like an archive.
  Escrever(raiz / "a" / "um.txt", "conteudo");
  // Changed before Nova, and the folder is never created, so the archive cannot be opened for
  // writing.
  dirDestino = (raiz / "nao-existe").string() + "/";
  TListaConjuntos c = {Conjunto("X.zip", {(raiz / "a").string() + "/"})};
  TExecucao ex = Nova();
  ex.Compactar(c);
  EXPECT_EQ(ex.TextoFalhas().rfind("CompactarZip: X.zip ", 0), 0u) << ex.TextoFalhas();
  EXPECT_FALSE(fs::exists(raiz / "nao-existe" / "X.zip"));
  // The copy step then reports the archive as not copied.
  tn.Job.PastasDestino = dirDestino + "\r\n" + (raiz / "copia").string() + "/";
  // Drops the failure of the archiving step, so that the prefix below can only match what the copy
  // step adds. The destinations count from 0, the run's own folder being the first line, so copia
  // is [1].
  ex.Falhas.clear();
  ex.CopiarDestinos(c);
  EXPECT_EQ(ex.TextoFalhas().rfind("Não Copiado: [1]", 0), 0u) << ex.TextoFalhas();
}

// The ZIP archiver on its own, without a run: the options record chooses the cipher (and the
// password's bytes with it) and the mode of the files it makes; what is ready and what failed is
// told through its state.
TEST_F(CompactarZip, ArquivadorSemExecucaoSegueSuasOpcoes) {
  // senha is given to the archiver in UTF-8 whatever the cipher, while leitores spell the bytes
  // the reader needs: ç goes in as C3 A7 and is typed as E7 for the traditional cipher. The
  // archive's path is appended to each command.
  struct Caso {
    const char* nome;
    zipw::Encryption cifra;
    std::string senha;
    unsigned modo;
    std::vector<std::string> leitores;  // commands that must accept the archive
  };
  const std::vector<Caso> casos = {
      {"sem senha", zipw::Encryption::Traditional, "", 0640, {"unzip -tq", "7zz t"}},
      // The traditional cipher is keyed with the password's Windows-1252 bytes.
      {"tradicional",
       zipw::Encryption::Traditional,
       "senha\xC3\xA7",
       0600,
       {"unzip -tq -P " + Citar("senha\xE7")}},
      {"tradicional ascii",
       zipw::Encryption::Traditional,
       "s&nha",
       0600,
       {"unzip -tq -P " + Citar("s&nha"), "7zz t " + Citar("-ps&nha")}},
      // AES-256 with its UTF-8 bytes, as 7-Zip derives the key.
      {"aes",
       zipw::Encryption::Aes256,
       "senha\xC3\xA7\xC3\xA3",
       0644,
       {"7zz t " + Citar("-psenha\xC3\xA7\xC3\xA3")}},
  };
  std::mt19937 gerador(5);
  std::string dados(size_t{600} * 1024, '\0');
  for (auto& c : dados) c = static_cast<char>(gerador());
  Escrever(raiz / "a" / "grande.bin", dados);
  Escrever(raiz / "a" / "fora.tmp", "excluído");
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    fs::remove_all(raiz / "destino");
    fs::create_directories(raiz / "destino");
    TListaFalhas falhas;
    nutil::TCancelamento cancelamento;
    std::vector<std::string> prontos;
    TOpcoesZip opcoes;
    opcoes.LimiteVolume = uint64_t{256} * 1024;
    opcoes.Senha = c.senha;
    opcoes.Cifra = c.cifra;
    opcoes.ModoArquivo = c.modo;
    opcoes.Exclusoes = "*.tmp\r\n";
    // The callbacks stand in for a run: each name is accepted as it is, finished files are
    // collected in prontos, and nothing interrupts. falhas, cancelamento and prontos are declared
    // earlier so that they outlive the archiver that reports into them.
    TArquivadorZip zip(
        opcoes, {.DirDestino = dirDestino,
                 .Falhas = falhas,
                 .Interacao = ui,
                 .Cancelamento = cancelamento,
                 .NomeFinal = [](const std::string& nome, bool, std::string&) { return nome; },
                 .Pronto = [&](const std::string& nome, const std::string&) { prontos.push_back(nome); },
                 .VerificarInterrupcao = [] {}});
    TListaConjuntos conjuntos = {Conjunto("X.zip", {(raiz / "a").string() + "/"})};
    zip.Compactar(conjuntos);
    EXPECT_TRUE(falhas.empty()) << TextoDasFalhas(falhas);
    EXPECT_FALSE(cancelamento.EmArquivo());
    EXPECT_EQ(conjuntos[0].FileBackup, (std::vector<std::string>{"X.zip", "X.z01", "X.z02"}));
    // The numbered volumes are announced first and X.zip last, unlike the order in FileBackup, so
    // whoever hears of X.zip has already heard of its other pieces.
    EXPECT_EQ(prontos, (std::vector<std::string>{"X.z01", "X.z02", "X.zip"}));
    for (const auto& n : conjuntos[0].FileBackup)
      EXPECT_EQ(static_cast<unsigned>(fs::status(raiz / "destino" / n).permissions()), c.modo) << n;
    const std::string inteiro = (raiz / "inteiro.zip").string();
    // This file lies outside destino, so the clearing at the top of the loop does not reach it,
    // and the joined archive of the previous case would still be here.
    fs::remove(inteiro);
    ASSERT_EQ(
        Rodar("cd " + Citar((raiz / "destino").string()) + " && zip -q -s 0 X.zip --out " + Citar(inteiro))
            .codigo,
        0);
    // Needs no password even in the encrypted cases, since these ciphers cover the contents of the
    // entries and not their names. fora.tmp is absent because of Exclusoes.
    EXPECT_EQ(NomesNoZip(inteiro), (std::vector<std::string>{"grande.bin"}));
    for (const auto& leitor : c.leitores) EXPECT_EQ(Rodar(leitor + " " + Citar(inteiro)).codigo, 0) << leitor;
  }
}
