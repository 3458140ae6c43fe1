// The database entry: its connection text and the kept password.
#include <gtest/gtest.h>

#include "backup/job/SessaoBackup.h"
#include "suporte/InteracaoRoteiro.h"

using namespace velbrak;

TEST(Entrada, AsText) {
  // An empty field takes its separator with it, except that the port keeps its slash even without
  // a server: "/3050:/dados/x.fdb". The colon appears only between a server or port and a base, so
  // "h" with base "b" gives "h:b", while a base alone has none.
  struct Caso {
    const char *servidor, *porta, *base, *usuario, *texto;
  } casos[] = {
      {"Servidor", "3050", "C:\\Dados\\corvane.fdb", "SYSDBA",
       "Servidor/3050:C:\\Dados\\corvane.fdb -USER SYSDBA"},
      {"", "", "C:\\Dados\\corvane.fdb", "SYSDBA", "C:\\Dados\\corvane.fdb -USER SYSDBA"},
      {"", "3050", "/dados/x.fdb", "", "/3050:/dados/x.fdb"},
      {"Servidor", "3050", "", "", "Servidor/3050"},
      {"", "", "", "", ""},
      {"h", "", "b", "u", "h:b -USER u"},
  };
  for (const auto& c : casos) {
    // A new entry is not blank: it starts as Servidor, 3050, Corvane and SYSDBA, as the check
    // after the loop shows. All four fields are therefore set, even to "", or a default would leak
    // into the expected text.
    TEntradaBase b;
    b.Definir("EditServidor", c.servidor);
    b.Definir("EditPorta", c.porta);
    b.Definir("EditBase", c.base);
    b.Definir("EditUser", c.usuario);
    EXPECT_EQ(b.AsText(false), c.texto);
  }
  TEntradaBase padrao;
  EXPECT_EQ(padrao.AsText(false), "Servidor/3050:Corvane -USER SYSDBA");
  EXPECT_EQ(padrao.AsText(true),
            std::string("Servidor/3050:Corvane -USER SYSDBA -PAS ") + CORVANE_ADMIN_PASSWORD);
}

TEST(Entrada, SenhaMascaradaEEdicao) {
  TEntradaBase b;
  b.Definir("EditSenha", "s3cr3t");
  EXPECT_FALSE(b.Mascarada());
  b.OcultarSenha();
  EXPECT_EQ(b.TextoSenha, "******");
  EXPECT_EQ(b.SenhaOculta, "s3cr3t");
  EXPECT_EQ(b.AsText(true), "Servidor/3050:Corvane -USER SYSDBA -PAS s3cr3t");
  // Typing one more character discards the kept password.
  b.Definir("EditSenha", "******x");
  EXPECT_EQ(b.SenhaOculta, "");
  EXPECT_EQ(b.Senha(), "******x");
  // Unmasking gives the password back.
  b.Definir("EditSenha", "p\xc3\xa1");  // "pá": two characters
  b.OcultarSenha();
  EXPECT_EQ(b.TextoSenha, "**");
  b.MostrarSenha();
  EXPECT_EQ(b.TextoSenha, "p\xc3\xa1");
  EXPECT_FALSE(b.Mascarada());
  b.MostrarSenha();  // nothing kept: nothing happens
  EXPECT_EQ(b.TextoSenha, "p\xc3\xa1");
  // An empty password stays empty and adds no password option.
  b.Definir("EditSenha", "");
  b.OcultarSenha();
  EXPECT_EQ(b.TextoSenha, "");
  EXPECT_EQ(b.SenhaOculta, "");
  EXPECT_EQ(b.AsText(true), "Servidor/3050:Corvane -USER SYSDBA");
  // A password made of asterisks survives masking unchanged.
  b.Definir("EditSenha", "**");
  b.OcultarSenha();
  EXPECT_EQ(b.Senha(), "**");
}

TEST(Entrada, EdicoesMarcamOJob) {
  nutil::TInteracaoRoteiro ui;
  nutil::TConfig config;
  TSessaoBackup s(ui, config);
  s.NovaEntrada();
  EXPECT_FALSE(s.Alterado);
  for (const char* campo : {"EditServidor", "EditPorta", "EditBase", "EditUser", "EditSenha"}) {
    s.Alterado = false;
    EXPECT_TRUE(s.DefinirCampoBase(0, campo, "novo"));
    EXPECT_TRUE(s.Alterado) << campo;
  }
  s.Alterado = false;
  EXPECT_TRUE(s.DefinirCampoBase(0, "EditBase", "novo"));  // the same text is no change
  EXPECT_FALSE(s.Alterado);
  EXPECT_FALSE(s.DefinirCampoBase(0, "EditNada", "x"));
  EXPECT_FALSE(s.DefinirCampoBase(5, "EditBase", "x"));
  s.OcultarSenha(0);
  EXPECT_TRUE(s.Alterado);
  s.Alterado = false;
  s.MostrarSenha(0);
  EXPECT_TRUE(s.Alterado);
}
