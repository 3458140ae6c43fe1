// The command-line runner against a real child program, and the command-line splitter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "common/Processo.h"
#include "common/platform/plataforma.h"

using namespace nutil;

namespace {

struct Saida {
  std::vector<std::string> linhas;
  int32_t codigo = 0;
};

Saida Rodar(const std::string& params, const TOpcoesExecucao& op = {}) {
  Saida s;
  s.codigo = ExecutarProcesso(
      ECO_TESTE, params, [&](const std::string& l, bool&) { s.linhas.push_back(l); }, op);
  return s;
}

using Linhas = std::vector<std::string>;

}  // namespace

TEST(ExecutarProcesso, LinhasCortadasComoOsTerminaisDizem) {
  struct Caso {
    const char* saida;
    Linhas esperado;
  } casos[] = {
      {"a\\r\\nb\\r\\n", {"a", "b"}},  {"a\\rb\\n", {"a", "b"}},
      {"a\\n\\nb", {"a", "", "b"}},    {"fim\\r", {"fim"}},
      {"x\\r\\r\\ny", {"x", "", "y"}},
  };
  for (const auto& c : casos) {
    Saida s = Rodar(std::string("print ") + c.saida);
    EXPECT_EQ(s.codigo, 0);
    EXPECT_EQ(s.linhas, c.esperado) << c.saida;
  }
}

TEST(ExecutarProcesso, CrLfDivididoEntreDuasLeiturasEhUmSoFimDeLinha) {
  // The CR arrives in one chunk, the LF in the next.
  Saida s = Rodar("print a\\r sleep 150 print \\nb\\n");
  EXPECT_EQ(s.linhas, (Linhas{"a", "b"}));
}

TEST(ExecutarProcesso, CaractereDeVariosBytesPartidoEntreLeiturasChegaInteiro) {
  // "ção" in UTF-8 with the two bytes of "ç" in separate writes.
  Saida s = Rodar("print \\xC3 sleep 150 print \\xA7\\xC3\\xA3o\\n");
  EXPECT_EQ(s.linhas, (Linhas{"ção"}));
}

TEST(ExecutarProcesso, SemSaidaSemChamadaEResultadoDoFilho) {
  Saida s = Rodar("exit 0");
  EXPECT_TRUE(s.linhas.empty());
  EXPECT_EQ(s.codigo, 0);
  EXPECT_EQ(Rodar("exit 7").codigo, 7);
  // An empty parameter text still runs the program.
  EXPECT_EQ(ExecutarProcesso(ECO_TESTE, "", nullptr), 0);
}

TEST(ExecutarProcesso, ProgramaInexistenteDaMenosDois) {
  int chamadas = 0;
  auto cb = [&](const std::string&, bool&) { ++chamadas; };
  EXPECT_EQ(ExecutarProcesso("programa-que-nao-existe-xyz", "a b", cb), -2);
  EXPECT_EQ(ExecutarProcesso("/nao/existe/gbak", "", cb), -2);
  EXPECT_EQ(ExecutarProcesso("", "", cb), -2);
  EXPECT_EQ(chamadas, 0);
}

TEST(ExecutarProcesso, ExeNaoEncontradoTentaSemAExtensao) {
  std::string eco = ECO_TESTE;
  EXPECT_EQ(ExecutarProcesso(eco + ".exe", "exit 3", nullptr), 3);
}

TEST(ExecutarProcesso, PararEncerraOFilhoEEntregaAsLinhasDoPedaco) {
  Linhas recebidas;
  int32_t r = ExecutarProcesso(ECO_TESTE, "print um\\ndois\\ntres\\n sleep 3600000 print nunca\\n",
                               [&](const std::string& l, bool& parar) {
                                 recebidas.push_back(l);
                                 if (l == "um") parar = true;
                               });
  EXPECT_EQ(r, kResultadoParado);
  EXPECT_EQ(recebidas, (Linhas{"um", "dois", "tres"}));
}

TEST(ExecutarProcesso, ExcecaoNoRetornoEncerraOFilhoESegue) {
  // The child would sleep for an hour: the call comes back only because it was ended.
  EXPECT_THROW(ExecutarProcesso(ECO_TESTE, "print x\\n sleep 3600000",
                                [](const std::string&, bool&) { throw std::runtime_error("falhou"); }),
               std::runtime_error);
}

TEST(ExecutarProcesso, MuitaSaidaNaoTrava) {
  Saida s = Rodar("flood 200000");
  ASSERT_EQ(s.linhas.size(), 200000u);
  EXPECT_EQ(s.linhas.back(), "linha 199999");
}

