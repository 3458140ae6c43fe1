// Children with more than one pipe: an input this process writes as it goes, the output of one
// child as the input of another, and texts on descriptors of their own.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "common/platform/plataforma.h"
#include "suporte/apoio.h"

using plataforma::TOpcoesProcesso;
using plataforma::TProcesso;

namespace {

// Everything the child writes on its output (with erro, on its error output), until it ends.
std::string LerTudo(TProcesso& p, bool erro = false) {
  std::string r;
  char buf[65536];
  long n;
  while ((n = erro ? p.LerErro(buf, sizeof buf) : p.Ler(buf, sizeof buf)) > 0)
    r.append(buf, static_cast<size_t>(n));
  return r;
}

std::string LerErroTudo(TProcesso& p) { return LerTudo(p, true); }

// The disposition of SIGPIPE the programs start with (the signal ends the process), for one scope.
struct SigpipePadrao {
  void (*antes)(int) = std::signal(SIGPIPE, SIG_DFL);
  ~SigpipePadrao() { std::signal(SIGPIPE, antes); }
};

// a runs the echo helper with argumentosA (its error output apart); b, the program given,
// reads what a writes.
bool Encadear(TProcesso& a, const std::vector<std::string>& argumentosA, TProcesso& b,
              const std::string& programaB, const std::vector<std::string>& argumentosB) {
  TOpcoesProcesso opcoesA;
  opcoesA.separarErro = true;
  if (!a.Iniciar(ECO_TESTE, argumentosA, opcoesA)) return false;
  TOpcoesProcesso opcoesB;
  opcoesB.entradaDe = &a;
  return b.Iniciar(programaB, argumentosB, opcoesB);
}

}  // namespace

TEST(TEscritaCano, OQueSeEscreveChegaInteiroAoFilhoEnquantoEleResponde) {
  TOpcoesProcesso op;
  op.entradaPorCano = true;
  TProcesso p;
  ASSERT_TRUE(p.Iniciar(ECO_TESTE, {"stdin"}, op));
  // Far more than a pipe holds: the child answers while it is fed, so the writer must run on
  // its own thread while this one reads.
  const std::string dados = teste::Bytes(8u << 20, 7);
  plataforma::TEscritaCano escrita = std::move(p.Entrada());
  EXPECT_FALSE(p.Entrada().Aberta());
  bool escreveu = false;
  std::thread t([&] {
    escreveu = true;
    for (size_t i = 0; i < dados.size() && escreveu; i += 100000)
      escreveu = escrita.Escrever(dados.data() + i, std::min<size_t>(100000, dados.size() - i));
    escrita.Fechar();
  });
  const std::string lido = LerTudo(p);
  t.join();
  EXPECT_TRUE(escreveu);
  EXPECT_EQ(p.Aguardar(), 0);
  EXPECT_TRUE(lido == dados) << lido.size() << " bytes de " << dados.size();
}

TEST(TEscritaCano, EscreverParaUmFilhoQueTerminouEhErroENaoMataEsteProcesso) {
  SigpipePadrao padrao;
  TOpcoesProcesso op;
  op.entradaPorCano = true;
  TProcesso p;
  ASSERT_TRUE(p.Iniciar(ECO_TESTE, {"exit", "3"}, op));
  EXPECT_EQ(p.Aguardar(), 3);
  const std::string bloco = teste::Bytes(1u << 20, 1);
  EXPECT_FALSE(p.Entrada().Escrever(bloco.data(), bloco.size()));
  EXPECT_EQ(plataforma::UltimoErro(), EPIPE);
  // The signal was taken off again: nothing is left pending that would end the process later.
  EXPECT_FALSE(p.Entrada().Escrever(bloco.data(), 10));
  EXPECT_TRUE(p.Entrada().Fechar());
  EXPECT_FALSE(p.Entrada().Escrever("x", 1));
  EXPECT_EQ(plataforma::UltimoErro(), EBADF);
}

