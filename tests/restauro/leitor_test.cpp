// The archive reader against real archives: ours (whole and split, with the traditional cipher)
// and 7-Zip's (WinZip AES, 7z with encrypted names), read by the real 7-Zip.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "backup/restauro/LeitorArquivo.h"
#include "common/Programa7Zip.h"
#include "comuns_teste/montagem.h"
#include "comuns_teste/pastas.h"
#include "suporte/apoio.h"
#include "zip/zipw.h"

using velbrak::TErroArquivo;
using velbrak::TFalhaArquivo;
using velbrak::TLeitorArquivo;

namespace {

namespace fs = std::filesystem;

// 7-Zip takes only ASCII passwords for ZIP archives (it refuses to write others, and reads the
// password as UTF-8 where our writer's traditional cipher has Windows-1252 bytes); 7z archives
// take any (as UTF-16).
constexpr const char* kSenha = "S3gr&do %com$ 'espaco\"";
constexpr const char* kSenha7z = "s3gr€do com espaço";

// Bitwise CRC-32 as ZIP stores it, worked out apart from the reader so that its listed values have
// something independent to match.
uint32_t Crc32(const std::string& s) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : s) {
    c ^= b;
    // The term 0u - (c & 1u) is a mask: all ones when the low bit is 1, so the polynomial is
    // applied, and zero when it is 0, so c is only shifted.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// The files every archive of these tests holds: a backup-sized entry that does not compress
// (several volumes of the split archive), a text, and one in a folder.
struct Conteudo {
  // Three MiB over volumes of 1 MiB, plus headers, need a fourth volume: the tests count on
  // dividido.z03 being there and on z02 being a middle one.
  std::string grande = teste::Bytes(3u << 20, 11);
  std::string texto = std::string(200000, 'a') + "fim";
  std::string interno = "dentro da pasta\n";
};

// Runs 7-Zip inside pasta, so that relative arguments become the entry names
// ("Usuario/interno.txt", with no temporary path before them). A failed ASSERT returns from this
// helper only; its caller goes on.
void Gravar7Zip(const std::vector<std::string>& args, const std::string& pasta) {
  plataforma::TOpcoesProcesso op;
  op.pastaTrabalho = pasta;
  plataforma::TProcesso p;
  ASSERT_TRUE(p.Iniciar(nutil::Localizar7Zip(), args, op));
  char b[4096];
  // The output is read to its end before the wait: with a full pipe that nobody empties, 7-Zip
  // would block and Aguardar would not return.
  while (p.Ler(b, sizeof b) > 0) {
  }
  ASSERT_EQ(p.Aguardar(), 0);
}

// The kinds of archive the runs write, and the name each is opened by.
class ArquivosDeTeste {
 public:
  // The sources come first because every archive is made from them. The ASSERTs sit in void
  // helpers since a constructor cannot use them.
  ArquivosDeTeste() {
    teste::Gravar(pasta_ / "src/BASE.FBK", c.grande);
    teste::Gravar(pasta_ / "src/notas.txt", c.texto);
    teste::Gravar(pasta_ / "src/Usuario/interno.txt", c.interno);
    Zip("simples.zip", 0, "");
    Zip("dividido.zip", 1u << 20, kSenha);  // ~4 volumes: dividido.z01 ... dividido.zip
    Gravar7Zip({"a", "-tzip", "-mem=AES256", "-p" + std::string(kSenha), pasta_ / "aes.zip", "BASE.FBK",
                "notas.txt", "Usuario"},
               pasta_ / "src");
    Gravar7Zip({"a", "-t7z", "-mhe=on", "-p" + std::string(kSenha7z), pasta_ / "nomes.7z", "BASE.FBK",
                "notas.txt", "Usuario"},
               pasta_ / "src");
  }
  std::string operator/(const std::string& n) const { return pasta_ / n; }
  const teste::PastaTemp& Pasta() const { return pasta_; }
  // Public because the tests compare what they read back with it; it is initialised before the
  // constructor's body writes it to disk.
  Conteudo c;

 private:
  // A volume of 0 gives one whole file. The cipher is set even with an empty password, and the
  // entries then come out unencrypted, which is what Tipos expects of simples.zip.
  void Zip(const std::string& nome, uint64_t volume, const std::string& senha) {
    zipw::Options o;
    o.splitThreshold = volume;
    zipw::Writer w(o);
    w.setEncryption(zipw::Encryption::Traditional, senha);
    ASSERT_TRUE(w.open(pasta_ / nome).ok());
    ASSERT_TRUE(w.addFile(pasta_ / "src/BASE.FBK", "BASE.FBK").ok());
    ASSERT_TRUE(w.addFile(pasta_ / "src/notas.txt", "notas.txt").ok());
    ASSERT_TRUE(w.addFile(pasta_ / "src/Usuario/interno.txt", "Usuario/interno.txt").ok());
    ASSERT_TRUE(w.close().ok());
  }
  teste::PastaTemp pasta_{"leitor"};
};

struct Tipo {
  std::string arquivo;
  std::string senha;
  bool cifrado;
};

// Five rows for four archives: the split one is opened by its last volume and again by its first
// (.z01), and both must give the same entries and bytes.
std::vector<Tipo> Tipos() {
  return {{"simples.zip", "", false},
          {"dividido.zip", kSenha, true},
          {"dividido.z01", kSenha, true},
          {"aes.zip", kSenha, true},
          {"nomes.7z", kSenha7z, true}};
}

// The entry's bytes, streamed by the reader.
std::string Fluxo(const TLeitorArquivo& leitor, const std::string& nome) {
  // The loop ends on 0 and on a negative result alike, so it cannot tell the end of the entry from
  // a failure; Concluir is called after it, and a TErroArquivo from any step passes on to the
  // caller.
  auto f = leitor.AbrirEntrada(nome);
  std::string r;
  char buf[65536];
  long n;
  while ((n = f->Processo().Ler(buf, sizeof buf)) > 0) r.append(buf, static_cast<size_t>(n));
  f->Concluir();
  return r;
}

// Returns the kind of failure f throws and, if asked, its message. With no throw the test is
// marked failed and Outro is returned, leaving texto as it was; an exception of another type is
// not caught here.
TFalhaArquivo FalhaDe(const std::function<void()>& f, std::string* texto = nullptr) {
  try {
    f();
  } catch (const TErroArquivo& e) {
    if (texto) *texto = e.what();
    return e.Falha();
  }
  ADD_FAILURE() << "nenhuma falha";
  return TFalhaArquivo::Outro;
}

}  // namespace