TEST(ExecutarProcesso, EntradaEPastaDeTrabalho) {
  TOpcoesExecucao op;
  op.entrada = std::string("segredo\n");
  EXPECT_EQ(Rodar("stdin", op).linhas, (Linhas{"segredo"}));
  TOpcoesExecucao op2;
  op2.pastaTrabalho = "/tmp";
  EXPECT_EQ(Rodar("pwd", op2).linhas, (Linhas{"/tmp"}));
  // A long input does not deadlock against a child that prints while it reads.
  TOpcoesExecucao op3;
  op3.entrada = std::string(1 << 20, 'x') + "\n";
  auto s = Rodar("stdin", op3);
  ASSERT_EQ(s.linhas.size(), 1u);
  EXPECT_EQ(s.linhas[0], std::string(kMaximoLinha, 'x') + MarcaLinhaCortada(1u << 20));
}

// The same lines however the text is split into pieces: every split of each case is tried.
TEST(TCortadorLinhas, LinhasIguaisEmQualquerDivisao) {
  struct Caso {
    std::string texto;
    Linhas esperado;
  } casos[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\n", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"fim\r", {"fim"}},
      {"x\r\r\ny", {"x", "", "y"}},
      {"\r", {""}},
      {"", {}},
      {"\n", {""}},
      {"sem fim", {"sem fim"}},
  };
  for (const auto& c : casos) {
    for (size_t corte = 0; corte <= c.texto.size(); ++corte) {
      Linhas l;
      TCortadorLinhas cortador;
      auto entregar = [&](const std::string& linha) { l.push_back(linha); };
      cortador.Receber(std::string_view(c.texto).substr(0, corte), entregar);
      cortador.Receber(std::string_view(c.texto).substr(corte), entregar);
      cortador.Terminar(entregar);
      EXPECT_EQ(l, c.esperado) << c.texto << " cut at " << corte;
    }
  }
}

// A line longer than the limit keeps its first bytes, never half a character, and says how long
// it was; the lines after it come whole.
TEST(TCortadorLinhas, LinhaLongaCortadaEMarcada) {
  struct Caso {
    const char* nome;
    std::string linha;
    std::string guardada;
  } casos[] = {
      {"ascii", std::string(25, 'a'), std::string(10, 'a')},
      {"ç inteiro no limite", std::string(8, 'a') + "\xC3\xA7" + std::string(5, 'b'),
       std::string(8, 'a') + "\xC3\xA7"},
      {"ç partido no limite", std::string(9, 'a') + "\xC3\xA7" + std::string(5, 'b'), std::string(9, 'a')},
      {"€ partido no limite", std::string(8, 'a') + "\xE2\x82\xAC" + "x", std::string(8, 'a')},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    Linhas l;
    TCortadorLinhas cortador(10);
    auto entregar = [&](const std::string& linha) { l.push_back(linha); };
    for (char ch : c.linha + "\ncurta\n") cortador.Receber(std::string_view(&ch, 1), entregar);
    cortador.Terminar(entregar);
    EXPECT_EQ(l, (Linhas{c.guardada + MarcaLinhaCortada(c.linha.size()), "curta"}));
  }
}

// A child that writes 16 MiB in one line without an end: the runner keeps 64 KiB of it.
TEST(ExecutarProcesso, SaidaSemFimDeLinhaFicaLimitada) {
  Linhas l;
  const int32_t r = ExecutarProcesso(ECO_TESTE, "repeat 16777216 z print \\nfim\\n",
                                     [&](const std::string& linha, bool&) { l.push_back(linha); });
  EXPECT_EQ(r, 0);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0], std::string(kMaximoLinha, 'z') + MarcaLinhaCortada(16u << 20));
  EXPECT_EQ(l[1], "fim");
}

TEST(ExecutarProcesso, ArgumentosPelasRegrasDoWindows) {
  Saida s = Rodar(R"(args "C:\pasta com branco\x.fdb" a\\b "aspas \"dentro\"" "" fim)");
  EXPECT_EQ(s.linhas,
            (Linhas{"[C:\\pasta com branco\\x.fdb]", "[a\\\\b]", "[aspas \"dentro\"]", "[]", "[fim]"}));
}

