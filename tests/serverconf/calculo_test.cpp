// The resource computation: page cache, sort memory, lock memory, processor mask, the memo.
#include <gtest/gtest.h>

#include "repair/serverconf/CalculoConf.h"

namespace tornafix {
namespace {

// One row of the table: the inputs as the form takes them, then the expected results.
struct Caso {
  // Becomes part of the test name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* nome;
  int64_t memoriaMB;
  const char* percentual;  // as typed, "." separator
  int64_t pagina;
  int64_t usuarios;
  bool classic;
  int64_t cache, limite, lock;
  // Cache times page size plus the sort limit, times the users in Classic; lock memory is left
  // out. For 58254 pages of 8192 that is 477216768 + 3817748708 = 4294965476 bytes, shown as 4095
  // whole MB.
  const char* maxima;  // "#Memoria Maxima:" line
};

// Expected values worked out with exact fractions: FB = round(P/100 * MB * 2^20),
// cache = round(FB/9) div page, limit = round(8 FB/9), Classic divides both by the users.
const Caso kCasos[] = {
    {"oito_giga_metade_9_usuarios", 8192, "50", 8192, 9, false, 58254, 3817748708, 1048576,
     "#Memoria Maxima: 4294965476 4095 MB"},
    {"dez_usuarios_dobram_o_lock", 8192, "50", 8192, 10, false, 58254, 3817748708, 2097152,
     "#Memoria Maxima: 4294965476 4095 MB"},
    {"dezenove_usuarios", 8192, "50", 4096, 19, false, 116508, 3817748708, 2097152,
     "#Memoria Maxima: 4294965476 4095 MB"},
    {"zero_usuarios_superserver", 8192, "50", 8192, 0, false, 58254, 3817748708, 1048576,
     "#Memoria Maxima: 4294965476 4095 MB"},
    {"classic_divide_por_usuario", 16384, "80", 16384, 25, true, 3728, 488671834, 3145728,
     "#Memoria Maxima: 13743784650 13107 MB"},
    {"percentual_decimal", 8192, "12.5", 8192, 5, false, 14563, 954437177, 1048576,
     "#Memoria Maxima: 1073737273 1023 MB"},
    // FB = 2^37: 64 MiB x FB is 2^63, beyond 64 bits.
    {"cento_e_vinte_e_oito_giga", 262144, "50", 8192, 10, false, 1864135, 122167958642, 2097152,
     "#Memoria Maxima: 137438952562 131071 MB"},
    {"quatro_tera", 4194304, "100", 16384, 100, false, 29826161, 3909374676537, 11534336,
     "#Memoria Maxima: 4398046498361 4194303 MB"},
    {"quatro_tera_classic", 4194304, "100", 4096, 100, true, 1193046, 39093746765, 11534336,
     "#Memoria Maxima: 4398046318100 4194303 MB"},
    // P/100 * 2^20 is exactly 2.5: ties go to the even 2 (half away from zero would give 3,
    // and a limit of 3).
    {"empate_vai_ao_par", 1, "0.0002384185791015625", 4096, 0, false, 0, 2, 1048576,
     "#Memoria Maxima: 2 0 MB"},
};

// Adds nothing to the fixture; it only gives the table a suite name to be instantiated under.
class CalculoTabela : public ::testing::TestWithParam<Caso> {};

TEST_P(CalculoTabela, ValoresEMemo) {
  const Caso& c = GetParam();
  TEntradaCalculo e;
  e.MemoriaMB = c.memoriaMB;
  // The percentage goes through the same text parser the typed field needs, so long fractions such
  // as the one in the tie case keep their precision.
  ASSERT_TRUE(LerDecimal(c.percentual, '.', e.Percentual));
  e.TamanhoPagina = c.pagina;
  e.Usuarios = c.usuarios;
  e.Classic = c.classic;
  // Only the second processor is ticked, which is bit 1 and so mask 2 in each row. At least one
  // tick is required for a result.
  e.CPUs = {false, true};
  auto r = Calcular(e);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->FDefaultDbCachePages, c.cache);
  EXPECT_EQ(r->FSortMemBlockSize, 1048576);
  EXPECT_EQ(r->FSortMemUpperLimit, c.limite);
  EXPECT_EQ(r->fLockMemSize, c.lock);
  EXPECT_EQ(r->FCpuAffinityMask, 2);
  const auto linhas = LinhasMemo(*r);
  // Four keys and the maximum; the affinity line is absent because IncluirAfinidade was not
  // switched on.
  ASSERT_EQ(linhas.size(), 5u);
  EXPECT_EQ(linhas[0], "DefaultDbCachePages = " + std::to_string(c.cache));
  EXPECT_EQ(linhas[1], "TempBlockSize = 1048576");
  EXPECT_EQ(linhas[2], "TempCacheLimit = " + std::to_string(c.limite));
  EXPECT_EQ(linhas[3], "LockMemSize = " + std::to_string(c.lock));
  EXPECT_EQ(linhas[4], c.maxima);
}

INSTANTIATE_TEST_SUITE_P(Casos, CalculoTabela, ::testing::ValuesIn(kCasos),
                         [](const ::testing::TestParamInfo<Caso>& p) { return std::string(p.param.nome); });

// The lock is 1 MiB * (users div 10 + 1): 19 users give 2 MiB and 105 give 11 MiB, 11534336. The
// pairs 9 and 10, 19 and 20 pin the steps.
TEST(Calculo, LockCresceUmMegaACadaDezUsuarios) {
  const struct {
    int64_t usuarios, lock;
  } casos[] = {{0, 1048576}, {9, 1048576}, {10, 2097152}, {19, 2097152}, {20, 3145728}, {105, 11534336}};
  for (const auto& c : casos) {
    TEntradaCalculo e{4096, 50, 8192, c.usuarios, false, {true}};
    auto r = Calcular(e);
    ASSERT_TRUE(r) << c.usuarios;
    EXPECT_EQ(r->fLockMemSize, c.lock) << c.usuarios;
  }
}

// Each variant spoils one thing in a base that is first shown to compute, so the refusal can only
// come from that change. Refusal is an empty optional, not an exception.
TEST(Calculo, EntradasQueParamOCalculo) {
  const TEntradaCalculo base{8192, 50, 8192, 10, false, {false, true}};
  ASSERT_TRUE(Calcular(base));
  auto semPagina = base;
  semPagina.TamanhoPagina = 0;
  auto classicSemUsuarios = base;
  classicSemUsuarios.Classic = true;
  // Zero users are refused only in Classic, where the cache and the limit are divided by them; the
  // table above accepts zero otherwise.
  classicSemUsuarios.Usuarios = 0;
  auto semCPU = base;
  semCPU.CPUs = {false, false};
  auto listaVazia = base;
  listaVazia.CPUs.clear();
  auto memoriaNegativa = base;
  memoriaNegativa.MemoriaMB = -1;
  auto usuariosNegativos = base;
  usuariosNegativos.Usuarios = -5;
  auto memoriaImensa = base;  // MB x 2^20 beyond 64 bits
  // 2^50 MB times 2^20 is 2^70 bytes, which must be refused and not wrapped around.
  memoriaImensa.MemoriaMB = int64_t{1} << 50;
  auto percentualImenso = base;  // FB beyond 64 bits
  percentualImenso.Percentual = 1e30L;
  for (const auto* e : {&semPagina, &classicSemUsuarios, &semCPU, &listaVazia, &memoriaNegativa,
                        &usuariosNegativos, &memoriaImensa, &percentualImenso})
    EXPECT_FALSE(Calcular(*e));
}

TEST(Calculo, MascaraDosProcessadores) {
  TEntradaCalculo e{8192, 50, 8192, 10, false, {}};
  e.CPUs = {false, true, true};
  // Entry i of the list sets bit i: entries 1 and 2 give 2 + 4 = 6.
  EXPECT_EQ(Calcular(e)->FCpuAffinityMask, 6);
  e.CPUs.assign(70, false);
  e.CPUs[3] = true;
  e.CPUs[65] = true;  // entries from 64 on add nothing
  // Entry 3 alone counts, 2^3 = 8, since a 64-bit mask has no place for entry 65.
  EXPECT_EQ(Calcular(e)->FCpuAffinityMask, 8);
  e.CPUs.assign(70, false);
  e.CPUs[64] = true;
  EXPECT_FALSE(Calcular(e));  // nothing that counts is ticked
}

TEST(Calculo, LinhaDeAfinidadeDepoisDoLock) {
  TEntradaCalculo e{8192, 50, 8192, 10, false, {false, true, true}};
  e.IncluirAfinidade = true;
  const auto linhas = LinhasMemo(*Calcular(e));
  // With affinity on there is one line more, placed at index 4, and the maximum moves to index 5
  // but stays last.
  ASSERT_EQ(linhas.size(), 6u);
  EXPECT_EQ(linhas[3], "LockMemSize = 2097152");
  EXPECT_EQ(linhas[4], "CpuAffinityMask = 6");
  EXPECT_EQ(linhas[5].rfind("#Memoria Maxima: ", 0), 0u);
}

TEST(Calculo, AfinidadeSoOndeOServidorAHonra) {
#ifdef _WIN32
  EXPECT_TRUE(IncluirAfinidadePadrao(false));
#else
  EXPECT_FALSE(IncluirAfinidadePadrao(false));
#endif
  // The argument true turns the default off on every platform, so this check stands outside the
  // conditional.
  EXPECT_FALSE(IncluirAfinidadePadrao(true));
}

TEST(Calculo, ArredondamentoAoParMaisProximo) {
  const struct {
    long double x;
    int64_t r;
  } casos[] = {{0.5L, 0},  {1.5L, 2},   {2.5L, 2},   {3.5L, 4},   {2.4999L, 2}, {2.5001L, 3},
               {-0.5L, 0}, {-1.5L, -2}, {-2.5L, -2}, {-2.6L, -3}, {7.0L, 7}};
  for (const auto& c : casos) EXPECT_EQ(ArredondarPar(c.x), c.r) << static_cast<double>(c.x);
  // 9.3e18 exceeds the largest 64-bit integer, about 9.22e18, so there is no result. The smallest
  // one, -2^63, still fits and is accepted.
  EXPECT_FALSE(ArredondarPar(9.3e18L));
  EXPECT_EQ(ArredondarPar(-9223372036854775808.0L), INT64_MIN);
}

// Without Classic or a dedicated machine the first processor is left out, unless it is the only
// one: leaving it out then would tick nothing, and Calcular would refuse.
TEST(Calculo, MarcarCPUs) {
  using V = std::vector<bool>;
  EXPECT_EQ(MarcarCPUs(2, false, false), (V{false, true}));  // the first stays with the system
  EXPECT_EQ(MarcarCPUs(2, false, true), (V{true, true}));    // dedicated machine
  EXPECT_EQ(MarcarCPUs(2, true, false), (V{true, true}));    // Classic
  EXPECT_EQ(MarcarCPUs(1, false, false), (V{true}));         // one processor
  EXPECT_EQ(MarcarCPUs(4, false, false), (V{false, true, true, true}));
  EXPECT_TRUE(MarcarCPUs(0, false, false).empty());
}

// Only the given separator is accepted. A point where a comma is expected is an error, never a
// thousands mark, so "12.5" cannot turn into 125.
TEST(Calculo, DecimalComOSeparadorDoLocal) {
  long double v = 0;
  EXPECT_TRUE(LerDecimal("12,5", ',', v));
  EXPECT_EQ(v, 12.5L);
  EXPECT_TRUE(LerDecimal(" 80 ", ',', v));
  EXPECT_EQ(v, 80.0L);
  EXPECT_TRUE(LerDecimal("-1,25e1", ',', v));
  EXPECT_EQ(v, -12.5L);
  EXPECT_FALSE(LerDecimal("12.5", ',', v));
  EXPECT_FALSE(LerDecimal("12,5", '.', v));
  EXPECT_TRUE(LerDecimal("12.5", '.', v));
  for (const char* ruim : {"", " ", ",", "1,2,3", "12%", "abc", "1e", "--1"})
    EXPECT_FALSE(LerDecimal(ruim, ',', v)) << ruim;
}

TEST(Calculo, PercentualComVirgulaCalculaIgualAoPonto) {
  TEntradaCalculo e{8192, 0, 8192, 5, false, {true}};
  ASSERT_TRUE(LerDecimal("12,5", ',', e.Percentual));
  // 12.5% of 8192 MB is 1073741824 bytes, and eight ninths of it round to 954437177, as in the
  // table row typed with a point.
  EXPECT_EQ(Calcular(e)->FSortMemUpperLimit, 954437177);
}

TEST(Calculo, RotuloDaMemoriaDoFirebird) {
  EXPECT_EQ(TextoMemoriaFirebird("8192", "50"), "4096 MB");
  // 16001 * 80 / 100 is 12800.8; the fraction is dropped, not rounded up.
  EXPECT_EQ(TextoMemoriaFirebird("16001", "80"), "12800 MB");
  EXPECT_EQ(TextoMemoriaFirebird("8192", "12,5"), "");  // whole numbers only
  EXPECT_EQ(TextoMemoriaFirebird("", "50"), "");
  EXPECT_EQ(TextoMemoriaFirebird("8192", ""), "");
  EXPECT_EQ(TextoMemoriaFirebird("4000000000", "50"), "");  // beyond a 32-bit field
  // Both within 32 bits, the product is not: it is not wrapped around.
  EXPECT_EQ(TextoMemoriaFirebird("2000000000", "80"), "1600000000 MB");
}

TEST(Calculo, TextoDe128Bits) {
  // Four times INT64_MAX is 2^65 - 4, too large for any 64-bit type, so the digits can only come
  // from true 128-bit arithmetic.
  TInt128 v = static_cast<TInt128>(INT64_MAX) * 4;
  EXPECT_EQ(TextoInt128(v), "36893488147419103228");
  EXPECT_EQ(TextoInt128(-v), "-36893488147419103228");
  EXPECT_EQ(TextoInt128(0), "0");
}

}  // namespace
}  // namespace tornafix