TEST(TLeitorArquivo, ListaTestaELeCadaTipoDeArquivo) {
  ArquivosDeTeste a;
  ASSERT_TRUE(fs::exists(a / "dividido.z03"));
  for (const auto& t : Tipos()) {
    SCOPED_TRACE(t.arquivo);
    TLeitorArquivo leitor(a / t.arquivo, t.senha);
    const auto entradas = leitor.Listar();
    // The pointer goes into entradas, so it holds only while that vector lives unchanged; nullptr
    // means the name is not listed.
    auto achar = [&](const std::string& nome) {
      auto it = std::find_if(entradas.begin(), entradas.end(), [&](const auto& e) { return e.nome == nome; });
      return it == entradas.end() ? nullptr : &*it;
    };
    const auto* fbk = achar("BASE.FBK");
    ASSERT_NE(fbk, nullptr);
    EXPECT_EQ(fbk->tamanho, static_cast<int64_t>(a.c.grande.size()));
    EXPECT_EQ(fbk->cifrada, t.cifrado);
    EXPECT_FALSE(fbk->pasta);
    // Only the length is checked: 19 characters, as in "2024-05-01 10:20:30".
    EXPECT_EQ(fbk->modificado.size(), 19u) << fbk->modificado;
    // WinZip's AE-2 keeps no CRC (its authentication code stands in for it).
    if (fbk->crc) {
      EXPECT_EQ(*fbk->crc, Crc32(a.c.grande));
    } else {
      // A missing CRC is accepted for this one archive; in any other kind it fails here.
      EXPECT_EQ(t.arquivo, "aes.zip");
    }
    ASSERT_NE(achar("Usuario/interno.txt"), nullptr);
    EXPECT_EQ(achar("Usuario/interno.txt")->tamanho, static_cast<int64_t>(a.c.interno.size()));
    // Our writer is given files only, so its archives have no entry for the folder itself; where
    // one is listed, it must be marked as a folder.
    if (const auto* pasta = achar("Usuario")) {
      EXPECT_TRUE(pasta->pasta);
    }

    leitor.Testar();
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
    EXPECT_TRUE(Fluxo(leitor, "BASE.FBK") == a.c.grande);
    EXPECT_EQ(Fluxo(leitor, "notas.txt"), a.c.texto);
  }
}

