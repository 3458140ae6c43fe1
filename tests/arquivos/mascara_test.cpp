// Wildcard masks and mask lists.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/Mascaras.h"
#include "tests/arquivos/referencia_mascara.h"

using namespace nutil;

// Holds the mask matcher to three kinds of evidence: tables of picked cases, comparison with the
// slow scan in referencia::ConfereMascara, and very long inputs. The reference works on code
// points and the library on byte strings, so the comparison tests draw on ASCII alphabets, where
// widening a char gives its code point. TListaMascaras is in turn compared with
// ConfereListaMascaras. A change to the rules for one mask therefore has to reach the reference
// and the tables too, or the comparisons fail.
TEST(ConfereMascara, Casos) {
  struct Caso {
    const char* texto;
    const char* mascara;
    bool diferenciar;
    bool esperado;
  } casos[] = {
      {"a.TXT", "*.txt", false, true},
      {"a.TXT", "*.txt", true, false},
      {"abc", "a?c", false, true},
      {"abc", "a?", false, false},
      {"", "*?", false, true},
      {"", "?*", false, true},
      {"", "?", false, false},
      {"", "*", false, true},
      {"", "", false, false},
      {"abc", "", false, false},
      {"abcd", "abc", false, false},
      {"abc", "abc", false, true},
      {"abc", "ABC", false, true},
      {"a>b", "a>b", false, true},
      {"ab", "a>b", false, false},
      {"x>", "*>", false, true},
      // ">" first negates the whole rest.
      {"a.tmp", ">*.tmp", false, false},
      {"a.txt", ">*.tmp", false, true},
      {"b", ">a", false, true},
      {"ab", ">a", false, true},
      {"a", ">a", false, false},
      {"", ">", false, false},
      {"x", ">", false, true},
      {"", ">a", false, true},  // a failed scan is negated too
      {">a", ">>a", false, false},
      {"a", ">>a", false, true},
      // Stars and resumption.
      {"abcabd", "*abd", false, true},
      {"abcabc", "*abd", false, false},
      {"aXbYc", "a*b*c", false, true},
      {"aXbYcZ", "a*b*c", false, false},
      {"aaab", "*a?b", false, true},
      {"ab", "*a?b", false, false},
      {"mississippi", "m*iss*ppi", false, true},
      {"mississippi", "m*iss*ippi", false, true},
      {"mississippi", "m*x*", false, false},
      {"a", "a*??", false, true},  // "?" after a pending star demand nothing
      {"abc", "a??", false, true},
      {"ab", "a??", false, false},
      {"abcd", "a??", false, false},
      {"backup.fbk", "*.fbk", false, true},
      {"backup.fbk.001", "*.fbk", false, false},
      // Characters, not bytes.
      {"açc", "a?c", true, true},
      {"ação.txt", "a??o.*", true, true},
      {"ÇÃO.TXT", "ção.txt", false, true},
      {"ção.txt", "ÇÃO.*", false, true},
      {"ção.txt", "ÇÃO.*", true, false},
      {"日本語.txt", "???.txt", false, true},
  };
  // Take "abcabd" against "*abd": the star finds the "a" at 1, "b" fits at 2, but "d" meets "c".
  // The scan has to resume after that first "a" and find the one at 4. EXPECT keeps the remaining
  // rows running after a mismatch.
  for (const auto& c : casos)
    EXPECT_EQ(ConfereMascara(c.texto, c.mascara, c.diferenciar), c.esperado)
        << "texto \"" << c.texto << "\" mascara \"" << c.mascara << "\"";
}

TEST(ConfereMascara, InvalidUtf8MatchesByteForByte) {
  // 0xFF is never valid in UTF-8, and 0xC3 opens a two-byte letter that "z" cannot complete. Each
  // stray byte counts as one character, so the text is four characters long: two "?" cover the
  // middle and a single one does not.
  const std::string lixo = "a\xff\xc3z";
  EXPECT_TRUE(ConfereMascara(lixo, lixo, true));
  EXPECT_TRUE(ConfereMascara(lixo, "a??z", true));
  EXPECT_FALSE(ConfereMascara(lixo, "a?z", true));
  // With case ignored, the stray byte must still come through folding unchanged to match itself.
  EXPECT_TRUE(ConfereMascara(lixo, "*\xff*", false));
}

