// The stored form of job-file passwords, checked against the openssl command.
#include <gtest/gtest.h>

#include "backup/job/Cripto.h"
#include "build_settings.h"
#include "common/platform/plataforma.h"
#include "job/auxiliar.h"

using namespace velbrak;

namespace {

// Computed with the openssl command line from the default passphrase 51 07 3C 19 6E 04:
//   printf '\x51\x07\x3C\x19\x6E\x04' | openssl dgst -sha1
//     -> c881bb150851f8e914c81f29d56046f6b311cf4e
//   K = the digest followed by 00000000 (third DES key: digest bytes 16..19 and four zeros)
//   head -c 8 /dev/zero | openssl enc -des-ede3 -K $K -nopad | od -An -tx1
//     -> IV = d0a8e9e6ac7744c9
//   printf '%s' PASSWORD | openssl enc -des-ede3-cfb8 -K $K -iv $IV -a -A
constexpr const char* kChave = "c881bb150851f8e914c81f29d56046f6b311cf4e00000000";
constexpr const char* kVetor = "d0a8e9e6ac7744c9";

struct Vetor {
  const char* plano;
  const char* armazenado;
};
const Vetor kVetores[] = {
    {"a", "iA=="},
    {"abc", "iFyc"},
    {"abd", "iFyb"},
    {"bolhatrex", "i2MB0/7xXQx0"},
    {"masterkey", "hG+xmqH8VasL"},
    {"senha\xe7", "mgtZmNHM"},  // "senhaç" in Windows-1252
    {"A longer password, 30 bytes!!!", "qG8/ny3c1OzQQBQBu5dbnxJvEEVtUSyb/vSiytrB"},
};

bool FraseDePadrao() { return std::string(CORVANE_PASSPHRASE_HEX) == "51073C196E04"; }

}  // namespace

TEST(Cripto, VetoresCalculadosPeloOpenssl) {
  if (!FraseDePadrao()) GTEST_SKIP() << "this build uses another passphrase";
  for (const auto& v : kVetores) {
    EXPECT_EQ(Criptografar(v.plano), v.armazenado) << v.plano;
    EXPECT_EQ(Descriptografar(v.armazenado), v.plano) << v.armazenado;
  }
}

// The same check done live by the openssl program, for passwords not in the table.
TEST(Cripto, ConfereComOpensslAoVivo) {
  if (!FraseDePadrao()) GTEST_SKIP() << "this build uses another passphrase";
  if (plataforma::LocalizarPrograma("openssl").empty()) GTEST_SKIP() << "no openssl program";
  teste::PastaTemp temp;
  // The key and vector derived again by the openssl program.
  teste::Escrever(temp / "frase", std::string("\x51\x07\x3C\x19\x6E\x04", 6));
  auto resumo = teste::Rodar("openssl", {"dgst", "-sha1", "-r", temp / "frase"});
  ASSERT_EQ(resumo.codigo, 0) << resumo.erro;
  ASSERT_EQ(resumo.texto.substr(0, 40) + "00000000", kChave);
  teste::Escrever(temp / "zeros", std::string(8, '\0'));
  auto iv = teste::Rodar(
      "openssl", {"enc", "-des-ede3", "-K", kChave, "-nopad", "-in", temp / "zeros", "-out", temp / "iv"});
  ASSERT_EQ(iv.codigo, 0) << iv.erro;
  EXPECT_EQ(teste::Ler(temp / "iv"), std::string("\xd0\xa8\xe9\xe6\xac\x77\x44\xc9", 8));

  for (std::string senha : {std::string("x"), std::string("SYSDBA"), std::string("\x01\x80\xff\x00z", 5),
                            std::string(100, 'q'), std::string("tr\xeas palavras", 13)}) {
    auto r =
        teste::Rodar("openssl", {"enc", "-des-ede3-cfb8", "-K", kChave, "-iv", kVetor, "-a", "-A"}, senha);
    ASSERT_EQ(r.codigo, 0) << r.erro;
    std::string esperado = r.texto;
    while (!esperado.empty() && (esperado.back() == '\n' || esperado.back() == '\r')) esperado.pop_back();
    EXPECT_EQ(Criptografar(senha), esperado);
    EXPECT_EQ(Descriptografar(esperado), senha);
  }
}

TEST(Cripto, TextoVazioETamanhos) {
  EXPECT_EQ(Criptografar(""), "");
  EXPECT_EQ(Descriptografar(""), "");
  std::string um = Criptografar("k");
  ASSERT_EQ(um.size(), 4u);
  EXPECT_EQ(um.substr(2), "==");
  std::string tres = Criptografar("k9#");
  ASSERT_EQ(tres.size(), 4u);
  EXPECT_EQ(Descriptografar(tres), "k9#");
  EXPECT_EQ(Descriptografar(tres.substr(0, 3)), "");  // shorter than a group: nothing
  for (size_t n = 0; n < 20; ++n) EXPECT_EQ(Criptografar(std::string(n, 'p')).size(), 4 * ((n + 2) / 3));
}

TEST(Cripto, MesmaSenhaMesmaFormaEMudancaSoDaliEmDiante) {
  EXPECT_EQ(Criptografar("segredo123"), Criptografar("segredo123"));
  // CFB-8: a changed byte changes the cipher from its position onward only.
  std::string a = DecodificarBase64(Criptografar("segredo123"));
  std::string b = DecodificarBase64(Criptografar("segrEdo123"));
  ASSERT_EQ(a.size(), 10u);
  ASSERT_EQ(b.size(), 10u);
  EXPECT_EQ(a.substr(0, 4), b.substr(0, 4));
  EXPECT_NE(a[4], b[4]);
}

TEST(Cripto, Base64DecodificaPorGrupos) {
  struct Caso {
    std::string texto, bytes;
  } casos[] = {
      {"", ""},
      {"QQ", ""},  // shorter than four characters
      {"QUJD", "ABC"},
      {"QUI=", "AB"},
      {"QQ==", "A"},
      {"QUJDRA", "ABC"},  // a tail after the last group is ignored
      {"QUJDRA==", "ABCD"},
      {"QQ==QUJD", std::string("A") + "ABC"},  // "=" marks missing bytes of its own group
  };
  for (const auto& c : casos) EXPECT_EQ(DecodificarBase64(c.texto), c.bytes) << c.texto;
  EXPECT_EQ(CodificarBase64("ABCD"), "QUJDRA==");
  EXPECT_EQ(CodificarBase64(std::string("\xfb\xff", 2)), "+/8=");
}

TEST(Cripto, FormaInvalidaNaoFalha) {
  // Characters outside the alphabet are not rejected: meaningless bytes, never a failure.
  for (const std::string& s :
       {std::string("!!!!"), std::string("===="), std::string("a b\tc\nd~"), std::string("{#13#10}"),
        std::string("\0\0\0\0\xff\xfe\x80\x81", 8), std::string(1001, '*')}) {
    std::string r;
    EXPECT_NO_THROW(r = Descriptografar(s)) << s;
    EXPECT_LE(r.size(), s.size() / 4 * 3);
  }
}

TEST(Cripto, SenhaPassaPorWindows1252) {
  // "ç" is one Windows-1252 byte, whatever encoding the job file uses.
  EXPECT_EQ(SenhaParaArmazenar("senha\xc3\xa7"), Criptografar("senha\xe7"));
  EXPECT_EQ(SenhaDeArmazenada(Criptografar("senha\xe7")), "senha\xc3\xa7");
  EXPECT_EQ(SenhaParaArmazenar("a\r\nb"), Criptografar("a{#13#10}b"));
  EXPECT_EQ(SenhaParaArmazenar(""), "");
}