TEST(TLeitorArquivo, CadaFalhaDizOQueEOnde) {
  ArquivosDeTeste a;
  // A missing volume, a cut archive, a changed byte inside an entry's data.
  fs::copy_file(a / "dividido.zip", a / "falta.zip");
  // The set is copied under a new name without its z02, so the message must name falta.z02,
  // derived from the name the archive was opened by.
  fs::copy_file(a / "dividido.z01", a / "falta.z01");
  fs::copy_file(a / "dividido.z03", a / "falta.z03");
  {
    std::string z = teste::Ler(a / "simples.zip");
    // A ZIP keeps its central directory at the end, so half the file loses it and ends inside the
    // data of BASE.FBK.
    teste::Gravar(a / "cortado.zip", z.substr(0, z.size() / 2));
    z = teste::Ler(a / "aes.zip");
    // A third of the way in, about 1 MiB, lies within the 3 MiB entry, far from the headers. XOR
    // with a nonzero value changes the byte whatever it was, and the password still checks, so the
    // failure is Corrompido and not SenhaErrada.
    z[z.size() / 3] = static_cast<char>(z[z.size() / 3] ^ 0x55);
    teste::Gravar(a / "aes-alterado.zip", z);
    z = teste::Ler(a / "nomes.7z");
    // A 7z archive has its header at the end, so losing 200 bytes is enough to make it unreadable.
    teste::Gravar(a / "cortado.7z", z.substr(0, z.size() - 200));
  }
  teste::Gravar(a / "texto.zip", "isto não é um arquivo\n");

  // Left unscoped so that std::to_string takes it in the trace below: Listar shows as 0, Testar as
  // 1, Ler as 2.
  enum Chamada { Listar, Testar, Ler };
  // The call matters as much as the archive: nomes.7z encrypts its names, so a wrong password
  // already fails in Listar, while the ZIPs list without it and fail once data is read, in Testar
  // or Ler.
  struct Caso {
    std::string arquivo;
    std::string senha;
    Chamada chamada;
    TFalhaArquivo falha;
    std::string noTexto;
  } casos[] = {
      {"dividido.zip", "errada", Testar, TFalhaArquivo::SenhaErrada, "Senha errada"},
      {"dividido.zip", "errada", Ler, TFalhaArquivo::SenhaErrada, "Senha errada"},
      {"aes.zip", "errada", Testar, TFalhaArquivo::SenhaErrada, "Senha errada"},
      {"aes.zip", "errada", Ler, TFalhaArquivo::SenhaErrada, "Senha errada"},
      {"nomes.7z", "errada", Listar, TFalhaArquivo::SenhaErrada, "Senha errada"},
      {"nomes.7z", "", Listar, TFalhaArquivo::SemSenha, "nenhuma senha"},
      {"aes.zip", "", Testar, TFalhaArquivo::SemSenha, "nenhuma senha"},
      {"falta.zip", kSenha, Testar, TFalhaArquivo::VolumeFaltando, "falta.z02"},
      {"falta.zip", kSenha, Ler, TFalhaArquivo::VolumeFaltando, "falta.z02"},
      {"cortado.zip", "", Testar, TFalhaArquivo::Truncado, "truncado"},
      {"cortado.7z", kSenha7z, Testar, TFalhaArquivo::Truncado, "truncado"},
      {"aes-alterado.zip", kSenha, Testar, TFalhaArquivo::Corrompido, "corrompido"},
      {"aes-alterado.zip", kSenha, Ler, TFalhaArquivo::Corrompido, "corrompido"},
      {"texto.zip", "", Listar, TFalhaArquivo::NaoEhArquivo, "não é um arquivo"},
      {"sumiu.zip", "", Listar, TFalhaArquivo::ArquivoFaltando, "não encontrado"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.arquivo + " " + std::to_string(c.chamada) + " senha " + c.senha);
    // Built outside FalhaDe: the constructor must accept even sumiu.zip, which does not exist, and
    // the failure must come from the call under test.
    TLeitorArquivo leitor(a / c.arquivo, c.senha);
    std::string texto;
    const TFalhaArquivo f = FalhaDe(
        [&] {
          if (c.chamada == Listar) leitor.Listar();
          else if (c.chamada == Testar) leitor.Testar();
          else Fluxo(leitor, "BASE.FBK");
        },
        &texto);
    EXPECT_EQ(static_cast<int>(f), static_cast<int>(c.falha)) << texto;
    EXPECT_NE(texto.find(c.noTexto), std::string::npos) << texto;
    // Besides the text of its case, each message names the archive as it was opened: for the
    // missing volume, both falta.z02 and falta.zip.
    EXPECT_NE(texto.find(c.arquivo), std::string::npos) << texto;
  }

  TLeitorArquivo leitor(a / "simples.zip");
  std::string texto;
  EXPECT_EQ(FalhaDe([&] { leitor.AbrirEntrada("NAO.FBK"); }, &texto), TFalhaArquivo::EntradaFaltando);
  EXPECT_NE(texto.find("NAO.FBK"), std::string::npos);
  // A folder is no entry to stream, and a name is never a wildcard.
  EXPECT_EQ(FalhaDe([&] { leitor.AbrirEntrada("Usuario"); }), TFalhaArquivo::EntradaFaltando);
  // BASE.FBK would match this pattern, so a reader that passed it on as a wildcard would open an
  // entry here.
  EXPECT_EQ(FalhaDe([&] { leitor.AbrirEntrada("*.FBK"); }), TFalhaArquivo::EntradaFaltando);

  velbrak::TOpcoesLeitor sem;
  // A path with no program: the constructor takes it, and the failure comes when Listar needs
  // 7-Zip.
  sem.programa = a / "nao-ha/7zz";
  TLeitorArquivo semSeteZip(a / "simples.zip", "", sem);
  EXPECT_EQ(FalhaDe([&] { semSeteZip.Listar(); }, &texto), TFalhaArquivo::SemSeteZip);
  EXPECT_NE(texto.find("7-Zip não encontrado"), std::string::npos);
  // A line break in the password is refused by the constructor itself, before the absence of x.zip
  // is noticed.
  EXPECT_EQ(FalhaDe([] { TLeitorArquivo l("x.zip", "duas\nlinhas"); }), TFalhaArquivo::SenhaErrada);
}

