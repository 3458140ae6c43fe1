// The in-memory INI file: reading rules, what survives a write, encodings.
#include <gtest/gtest.h>

#include "backup/job/IniMemoria.h"
#include "job/auxiliar.h"

using namespace velbrak;

TEST(IniMemoria, LeituraAparaELargaComentarios) {
  auto ini = TIniMemoria::DeBytes(
      "antes=da secao\r\n"
      "; comment\r\n"
      "  [ Geral ]  \r\n"
      "\r\n"
      "   Chave  =   valor com  espacos   \r\n"
      ";outra=1\r\n"
      "vazia=\n"
      "igual=a=b\r"
      "semigual\r\n"
      "[Outra]\r\n"
      "x=1\r\n");
  EXPECT_EQ(ini.Secoes(), (std::vector<std::string>{"Geral", "Outra"}));
  EXPECT_EQ(ini.LerTexto("geral", "CHAVE"), "valor com  espacos");
  EXPECT_EQ(ini.LerTexto("Geral", "vazia", "padrao"), "");
  EXPECT_EQ(ini.LerTexto("Geral", "igual"), "a=b");  // split at the first "="
  EXPECT_FALSE(ini.ChaveExiste("Geral", "outra"));
  EXPECT_FALSE(ini.ChaveExiste("Geral", "antes"));
  EXPECT_FALSE(ini.ChaveExiste("Geral", "semigual"));
  EXPECT_EQ(ini.LerTexto("Geral", "nada", "padrao"), "padrao");
  EXPECT_EQ(ini.Chaves("Geral"), (std::vector<std::string>{"Chave", "vazia", "igual"}));
  // Comments, empty lines and lines before the first section vanish; the rest stays in place.
  EXPECT_EQ(ini.ParaBytes(),
            "[Geral]\r\nChave=valor com  espacos\r\nvazia=\r\nigual=a=b\r\nsemigual\r\n\r\n"
            "[Outra]\r\nx=1\r\n\r\n");
}

TEST(IniMemoria, EscritaMantemLugares) {
  auto ini = TIniMemoria::DeBytes("[A]\r\nx=1\r\ny=2\r\n[Desconhecida]\r\nk=v\r\n[B]\r\nz=3\r\n");
  ini.Escrever("a", "X", "10");    // updated in place; the key keeps its spelling
  ini.Escrever("A", "novo", "n");  // new key at the end of its section
  ini.Escrever("C", "c", "1");     // new section at the end of the file
  ini.ApagarChave("B", "Z");
  EXPECT_EQ(ini.ParaBytes(),
            "[A]\r\nx=10\r\ny=2\r\nnovo=n\r\n\r\n[Desconhecida]\r\nk=v\r\n\r\n[B]\r\n\r\n[C]\r\nc=1\r\n\r\n");
  ini.ApagarSecao("desconhecida");
  EXPECT_FALSE(ini.SecaoExiste("Desconhecida"));
}

TEST(IniMemoria, Codificacoes) {
  const std::string texto = "[S]\r\nv=a\xc3\xa7\xc3\xa3o \xe2\x82\xac\r\n\r\n";  // "ação €"
  struct Caso {
    const char* nome;
    std::string bytes;
    plataforma::TCodificacao cod;
  } casos[] = {
      {"windows-1252", "[S]\r\nv=a\xe7\xe3o \x80\r\n\r\n", plataforma::TCodificacao::Win1252},
      {"utf-8 without mark", texto, plataforma::TCodificacao::Utf8},
      {"utf-8 with mark", "\xEF\xBB\xBF" + texto, plataforma::TCodificacao::Utf8Bom},
      {"utf-16 le", "\xFF\xFE" + plataforma::Utf8ParaUtf16(texto, false), plataforma::TCodificacao::Utf16LE},
      {"utf-16 be", "\xFE\xFF" + plataforma::Utf8ParaUtf16(texto, true), plataforma::TCodificacao::Utf16BE},
  };
  for (const auto& c : casos) {
    auto ini = TIniMemoria::DeBytes(c.bytes);
    EXPECT_EQ(ini.Codificacao(), c.cod) << c.nome;
    EXPECT_EQ(ini.LerTexto("S", "v"), "a\xc3\xa7\xc3\xa3o \xe2\x82\xac") << c.nome;
    EXPECT_EQ(ini.ParaBytes(), c.bytes) << c.nome << ": written back in the encoding it was read in";
  }
  // Plain ASCII without a mark is taken as Windows-1252.
  EXPECT_EQ(TIniMemoria::DeBytes("[S]\r\nv=1\r\n").Codificacao(), plataforma::TCodificacao::Win1252);
  // Bytes that are not UTF-8 are Windows-1252.
  EXPECT_EQ(TIniMemoria::DeBytes("[S]\r\nv=\xe7\xc3\r\n").LerTexto("S", "v"), "\xc3\xa7\xc3\x83");
}

TEST(IniMemoria, ArquivoNovoEmWindows1252SemMarca) {
  TIniMemoria ini;
  ini.Escrever("S", "v", "ma\xc3\xa7\xc3\xa3");  // "maçã"
  EXPECT_EQ(ini.ParaBytes(), "[S]\r\nv=ma\xe7\xe3\r\n\r\n");
  // Text that Windows-1252 cannot hold is not turned into "?": the file becomes UTF-8 with a mark.
  ini.Escrever("S", "w", "\xe6\x97\xa5");  // "日"
  EXPECT_EQ(ini.ParaBytes(), "\xEF\xBB\xBF[S]\r\nv=ma\xc3\xa7\xc3\xa3\r\nw=\xe6\x97\xa5\r\n\r\n");
  EXPECT_EQ(TIniMemoria::DeBytes(ini.ParaBytes()).LerTexto("s", "W"), "\xe6\x97\xa5");
}

TEST(IniMemoria, ArquivoInexistenteEPasta) {
  teste::PastaTemp temp;
  auto ini = TIniMemoria::Ler(temp / "nao-existe.vqx");
  EXPECT_TRUE(ini.Secoes().empty());
  EXPECT_EQ(ini.Codificacao(), plataforma::TCodificacao::Win1252);
  EXPECT_THROW(TIniMemoria::Ler(temp.Caminho()), std::system_error);
}