// Every mask of up to five characters over a, b, *, ?, > against every text of up to five
// characters over a, b: the library agrees with the scan written out with its whole stack.
TEST(ConfereMascara, AgreesWithTheFullScanEverywhereSmall) {
  const std::string simbolosMascara = "ab*?>";
  const std::string simbolosTexto = "ab";
  std::vector<std::string> mascaras{""}, textos{""};
  // Lengths 0 to 5 give 1+5+25+125+625+3125 = 3906 masks and 1+2+4+8+16+32 = 63 texts, about
  // 246,000 pairs.
  for (size_t len = 1; len <= 5; ++len) {
    // The longer masks gather in a vector of their own, because appending to mascaras inside the
    // loop over it would invalidate the iterators. The size test extends just the previous length,
    // so no mask is built twice.
    std::vector<std::string> novas;
    for (const auto& m : mascaras)
      if (m.size() == len - 1)
        for (char c : simbolosMascara) novas.push_back(m + c);
    mascaras.insert(mascaras.end(), novas.begin(), novas.end());
    std::vector<std::string> novos;
    for (const auto& t : textos)
      if (t.size() == len - 1)
        for (char c : simbolosTexto) novos.push_back(t + c);
    textos.insert(textos.end(), novos.begin(), novos.end());
  }
  int divergencias = 0;
  for (const auto& m : mascaras) {
    std::u32string m32(m.begin(), m.end());
    for (const auto& t : textos) {
      std::u32string t32(t.begin(), t.end());
      const bool esperado = referencia::ConfereMascara(t32, m32);
      // Checks the reference against itself first: its two readings of "past the end of the text"
      // must agree before its answer is used to judge the library.
      ASSERT_EQ(esperado, referencia::ConfereMascara(t32, m32, true)) << t << " / " << m;
      // The && raises the counter only on a disagreement, and the first nine are printed. The
      // total is checked after the loops, so a broad failure does not flood the log.
      if (ConfereMascara(t, m, true) != esperado && ++divergencias < 10)
        ADD_FAILURE() << "texto \"" << t << "\" mascara \"" << m << "\" esperado " << esperado;
    }
  }
  EXPECT_EQ(divergencias, 0);
}

TEST(ConfereMascara, AgreesWithTheFullScanOnRandomLongerInputs) {
  // A fixed seed and plain remainders, without library distributions, give the same inputs on each
  // run, so a failure can be repeated.
  std::mt19937 rng(20240611);
  const std::u32string simbolos = U"abc*?";
  for (int i = 0; i < 20000; ++i) {
    std::u32string m, t;
    // At most nine symbols after the optional ">" and fifteen characters of text, which keeps the
    // exponential reference quick.
    size_t lm = rng() % 10, lt = rng() % 16;
    // ">" negates only in first place, so it is put there in about one mask of eight and left out
    // of the random alphabet.
    if (rng() % 8 == 0) m.push_back(U'>');
    for (size_t k = 0; k < lm; ++k) m.push_back(simbolos[rng() % simbolos.size()]);
    for (size_t k = 0; k < lt; ++k) t.push_back(U"abc"[rng() % 3]);
    std::string m8(m.begin(), m.end()), t8(t.begin(), t.end());
    ASSERT_EQ(ConfereMascara(t8, m8, true), referencia::ConfereMascara(t, m)) << t8 << " / " << m8;
  }
}

