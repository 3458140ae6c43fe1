// What is kept of a tool's endless output: gbak's log with its cap, read back from its end, and
// the messages cut to their first and last lines.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "common/LinhasGuardadas.h"
#include "common/firebird/ProgressoGbak.h"
#include "suporte/apoio.h"

using namespace nutil;

// A log past its cap stops there with a line saying so and gets the last lines when it is
// closed; it is its owner's alone, also when it replaces a log readable by all. Its end is read
// from the file's end, from a whole line on.
TEST(LogGbak, ParaNoLimiteGuardaAsUltimasLinhasESoODonoLe) {
  teste::PastaTemp pasta{"log-gbak"};
  const std::string log = pasta.str() + "b.fbk.log";
  teste::Gravar(log, "antigo\n");
  ::chmod(log.c_str(), 0644);
  {
    TLogGbak l(4096);
    ASSERT_TRUE(l.Abrir(log));
    for (int i = 0; i < 100000; ++i) l.Escrever("gbak:    linha " + std::to_string(i));
    l.Escrever("gbak: ERROR:a última");
    ASSERT_TRUE(l.Fechar()) << l.Erro();
  }
  struct stat st {};
  ASSERT_EQ(::stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string texto = teste::Ler(log);
  EXPECT_LE(texto.size(), 4096 + 2 * kFimLogGbak);  // the last lines' bytes and their line ends
  EXPECT_EQ(texto.rfind("gbak:    linha 0\n", 0), 0u);
  const size_t corte = texto.find("[... o log passou de");
  ASSERT_NE(corte, std::string::npos);
  EXPECT_LT(corte, size_t{4096});
  EXPECT_NE(texto.find("linhas omitidas"), std::string::npos);
  const std::string ultimas = "gbak:    linha 99999\ngbak: ERROR:a última\n";
  EXPECT_EQ(texto.substr(texto.size() - ultimas.size()), ultimas);

  const std::string fim = FimDoLog(log, 100);
  EXPECT_LE(fim.size(), 100u);
  EXPECT_EQ(fim.substr(fim.size() - ultimas.size()), ultimas);
  EXPECT_EQ(fim.rfind("gbak:", 0), 0u) << fim;  // from a whole line on
  EXPECT_THROW(FimDoLog(pasta.str() + "falta.log"), std::system_error);
}

TEST(ResumirTexto, PrimeirasEUltimasLinhasCadaUmaCurta) {
  struct Caso {
    const char* nome;
    std::string texto;
    std::string esperado;
  };
  const std::string longa = std::string(kMaximoLinhaMensagem, 'a') + "\xC3\xA7" + std::string(1000, 'b') +
                            " [linha cortada: 9 bytes]";
  const std::string caminho = "Não Copiado: [1]/" + std::string(1500, 'p') + "/2701031530.zip";
  const Caso casos[] = {
      {"curto fica como está", "um\r\ndois", "um\r\ndois"},
      {"uma linha com um caminho longo fica como está", caminho, caminho},
      {"linha longa: começo e fim", longa,
       longa.substr(0, kMaximoLinhaMensagem - 64 - 7) + " [...] " + longa.substr(longa.size() - 64)},
      {"linhas separadas por LF e CR saem com CR LF",
       "a\nb\rc\r\n" + std::string(kMaximoLinhaMensagem + 1, 'x'),
       "a\r\nb\r\nc\r\n" + CortarLinha(std::string(kMaximoLinhaMensagem + 1, 'x'))},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(ResumirTexto(c.texto), c.esperado);
  }
  std::string muitas;
  for (int i = 0; i < 100000; ++i) muitas += "linha " + std::to_string(i) + "\n";
  const std::string r = ResumirTexto(muitas);
  EXPECT_LE(r.size(), 2 * (kInicioMensagem + kFimMensagem));  // the lines and their CR LF
  EXPECT_EQ(r.rfind("linha 0\r\nlinha 1\r\n", 0), 0u);
  EXPECT_NE(r.find("linhas omitidas"), std::string::npos);
  EXPECT_EQ(r.substr(r.size() - 13), "\r\nlinha 99999");
  // A UTF-8 character is never split.
  std::string utf8;
  for (int i = 0; i < 1000; ++i) utf8 += "\xC3\xA7";
  const std::string cortada = CortarLinha(utf8, 101);
  EXPECT_LE(cortada.size(), 101u);
  for (size_t i = 0; i < cortada.size();) {
    if (cortada[i] == '\xC3') {
      ASSERT_LT(i + 1, cortada.size());
      EXPECT_EQ(cortada[i + 1], '\xA7');
      i += 2;
    } else {
      EXPECT_NE(std::string(" [...] ").find(cortada[i]), std::string::npos) << i;
      ++i;
    }
  }
}