TEST(TLeitorArquivo, ASenhaNaoEstaNosArgumentosNemNoAmbienteDo7Zip) {
  ArquivosDeTeste a;
  TLeitorArquivo leitor(a / "aes.zip", kSenha);
  auto f = leitor.AbrirEntrada("BASE.FBK");
  // 7-Zip must still be running for these files to be read. Nothing has taken its output yet, and
  // 3 MiB do not fit in a pipe's buffer, so it is held at its writing.
  const std::string proc = "/proc/" + std::to_string(f->Processo().Pid()) + "/";
  const std::string argumentos = teste::Ler(proc + "cmdline");
  const std::string ambiente = teste::Ler(proc + "environ");
  // Shows that the command line was really read; an empty text would pass the two checks that
  // follow.
  EXPECT_NE(argumentos.find("BASE.FBK"), std::string::npos);
  EXPECT_EQ(argumentos.find("S3gr"), std::string::npos);
  EXPECT_EQ(ambiente.find("S3gr"), std::string::npos);
  std::string r;
  char buf[65536];
  long n;
  while ((n = f->Processo().Ler(buf, sizeof buf)) > 0) r.append(buf, static_cast<size_t>(n));
  f->Concluir();
  EXPECT_EQ(r.size(), a.c.grande.size());
}

TEST(TLeitorArquivo, ExtrairNuncaSubstituiEDeixaSoOQueOArquivoTem) {
  ArquivosDeTeste a;
  teste::PastaTemp alvo("alvo");
  teste::Gravar(alvo / "notas.txt", "minha versão");
  for (const auto& t : Tipos()) {
    SCOPED_TRACE(t.arquivo);
    const fs::path destino = alvo.caminho() / t.arquivo;
    fs::create_directories(destino);
    teste::Gravar((destino / "notas.txt").string(), "minha versão");
    TLeitorArquivo leitor(a / t.arquivo, t.senha);
    const auto r = leitor.Extrair(destino.string());
    EXPECT_EQ(r.extraidos, (std::vector<std::string>{"BASE.FBK", "Usuario/interno.txt"}));
    EXPECT_EQ(r.existentes, (std::vector<std::string>{"notas.txt"}));
    EXPECT_EQ(teste::Ler((destino / "notas.txt").string()), "minha versão");
    EXPECT_TRUE(teste::Ler((destino / "BASE.FBK").string()) == a.c.grande);
    // Capitals sort before small letters. The exact list also shows that no temporary file stayed
    // behind.
    EXPECT_EQ(teste::NomesNaPasta(destino), (std::vector<std::string>{"BASE.FBK", "Usuario", "notas.txt"}));
    // Only the entries named (a folder with what is under it).
    const fs::path parte = destino / "parte";
    // Made only after the listing above, which would otherwise include it.
    fs::create_directories(parte);
    EXPECT_EQ(leitor.Extrair(parte.string(), {"Usuario"}).extraidos,
              (std::vector<std::string>{"Usuario/interno.txt"}));
  }
}