// Inputs on which a scan that retries every older resumption point would take forever.
TEST(ConfereMascara, HugeInputsFinish) {
  // With no "b" in the text the last literal must fail after ten starred "a"s have matched, which
  // leaves a huge number of older resumption points to a scan that would retry them.
  const std::string muitos_a(200000, 'a');
  EXPECT_FALSE(ConfereMascara(muitos_a, "*a*a*a*a*a*a*a*a*a*a*b"));
  EXPECT_TRUE(ConfereMascara(muitos_a + "b", "*a*a*a*a*a*a*a*a*a*a*b"));
  std::string estrelas;
  // The "?" counts add up to 5000, well within the 200,000 characters, and the stars absorb the
  // rest.
  for (int i = 0; i < 5000; ++i) estrelas += "*?";
  EXPECT_TRUE(ConfereMascara(muitos_a, estrelas));
  // Without a star the number of "?" must equal the text length, so an empty text fails here and
  // the equal lengths on the next line pass.
  EXPECT_FALSE(ConfereMascara("", std::string(100000, '?')));
  EXPECT_TRUE(ConfereMascara(std::string(100000, 'x'), std::string(100000, '?')));
  EXPECT_TRUE(ConfereMascara(std::string(), std::string(100000, '*')));
}

TEST(ConfereListaMascaras, Casos) {
  struct Caso {
    const char* texto;
    const char* mascaras;
    bool esperado;
  } casos[] = {
      {"a.txt", "", false},
      {"a.txt", "*.doc;*.txt", true},
      {"a.txt", "  *.doc ;  *.TXT  ", true},
      {"a.txt", "*.doc;;", false},
      {"a.txt", ";", false},
      {"a.txt", ";*.txt", true},
      {"a.txt", "*.doc;>*.doc", true},
      {"Temp", "Temp", true},
      {"/Temp/", "*Temp*", true},
      {"Temp", "/Temp/", false},
  };
  // One matching piece is enough. Blanks around a piece are dropped and an empty piece matches
  // nothing, so ";" fails while ";*.txt" succeeds. Slashes are ordinary characters: "/Temp/" does
  // not match "Temp".
  for (const auto& c : casos)
    EXPECT_EQ(ConfereListaMascaras(c.texto, c.mascaras, ';', false), c.esperado)
        << c.texto << " / " << c.mascaras;
  EXPECT_TRUE(ConfereListaMascaras("a.txt", "*.doc|*.txt", '|', false));
  EXPECT_FALSE(ConfereListaMascaras("a.txt", "*.doc|*.TXT", '|', true));
}

// A list read once answers every name as the list read for each name does: cases, blanks,
// empty pieces, negation, "?" over UTF-8 letters, bytes that are no UTF-8, the plain star.
TEST(TListaMascaras, AnswersAsTheListReadEachTime) {
  const char* listas[] = {
      "",      ";",     "*",     " * ",    "*.txt",  "*.doc; *.TXT ;", ">*.doc", "*.doc;>*.doc",
      "?.txt", "?ção*", "AÇÃO*", "/Temp/", "*Temp*", "a\xFF?",         "*;>x",   "x;*"};
  // "a\377b" is written in octal because a hex escape would take the following "b" as one more
  // digit.
  const char* textos[] = {"",      "a.txt",  "A.TXT", "b.doc",  "ação.txt", "AÇÃO.doc",
                          "é.txt", "/Temp/", "Temp",  "a\xFF.", "a\377b",   "x"};
  for (bool diferenciar : {false, true})
    for (const char* l : listas) {
      const TListaMascaras lista(l, ';', diferenciar);
      // Among these lists, just "" and ";" consist of separators and blanks alone, and for those
      // Vazia must be true.
      EXPECT_EQ(lista.Vazia(), std::string(l).find_first_not_of("; ") == std::string::npos) << l;
      for (const char* t : textos)
        EXPECT_EQ(lista.Confere(t), ConfereListaMascaras(t, l, ';', diferenciar))
            << "texto \"" << t << "\" lista \"" << l << "\" diferenciar " << diferenciar;
    }
  // Leaving out the third argument ignores case, as "a.TXT" matching "*.txt" shows.
  const TListaMascaras barras("*.doc|*.txt", '|');
  EXPECT_TRUE(barras.Confere("a.TXT"));
  // With "|" as separator, ";" is a plain character, so the text "a.txt;" does not end in ".txt".
  EXPECT_FALSE(barras.Confere("a.txt;"));
}
