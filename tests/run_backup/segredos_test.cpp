// What a run writes is for the password's holder and the job's owner only: the archives' cipher
// (AES-256 unless the job asks for the traditional one, with its warning), the mode of the
// archives, their copies and gbak's log, and the run's refusal of a job file that asks for a
// mode readable by others. velbrak runs on the console as a scheduler starts it; the archives
// are read back by 7-Zip, libarchive and Info-ZIP.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "Ambiente.h"
#include "backup/job/Cripto.h"

using namespace teste;

namespace {

class Segredos : public ::testing::Test {
 protected:
  const PastaTemp pasta{"run-segredos"};
  const fs::path raiz = pasta.caminho();
  const fs::path job = raiz / "job.vqx";
};

unsigned Modo(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 07777;
  return st.st_mode & 07777;
}

// "senhaçã" in UTF-8, as a terminal types it.
const std::string kSenha = "senha\xC3\xA7\xC3\xA3";

}  // namespace

// A job file written before there was a choice of cipher (no ComboCriptografia key) makes
// AES-256 archives: 7-Zip opens them with the password typed in UTF-8 and refuses a wrong one,
// libarchive extracts them, Info-ZIP unzip (which has no AES) refuses them. "Tradicional" makes
// archives that unzip opens with the password's Windows-1252 bytes, and the run says the cipher
// is weak.
TEST_F(Segredos, SemAChaveAesComAChaveTradicionalEOAviso) {
  Escrever(raiz / "fontes" / "a.txt", "conteúdo que só a senha abre");
  struct Caso {
    const char* nome;
    const char* linhaCifra;  // the key's line in the job file, or none
    bool aes;
  } casos[] = {
      {"sem a chave", "", true},
      {"AES-256", "ComboCriptografia=AES-256\r\n", true},
      {"Tradicional", "ComboCriptografia=Tradicional\r\n", false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    fs::remove_all(raiz / "destino");
    Gravar(job.string(), std::string("[nfrmBackup]\r\nMemoBackup=") + (raiz / "fontes").string() +
                             "/\r\nEditDestino=" + (raiz / "destino").string() + "/\r\nEditSenhaZip=" +
                             velbrak::SenhaParaArmazenar(kSenha) + "\r\n" + c.linhaCifra);
    const auto r = Rodar(Velbrak(job, "/auto </dev/null 2>&1"));
    ASSERT_EQ(r.codigo, 0) << r.texto;
    EXPECT_FALSE(r.texto.find(kSenha) != std::string::npos) << r.texto;
    const bool avisou = r.texto.find("criptografia Tradicional") != std::string::npos;
    EXPECT_EQ(avisou, !c.aes) << r.texto;
    std::vector<fs::path> zips;
    for (const auto& e : fs::directory_iterator(raiz / "destino"))
      if (e.path().extension() == ".zip") zips.push_back(e.path());
    ASSERT_EQ(zips.size(), 1u);
    const std::string zip = Citar(zips[0].string());
    EXPECT_EQ(Modo(zips[0]), 0600u);
    EXPECT_NE(Rodar("7zz t -perrada " + zip).codigo, 0);
    if (c.aes) {
      EXPECT_EQ(Rodar("7zz t " + Citar("-p" + kSenha) + " " + zip).codigo, 0);
      const auto bsd = Rodar("bsdtar -xOf " + zip + " --passphrase " + Citar(kSenha) + " a.txt");
      EXPECT_EQ(bsd.codigo, 0);
      EXPECT_EQ(bsd.texto, "conteúdo que só a senha abre");
      EXPECT_NE(Rodar("bsdtar -xOf " + zip + " --passphrase errada a.txt").codigo, 0);
      EXPECT_NE(Rodar("unzip -tq -P " + Citar(kSenha) + " " + zip).codigo, 0);
      // Method 99: WinZip AES.
      EXPECT_NE(Rodar("unzip -Zv " + zip).texto.find("unknown (99)"), std::string::npos);
    } else {
      EXPECT_EQ(Rodar("unzip -tq -P \"$(printf 'senha\\347\\343')\" " + zip).codigo, 0);
      EXPECT_NE(Rodar("unzip -tq -P errada " + zip).codigo, 0);
    }
  }
}

// The archives (ZIP, 7-Zip; the ZIP writer's volumes take the same mode, see CompactarZip), their copies in
// the other destination folder and gbak's log beside the backup have the job's mode (0600 unless
// PermissaoArquivos says otherwise); the log is always the owner's alone. A mode the job file asks for by
// hand that gives others a right, or is no octal mode, stops the run before it writes anything.
TEST_F(Segredos, ModoDosArquivosDasCopiasEDoLog) {
  const fs::path base = raiz / "dados" / "produto.fdb";
  CriarBase(base);
  ASSERT_TRUE(JobDeUmaBase(job, raiz, base));
  struct Caso {
    const char* nome;
    std::vector<std::string> chaves;
    unsigned modo;
  } casos[] = {
      {"padrão, ZIP", {}, 0600},
      {"grupo, ZIP", {"PermissaoArquivos=0640"}, 0640},
      {"grupo, 7-Zip", {"PermissaoArquivos=0660", "CheckBoxUsar7Zip=1"}, 0660},
      {"padrão, 7-Zip", {"PermissaoArquivos=0600"}, 0600},
  };
  const std::string destinos =
      "EditDestino=" + (raiz / "destino").string() + "/\\n" + (raiz / "copia").string() + "/";
  ASSERT_EQ(Definir(job, {destinos, "CheckBoxGravarAvisos=0"}), 0);
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    fs::remove_all(raiz / "destino");
    fs::remove_all(raiz / "copia");
    if (!c.chaves.empty()) {
      ASSERT_EQ(Definir(job, c.chaves), 0);
    }
    // The umask of a usual shell would give others the right to read.
    const auto r = Rodar("umask 022 && " + Velbrak(job, "/auto </dev/null 2>&1"));
    ASSERT_EQ(r.codigo, 0) << r.texto;
    size_t arquivos = 0;
    for (const char* pastaDestino : {"destino", "copia"})
      for (const auto& e : fs::directory_iterator(raiz / pastaDestino)) {
        const std::string ext = e.path().extension().string();
        if (!e.is_regular_file() || (ext != ".zip" && ext != ".7z" && ext.rfind(".z0", 0) != 0)) continue;
        ++arquivos;
        EXPECT_EQ(Modo(e.path()), c.modo) << e.path();
      }
    EXPECT_GE(arquivos, 2u);
    size_t logs = 0;
    for (const auto& e : fs::directory_iterator(raiz / "destino" / "Firebird"))
      if (e.path().extension() == ".log") {
        ++logs;
        EXPECT_EQ(Modo(e.path()), 0600u) << e.path();
      }
    EXPECT_EQ(logs, 1u);
  }

  // Values written into the job file by hand: the run refuses them at its start.
  for (const char* ruim : {"0644", "0666", "rw-------", "9"}) {
    SCOPED_TRACE(ruim);
    fs::remove_all(raiz / "destino");
    std::string texto = Ler(job);
    const size_t p = texto.find("PermissaoArquivos=");
    ASSERT_NE(p, std::string::npos);
    texto.replace(p, texto.find('\r', p) - p, std::string("PermissaoArquivos=") + ruim);
    Gravar(job.string(), texto);
    const auto r = Rodar(Velbrak(job, "/auto </dev/null 2>&1"));
    EXPECT_EQ(r.codigo, 1) << r.texto;
    EXPECT_NE(r.texto.find(std::string("PermissaoArquivos: \"") + ruim + "\""), std::string::npos) << r.texto;
    EXPECT_FALSE(fs::exists(raiz / "destino" / "Firebird")) << r.texto;
  }
  // And on the command line, with what it takes.
  const auto r = Rodar(Velbrak(job, "--definir PermissaoArquivos=0604 2>&1"));
  EXPECT_EQ(r.codigo, 64) << r.texto;
  EXPECT_NE(r.texto.find("dá direitos a outros usuários"), std::string::npos) << r.texto;
}