TEST(TLeitorArquivo, NomesQueSairiamDaPastaFicamDentroDela) {
  teste::PastaTemp p("fuga");
  {
    zipw::Writer w;
    ASSERT_TRUE(w.open(p / "fuga.zip").ok());
    // One name climbs at once, one is absolute, and one climbs after entering a folder.
    for (const char* nome : {"../fora.txt", "/absoluto/x.txt", "a/../../tambem-fora.txt"}) {
      zipw::EntryInfo e;
      e.name = nome;
      ASSERT_TRUE(w.beginEntry(e).kept());
      ASSERT_TRUE(w.writeData("x", 1).kept());
      ASSERT_TRUE(w.finishEntry().kept());
    }
    ASSERT_TRUE(w.close().ok());
  }
  // Two levels deep, so that an escape lands where the test looks: from alvo/dentro, "../fora.txt"
  // and "a/../../tambem-fora.txt" would both end up in alvo.
  fs::create_directories(p.caminho() / "alvo/dentro");
  TLeitorArquivo leitor(p / "fuga.zip");
  const auto r = leitor.Extrair(p / "alvo/dentro");
  // Without this, a reader that extracted nothing would pass the checks below.
  EXPECT_FALSE(r.extraidos.empty());
  EXPECT_EQ(teste::NomesNaPasta(p.caminho() / "alvo"), (std::vector<std::string>{"dentro"}));
  EXPECT_EQ(teste::NomesNaPasta(p.caminho()), (std::vector<std::string>{"alvo", "fuga.zip"}));
  for (const auto& e : fs::recursive_directory_iterator(p.caminho() / "alvo/dentro"))
    EXPECT_EQ(e.path().string().find(".."), std::string::npos) << e.path();
}

TEST(TLeitorArquivo, DiscoCheioAoExtrairDizAPastaENaoDeixaNada) {
  ArquivosDeTeste a;
  teste::PastaTemp p("cheio");
  // One MiB cannot hold the 3 MiB of BASE.FBK. Declared after p, so it is destroyed before the
  // folder it is mounted in.
  teste::Montagem disco(p / "pequeno", "1m");
  if (!disco.Ok()) GTEST_SKIP() << "a small file system needs root and mount";
  TLeitorArquivo leitor(a / "aes.zip", kSenha);
  std::string texto;
  EXPECT_EQ(FalhaDe([&] { leitor.Extrair(p / "pequeno"); }, &texto), TFalhaArquivo::DiscoCheio);
  EXPECT_NE(texto.find(p / "pequeno"), std::string::npos) << texto;
  // The part of BASE.FBK already written must be gone too.
  EXPECT_TRUE(teste::NomesNaPasta(p.caminho() / "pequeno").empty());
}

TEST(TLeitorArquivo, PararEncerraO7ZipEDizQueFoiCancelado) {
  ArquivosDeTeste a;
  std::atomic<int> perguntas{0};
  velbrak::TOpcoesLeitor op;
  // The first question gets false (1 > 1) and every later one true (2 > 1), so the cancel comes
  // after the reader has asked once. The counter is atomic, so it holds whichever thread asks.
  op.parar = [&] { return ++perguntas > 1; };
  TLeitorArquivo leitor(a / "nomes.7z", kSenha7z, op);
  teste::PastaTemp alvo("cancelado");
  EXPECT_EQ(FalhaDe([&] { leitor.Extrair(alvo.Caminho()); }), TFalhaArquivo::Cancelado);
  EXPECT_TRUE(teste::NomesNaPasta(alvo.caminho()).empty());
}