TEST(TProcesso, ASaidaDeUmFilhoEhAEntradaDoOutroECadaUmTemSeuCodigo) {
  struct Caso {
    std::vector<std::string> primeiro;
    std::string saida;
    std::string erro;
    int codigo;
  } casos[] = {
      {{"print", "um\\ndois\\n"}, "um\ndois\n", "", 0},
      {{"print", "parte\\n", "eprint", "falhou\\n", "exit", "2"}, "parte\n", "falhou\n", 2},
  };
  for (const auto& c : casos) {
    TProcesso a, b;
    ASSERT_TRUE(Encadear(a, c.primeiro, b, ECO_TESTE, {"stdin", "exit", "5"}));
    char x;
    EXPECT_EQ(a.Ler(&x, 1), 0);  // its output is b's now
    EXPECT_EQ(LerTudo(b), c.saida);
    EXPECT_EQ(LerErroTudo(a), c.erro);
    EXPECT_EQ(a.Aguardar(), c.codigo);
    EXPECT_EQ(b.Aguardar(), 5);
  }
}

TEST(TProcesso, UmaCadeiaLongaCorreSemTravarEOPrimeiroSabeQuandoOSegundoParouDeLer) {
  {
    TProcesso a, b;
    ASSERT_TRUE(Encadear(a, {"flood", "300000"}, b, ECO_TESTE, {"stdin"}));
    const std::string tudo = LerTudo(b);
    EXPECT_EQ(std::count(tudo.begin(), tudo.end(), '\n'), 300000);
    EXPECT_EQ(a.Aguardar(), 0);
    EXPECT_EQ(b.Aguardar(), 0);
  }
  // The reader ends early: the writer is ended by the broken pipe, as in a shell's pipeline.
  TProcesso a, b;
  ASSERT_TRUE(Encadear(a, {"flood", "10000000"}, b, "head", {"-c", "10"}));
  EXPECT_EQ(LerTudo(b), "linha 0\nli");
  EXPECT_EQ(b.Aguardar(), 0);
  EXPECT_EQ(a.Aguardar(), 128 + SIGPIPE);
  EXPECT_EQ(a.SinalTermino(), SIGPIPE);
}

TEST(TProcesso, TextosEmDescritoresProprios) {
  // The child reads each text at the number it was given and then its end (this process kept
  // no copy of the writing ends); its standard input is still its own.
  TOpcoesProcesso op;
  op.entrada = std::string("da entrada\n");
  op.textosPorDescritor = {{3, "tres\n"}, {7, "sete\n"}, {4, "quatro\n"}};
  TProcesso p;
  ASSERT_TRUE(p.Iniciar("cat",
                        {plataforma::CaminhoDescritor(7), "-", plataforma::CaminhoDescritor(3),
                         plataforma::CaminhoDescritor(4)},
                        op));
  EXPECT_EQ(LerTudo(p), "sete\nda entrada\ntres\nquatro\n");
  EXPECT_EQ(p.Aguardar(), 0);

  // A number the child has no text on is not open in it.
  TOpcoesProcesso op2;
  op2.textosPorDescritor = {{3, "x"}};
  TProcesso q;
  ASSERT_TRUE(q.Iniciar("cat", {plataforma::CaminhoDescritor(5)}, op2));
  LerTudo(q);
  EXPECT_NE(q.Aguardar(), 0);
}

TEST(TProcesso, OpcoesQueNaoSePodemSeguirNaoIniciamNada) {
  TProcesso outro;  // never started: it has no output to hand over
  std::vector<TOpcoesProcesso> casos(5);
  casos[0].textosPorDescritor = {{2, "x"}};
  casos[1].textosPorDescritor = {{4, "x"}, {4, "y"}};
  casos[2].entrada = std::string("x");
  casos[2].entradaPorCano = true;
  casos[3].entradaDe = &outro;
  casos[4].entradaPorCano = true;
  casos[4].entradaDe = &outro;
  for (size_t i = 0; i < casos.size(); ++i) {
    TProcesso p;
    EXPECT_FALSE(p.Iniciar(ECO_TESTE, {"exit", "0"}, casos[i])) << i;
    EXPECT_EQ(plataforma::UltimoErro(), EINVAL) << i;
    EXPECT_FALSE(p.Ativo()) << i;
  }
}
