// The history file and the check, over records written to real files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

#include "auxiliar.h"
#include "backup/historico/Verificacao.h"

using namespace hist;

namespace {

// VerificarUltimo and the records take their times as arguments, so a fixed moment makes every age
// below exact and keeps the real clock out of these checks.
constexpr int64_t kAgora = 1797040800;  // 2026-12-12T02:00:00Z
constexpr int64_t kMinuto = 60;
constexpr int64_t kHora = 3600;

// Keeps only the nine permission bits, without the file type. A path that cannot be read gives -1,
// which no expected mode can equal.
int Modo(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

}  // namespace

// Each step appends its run (when it has one) and checks the last run at kAgora.
TEST(Verificacao, EstadosAoLongoDeUmaSequenciaDeExecucoes) {
  // An empty execucao appends nothing: the same history is checked again, perhaps with another
  // idade. trecho may stand anywhere in the answer's line.
  struct Passo {
    std::optional<TRegistro> execucao;
    int64_t idade;
    TEstadoMonitor esperado;
    std::string trecho;
  };
  // The order matters, because the file keeps the runs of the earlier steps. The limit of 26 hours
  // is 93600 s, shown as 1d 2h, so a success 30 hours old is already critical. The run with
  // failures is one hour old: a warning under 26 hours, but critical in the next step, where the
  // limit is 1800 s. The "último sucesso" of the later steps is the run of two hours before
  // kAgora.
  const Passo passos[] = {
      {std::nullopt, 26 * kHora, TEstadoMonitor::Unknown, "UNKNOWN - nenhuma execução registrada"},
      {Registro(TResultado::Sucesso, kAgora - 30 * kHora), 26 * kHora, TEstadoMonitor::Critical,
       "CRITICAL - nenhuma execução nos últimos 1d 2h"},
      {Registro(TResultado::Sucesso, kAgora - 2 * kHora), 26 * kHora, TEstadoMonitor::Ok,
       "OK - último backup bem-sucedido em"},
      {Registro(TResultado::ComFalhas, kAgora - kHora, "Não Copiado: [1]/mnt/rede/x.zip"), 26 * kHora,
       TEstadoMonitor::Warning, "terminou com 1 falha: Não Copiado: [1]/mnt/rede/x.zip; último sucesso: "},
      // A run with failures that is too old is a stopped timer, not a warning.
      {std::nullopt, 30 * kMinuto, TEstadoMonitor::Critical,
       "CRITICAL - nenhuma execução nos últimos 30m 00s"},
      {Registro(TResultado::Parada, kAgora - 60, "Nenhuma pasta de destino"), 26 * kHora,
       TEstadoMonitor::Critical, "parou por um erro: Nenhuma pasta de destino; último sucesso: "},
      {Registro(TResultado::Sucesso, kAgora - 10), 26 * kHora, TEstadoMonitor::Ok, "(1 arquivo, 2,5 MB)"},
  };
  teste::PastaTemp tmp;
  const std::string arquivo = (tmp.caminho() / "velbrak" / "diario.jsonl").string();
  for (size_t i = 0; i < std::size(passos); ++i) {
    if (passos[i].execucao) Acrescentar(arquivo, *passos[i].execucao);
    // The first step gets here before the file exists, so a missing history must read as no
    // records and not as an error.
    const auto v = VerificarUltimo(UltimosRegistros(arquivo, 100), kAgora, passos[i].idade);
    EXPECT_EQ(v.Estado, passos[i].esperado) << "passo " << i << ": " << v.Linha;
    EXPECT_NE(v.Linha.find(passos[i].trecho), std::string::npos) << "passo " << i << ": " << v.Linha;
    EXPECT_EQ(v.Linha.find('\n'), std::string::npos) << v.Linha;
  }
}

// Writes a record with its optional lists filled, reads it back and writes it again. Equal texts
// show that whatever LinhaJson stores survives the reading, without comparing field by field.
TEST(Historico, RegistroIdaEVolta) {
  TRegistro r = Registro(TResultado::ComFalhas, kAgora, "Não Copiado: [1]/mnt/rede/x.zip");
  r.Entradas = {{"servidor/3050:/dados/a.fdb -USER SYSDBA", false, "backup falhou"}, {"b.fdb", true, ""}};
  r.TestesRestauro = {{"b.fdb", true, 12, 3400, ""}};
  r.Observacoes = {"Relatório de falha não enviado: conexão recusada"};
  r.Resumo = "Backup Finalizado! Com 2441.00 kb Em 00:00:30";
  const std::string linha = LinhaJson(r);
  // The single line break is the last character. The file holds one record per line, so a break
  // inside a field has to be escaped.
  ASSERT_EQ(linha.find('\n'), linha.size() - 1);
  auto lido = LerLinhaJson(linha);
  ASSERT_TRUE(lido);
  EXPECT_EQ(LinhaJson(*lido), linha);
  EXPECT_EQ(TextoUtc(kAgora), "2026-12-12T02:00:00Z");
  EXPECT_EQ(LerTextoUtc("2026-12-12T02:00:00Z"), kAgora);
  // The reader is strict: a day that does not exist, a missing Z, a space in place of the T and
  // plain text are all refused.
  for (const char* ruim : {"2026-02-30T02:00:00Z", "2026-12-12T02:00:00", "2026-12-12 02:00:00Z", "x"})
    EXPECT_FALSE(LerTextoUtc(ruim)) << ruim;
}

// Every step is stored under the text the records of every earlier run hold, and read back as
// the same step; a step this program does not know (a newer program's) keeps its failure.
TEST(Historico, PassoGuardadoPeloSeuTexto) {
  // The stored text is not always the enumerator's name: SeteZip is kept as 7-Zip and Retencao
  // with its accents. Changing a text here would leave older records with a step that is no longer
  // recognised.
  const std::pair<TPasso, std::string> casos[] = {
      {TPasso::Backup, "Backup"}, {TPasso::Restore, "Restore"},     {TPasso::Teste, "Teste"},
      {TPasso::Aviso, "Aviso"},   {TPasso::Compactar, "Compactar"}, {TPasso::SeteZip, "7-Zip"},
      {TPasso::Copiar, "Copiar"}, {TPasso::Deletar, "Deletar"},     {TPasso::Retencao, "Retenção"},
      {TPasso::FTP, "FTP"},       {TPasso::Email, "Email"},
  };
  for (const auto& [passo, texto] : casos) {
    SCOPED_TRACE(texto);
    TRegistro r = Registro(TResultado::ComFalhas, kAgora);
    r.Falhas = {{passo, "x.zip", "falhou"}};
    r.Lugares = {{passo, "sftp://h:22/d/"}};
    const std::string linha = LinhaJson(r);
    // The raw string stops inside the quotes of passo, where the step's text follows. The
    // comparison also fixes the order of the keys and the absence of spaces.
    EXPECT_NE(linha.find(R"({"item":"x.zip","mensagem":"falhou","passo":")" + texto + "\"}"),
              std::string::npos)
        << linha;
    EXPECT_NE(linha.find(R"({"lugar":"sftp://h:22/d/","passo":")" + texto + "\"}"), std::string::npos)
        << linha;
    auto lido = LerLinhaJson(linha);
    ASSERT_TRUE(lido);
    ASSERT_EQ(lido->Falhas.size(), 1U);
    EXPECT_EQ(lido->Falhas[0].Passo, passo);
    EXPECT_EQ(lido->Lugares.at(0).Passo, passo);
  }
  TRegistro r = Registro(TResultado::ComFalhas, kAgora);
  r.Falhas = {{TPasso::Copiar, "x.zip", "falhou"}};
  std::string linha = LinhaJson(r);
  // The 16 characters replaced are exactly "passo":"Copiar" with its quotes, so the line stays
  // valid JSON and only the step becomes unknown.
  linha.replace(linha.find(R"("passo":"Copiar")"), 16, R"("passo":"Nuvem")");
  auto lido = LerLinhaJson(linha);
  ASSERT_TRUE(lido);
  ASSERT_EQ(lido->Falhas.size(), 1U);
  EXPECT_EQ(lido->Falhas[0].Passo, TPasso::Desconhecido);
  EXPECT_EQ(lido->Falhas[0].Mensagem, "falhou");
}
// A run killed while writing leaves half a line: it is skipped, and the next record still
// starts on a line of its own.
TEST(Historico, LinhaCortadaPorUmaExecucaoMorta) {
  teste::PastaTemp tmp;
  const fs::path arquivo = tmp.caminho() / "velbrak" / "job.jsonl";
  Acrescentar(arquivo.string(), Registro(TResultado::Sucesso, kAgora - 20));
  const std::string inteira = LinhaJson(Registro(TResultado::Sucesso, kAgora - 10));
  // Half a record without its line break, written after the whole one, is what a killed run leaves
  // at the end of the file.
  teste::Gravar(arquivo, teste::Ler(arquivo) + inteira.substr(0, inteira.size() / 2));
  auto lidos = UltimosRegistros(arquivo.string(), 10);
  ASSERT_EQ(lidos.size(), 1u);
  EXPECT_EQ(lidos[0].Fim, kAgora - 20);

  // The file does not end in a line break now. Acrescentar has to close the torn line first, or
  // the new record would be joined to it and lost as well.
  Acrescentar(arquivo.string(), Registro(TResultado::Parada, kAgora, "parou"));
  lidos = UltimosRegistros(arquivo.string(), 10);
  ASSERT_EQ(lidos.size(), 2u);
  EXPECT_EQ(lidos[1].Resultado, TResultado::Parada);
  // The last run ended at kAgora, well within the hour, so the critical state comes from its
  // result and not from its age.
  EXPECT_EQ(VerificarUltimo(lidos, kAgora, kHora).Estado, TEstadoMonitor::Critical);
  EXPECT_EQ(teste::Linhas(teste::Ler(arquivo), "\n").size(), 4u);  // whole, torn, whole, ""
}

// Two runs that end at the same moment: every record arrives whole.
TEST(Historico, DoisEscritoresAoMesmoTempo) {
  teste::PastaTemp tmp;
  const std::string arquivo = (tmp.caminho() / "velbrak" / "job.jsonl").string();
  constexpr int kPorEscritor = 200;
  // Each writer fills its messages with its own letter and numbers its records in Resumo, so a
  // mixed, lost or repeated line can be told from a good one. The velbrak folder does not exist
  // yet, so both threads may also try to make it.
  auto escrever = [&](int id) {
    for (int i = 0; i < kPorEscritor; ++i) {
      TRegistro r =
          Registro(TResultado::ComFalhas, kAgora + i, std::string(4000, static_cast<char>('a' + id)));
      r.Resumo = std::to_string(id) + ":" + std::to_string(i);
      Acrescentar(arquivo, r);
    }
  };
  std::thread a(escrever, 0), b(escrever, 1);
  a.join();
  b.join();
  // Asks for 2000 records where 400 are expected, so the limit cannot hide extra ones.
  const auto lidos = UltimosRegistros(arquivo, 10 * size_t{kPorEscritor});
  std::set<std::string> vistos;
  for (const auto& r : lidos) {
    ASSERT_EQ(r.Falhas.size(), 1u);
    // The first character of Resumo is the writer's number, and the whole message must be that
    // writer's letter.
    EXPECT_EQ(r.Falhas[0].Mensagem, std::string(4000, r.Resumo[0] == '0' ? 'a' : 'b'));
    vistos.insert(r.Resumo);
  }
  // 400 different summaries mean that none was lost; 400 records in the list mean that none came
  // twice.
  EXPECT_EQ(vistos.size(), 2u * kPorEscritor);
  EXPECT_EQ(lidos.size(), 2u * kPorEscritor);
}

// The variable set here belongs to the whole process, so the test removes it at its end and later
// tests do not see its folder.
TEST(Historico, ArquivoDoTrabalhoNaPastaDeEstado) {
  teste::PastaTemp tmp;
  const std::string estado = (tmp.caminho() / "estado").string();
  ASSERT_EQ(::setenv("XDG_STATE_HOME", estado.c_str(), 1), 0);
  const std::string arquivo = CaminhoHistorico("/srv/jobs/diário noturno.vqx");
  EXPECT_EQ(fs::path(arquivo).parent_path(), fs::path(estado) / "velbrak");
  const std::string nome = fs::path(arquivo).filename().string();
  // The á takes two bytes in UTF-8 and each becomes an underscore, as the space does: "diário
  // noturno" gives di__rio_noturno.
  EXPECT_EQ(nome.rfind("di__rio_noturno.vqx-", 0), 0u) << nome;
  EXPECT_EQ(nome.size(), std::string("di__rio_noturno.vqx-").size() + 16 + 6) << nome;
  Acrescentar(arquivo, Registro(TResultado::Sucesso, kAgora));
  // Records hold paths, addresses and error texts, so the file and its folder are open to their
  // owner alone.
  EXPECT_EQ(Modo(arquivo), 0600);
  EXPECT_EQ(Modo(fs::path(arquivo).parent_path()), 0700);
  // Relative names and "." levels name the same job; the same name in another folder does not.
  EXPECT_EQ(CaminhoHistorico("/srv/jobs/./x/../diário noturno.vqx"), arquivo);
  // The readable start of the name would be the same for both jobs, so the part after the dash has
  // to differ, or they would share one history.
  EXPECT_NE(CaminhoHistorico("/srv/outros/diário noturno.vqx"), arquivo);
  for (const char* estranho : {"/srv/..", "/srv/.oculto",
                               "/srv/"
                               "a\nb"}) {
    // Whatever the job is called, the result has to be a plain file name: not hidden, with no
    // folder separator and no line break.
    const std::string n = NomeArquivoHistorico(estranho);
    EXPECT_NE(n[0], '.') << n;
    EXPECT_EQ(n.find_first_of("/\n"), std::string::npos) << n;
  }
  // Without XDG_STATE_HOME (or with a relative one) the state folder is ~/.local/state.
  ASSERT_EQ(::setenv("XDG_STATE_HOME", "relativa", 1), 0);
  EXPECT_EQ(PastaHistorico(), plataforma::PastaPessoal() + "/.local/state/velbrak");
  ::unsetenv("XDG_STATE_HOME");
}

TEST(Verificacao, Idades) {
  // A number without a unit counts as seconds. Zero, signs, fractions, spaces, unknown units and a
  // unit alone give no age. The last value would fit in int64_t, so the limit on an age lies below
  // that of the type.
  const std::pair<const char*, std::optional<int64_t>> casos[] = {
      {"26h", 26 * 3600},
      {"90m", 5400},
      {"2d", 172800},
      {"45s", 45},
      {"3600", 3600},
      {"", std::nullopt},
      {"0", std::nullopt},
      {"0h", std::nullopt},
      {"-1h", std::nullopt},
      {"1.5h", std::nullopt},
      {"h", std::nullopt},
      {"26x", std::nullopt},
      {"26 h", std::nullopt},
      {"2w", std::nullopt},
      {"99999999999999999", std::nullopt},
  };
  for (const auto& [texto, esperado] : casos) EXPECT_EQ(LerIdade(texto), esperado) << texto;
}

TEST(Verificacao, TabelaEstado) {
  std::vector<TRegistro> r = {Registro(TResultado::Sucesso, kAgora - 7200),
                              Registro(TResultado::ComFalhas, kAgora, "falhou")};
  // 3725 s are 1 h 2 min 5 s, shown as "1h 02m": from an hour up the seconds are dropped. The
  // other record keeps the 30 s that Registro gives it.
  r[1].Inicio = kAgora - 3725;
  const std::string t = TabelaEstado(r);
  const auto linhas = teste::Linhas(t, "\n");
  // Heading, two runs, and the empty piece after the last line break.
  ASSERT_EQ(linhas.size(), 4u) << t;
  EXPECT_EQ(linhas[0].rfind("Início               Duração   Resultado   Saída  Arquivos", 0), 0u) << t;
  EXPECT_NE(linhas[1].find("30s       sucesso         0  1 arquivo, 2,5 MB"), std::string::npos) << t;
  EXPECT_NE(linhas[2].find("1h 02m    com falhas      2  1 arquivo, 2,5 MB"), std::string::npos) << t;
  EXPECT_EQ(TabelaEstado({}), "Nenhuma execução registrada.\n");
}

// A chatty tool's output is kept once per record and cut to its first and last lines.
TEST(Historico, SaidaDaFerramentaUmaVezECortada) {
  std::string saida = "Backup:\r\nError cod: 1\r\n/srv/b.fdb -USER SYSDBA\r\n";
  // Some 600 KB of output, far more than a record may keep. Its first lines and its last one are
  // what the cut has to leave.
  for (int i = 0; i < 20000; ++i) saida += "gbak:writing data for table T" + std::to_string(i) + "\r\n";
  saida += "gbak: ERROR:a última linha, a que diz por quê";
  TRegistro r = Registro(TResultado::ComFalhas, kAgora);
  r.Falhas = {{TPasso::Backup, "/srv/b.fdb", saida}};
  r.Entradas = {{"/srv/b.fdb -USER SYSDBA", false, saida}};
  const std::string linha = LinhaJson(r);
  // The limit leaves room for the other fields and for the escapes, which make each line break
  // longer in JSON than in the message.
  EXPECT_LT(linha.size(), 2 * kMaximoMensagem) << "one message, cut";
  EXPECT_EQ(linha.find("T10000\\r\\n"), std::string::npos);
  size_t vezes = 0;
  // Searching on from p + 1 counts every occurrence; a second one would mean that the entry stored
  // its own copy of the failure's text.
  for (size_t p = linha.find("a que diz por quê"); p != std::string::npos;
       p = linha.find("a que diz por quê", p + 1))
    ++vezes;
  EXPECT_EQ(vezes, 1u) << "the tool's output is kept once";
  const auto lido = LerLinhaJson(linha);
  ASSERT_TRUE(lido);
  ASSERT_EQ(lido->Entradas.size(), 1u);
  // Although stored once, the text comes back in both places, so readers of the history need not
  // know where it was kept.
  EXPECT_EQ(lido->Entradas[0].Mensagem, lido->Falhas[0].Mensagem);
  const std::string& m = lido->Falhas[0].Mensagem;
  EXPECT_LE(m.size(), kMaximoMensagem);
  EXPECT_EQ(m.rfind("Backup:\r\nError cod: 1\r\n", 0), 0u) << m;
  EXPECT_TRUE(m.ends_with("gbak: ERROR:a última linha, a que diz por quê")) << m;
  EXPECT_NE(m.find("bytes; o meio foi omitido"), std::string::npos) << m;

  // One long line of characters of two bytes: cut where a character ends.
  std::string acentos;
  // These 10000 bytes have no line break, so the cut cannot fall between lines and must not split
  // a ç in two.
  for (int i = 0; i < 5000; ++i) acentos += "ç";
  const std::string cortado = Cortado(acentos);
  EXPECT_LE(cortado.size(), kMaximoMensagem);
  EXPECT_TRUE(plataforma::Utf8Valido(cortado));
  EXPECT_EQ(Cortado("curta"), "curta");
}

// Read from its end, block by block: the last records come back whole across blocks, an old
// record's long line included; a torn line within is no record, the lines after it are.
TEST(Historico, LidoDoFimAtravesDosBlocos) {
  teste::PastaTemp tmp;
  const fs::path arquivo = tmp.caminho() / "velbrak" / "job.jsonl";
  std::string antiga = LinhaJson(Registro(TResultado::Sucesso, kAgora - 1000));
  // The 11 characters replaced are the empty "resumo" field. Setting it in the finished text makes
  // one line of over 300000 bytes.
  antiga.replace(antiga.find("\"resumo\":\"\""), 11, "\"resumo\":\"" + std::string(300000, 'r') + "\"");
  std::string texto = antiga;
  for (int i = 0; i < 400; ++i) {
    texto += LinhaJsonInicio({kAgora - 900 + i, 100 + i, "/srv/jobs/diario.vqx"});
    TRegistro r = Registro(TResultado::Sucesso, kAgora - 900 + i);
    r.Resumo = std::to_string(i);
    texto += LinhaJson(r);
    // Unlike the torn tail of a killed run, this one ends in a line break and lies between record
    // 398 and the start line of run 399.
    if (i == 398) texto += "{\"versao\":1,\"inicio\":\"2026\n";
  }
  teste::Gravar(arquivo, texto);
  // Only finished runs count towards the 3, so the start lines and the torn line are passed over
  // and the records are 397, 398 and 399.
  const auto ultimos = UltimosRegistros(arquivo.string(), 3);
  ASSERT_EQ(ultimos.size(), 3u);
  EXPECT_EQ(ultimos[0].Resumo, "397");
  EXPECT_EQ(ultimos[2].Resumo, "399");
  const auto linhas = UltimasLinhas(arquivo.string(), 1000);
  // The long record, 400 pairs of start and record, and the torn line: 802, below the 1000 asked
  // for.
  ASSERT_EQ(linhas.size(), 1u + 400 * 2 + 1);
  EXPECT_EQ(linhas[0].Tipo, TLinhaLida::TTipo::Registro);
  EXPECT_EQ(linhas[0].Registro.Resumo.size(), 300000u);
  EXPECT_EQ(linhas[0].Posicao, 0);
  EXPECT_EQ(linhas[1].Tipo, TLinhaLida::TTipo::Inicio);
  EXPECT_EQ(linhas[1].Inicio.Pid, 100);
  // Posicao is the line's offset in bytes from the start of the file, so the second line begins
  // right after the first and its line break.
  EXPECT_EQ(linhas[1].Posicao, static_cast<int64_t>(antiga.size()));
  // Counting from the end: the record of run 399, its start line, then the torn line.
  EXPECT_EQ(linhas[linhas.size() - 3].Tipo, TLinhaLida::TTipo::Danificada);
  EXPECT_FALSE(linhas[linhas.size() - 3].SemQuebra);
  EXPECT_EQ(linhas.back().Tipo, TLinhaLida::TTipo::Registro);
  EXPECT_EQ(UltimosRegistros((tmp.caminho() / "nada.jsonl").string(), 3).size(), 0u);
}