TEST(DividirLinhaComando, TabelaDeCasos) {
  struct Caso {
    const char* linha;
    Linhas args;
  } casos[] = {
      {"", {}},
      {"   ", {}},
      {"prog", {"prog"}},
      {"prog ", {"prog"}},
      {"\"C:\\Program Files\\x.exe\" a", {"C:\\Program Files\\x.exe", "a"}},
      {"C:\\dir\\p.exe a\\\\\"b c\"", {"C:\\dir\\p.exe", "a\\b c"}},
      {"p a\\\\\\\"b", {"p", "a\\\"b"}},
      {"p \"a\"\"b\"", {"p", "a\"b"}},
      {"p \"\"", {"p", ""}},
      {"p a\tb", {"p", "a", "b"}},
      {"p \"nao fechada", {"p", "nao fechada"}},
      {"p c:\\x\\", {"p", "c:\\x\\"}},
  };
  for (const auto& c : casos) EXPECT_EQ(DividirLinhaComando(c.linha), c.args) << c.linha;
}

TEST(DividirLinhaComando, CitarEDividirDevolvemOsMesmosArgumentos) {
  Linhas args = {"", "a b", "x\"y", "c:\\fim\\", "\\\\\"", "tab\there", "%&$`'", "ação"};
  std::string linha = "prog";
  for (const auto& a : args) linha += " " + CitarArgumento(a);
  Linhas r = DividirLinhaComando(linha);
  ASSERT_FALSE(r.empty());
  r.erase(r.begin());
  EXPECT_EQ(r, args);
}

TEST(TextoErroSistema, FormatoDoTextoDoSistema) {
  std::string t = TextoErroSistema(2);
  EXPECT_EQ(t.rfind("Erro 2 - ", 0), 0u) << t;
  EXPECT_NE(t.back(), '.');
  EXPECT_GT(t.size(), std::string("Erro 2 - ").size());
  plataforma::DefinirUltimoErro(13);
  EXPECT_EQ(TextoUltimoErroSistema(), TextoErroSistema(13));
}

// A named pipe read while a child writes it by its name: what the child wrote arrives whole, and
// the reads end once the child is gone, also when it never opened the pipe or died half way.
TEST(TCanoNomeado, OQueOFilhoEscreveChegaEAsLeiturasTerminam) {
  struct Caso {
    const char* nome;
    const char* script;  // $1 is the pipe
    std::string esperado;
  } casos[] = {
      {"writes", "head -c 300000 /dev/zero | tr '\\0' 'x' > \"$1\"", std::string(300000, 'x')},
      {"never opens it", "exit 3", ""},
      {"dies half way", "printf abc > \"$1\"; kill -KILL $$", "abc"},
  };
  const std::string pasta = ::testing::TempDir() + "cano-" + std::to_string(::getpid());
  plataforma::CriarCaminho(pasta);
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string caminho = pasta + "/.b.cano";
    std::string lido;
    {
      plataforma::TCanoNomeado cano;
      ASSERT_TRUE(cano.Criar(caminho));
      plataforma::TProcesso p;
      ASSERT_TRUE(p.Iniciar("/bin/sh", {"-c", c.script, "sh", caminho}));
      std::thread leitor([&] {
        char buf[65536];
        for (int64_t n; (n = cano.Ler(buf, sizeof buf)) > 0;) lido.append(buf, static_cast<size_t>(n));
      });
      p.Aguardar();
      cano.FecharEscrita();
      leitor.join();
    }
    EXPECT_EQ(lido, c.esperado);
    EXPECT_FALSE(plataforma::CaminhoExiste(caminho)) << "the pipe goes with its reader";
  }
  plataforma::ApagarPasta(pasta);
}

// The pipe holds a megabyte (where the system allows that much), so the program writing it
// seldom waits for the reader.
TEST(TCanoNomeado, CabeUmMegabyte) {
  const std::string caminho = ::testing::TempDir() + "cano-mb-" + std::to_string(::getpid());
  plataforma::TCanoNomeado cano;
  ASSERT_TRUE(cano.Criar(caminho));
  const int fd = ::open(caminho.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  long maximo = 1 << 20;
  if (std::ifstream f("/proc/sys/fs/pipe-max-size"); !(f >> maximo)) maximo = 1 << 20;
  if (::geteuid() == 0) maximo = 1 << 20;
  EXPECT_GE(::fcntl(fd, F_GETPIPE_SZ), std::min(1L << 20, maximo));
  ::close(fd);
}

// Names of this machine: loopback addresses and names, and the machine's own interface
// addresses; addresses of other machines are not.
TEST(EnderecoLocal, SoOsNomesDestaMaquina) {
  EXPECT_TRUE(plataforma::EnderecoLocal("127.0.0.1"));
  EXPECT_TRUE(plataforma::EnderecoLocal("localhost"));
  EXPECT_TRUE(plataforma::EnderecoLocal("127.0.0.2"));
  EXPECT_FALSE(plataforma::EnderecoLocal(""));
  EXPECT_FALSE(plataforma::EnderecoLocal("192.0.2.1"));  // documentation range, never assigned
}
