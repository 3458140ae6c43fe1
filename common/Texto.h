// Text helpers: tokens, trimming, case and replacing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nutil {

using TListaTextos = std::vector<std::string>;

void AdicionarTexto(std::string& Acumulador, const std::string& Texto, const std::string& Separador,
                    bool SomenteSeAusente);
TListaTextos SepararTexto(const std::string& Texto, const std::string& Separador);
// Posicao counts from 1.
std::string TokenNaPosicao(const std::string& Texto, int32_t& Posicao, const std::string& Separador);
std::string RetirarPrimeiro(std::string& Texto, const std::string& Separador);
std::string PrimeiroToken(const std::string& Texto, const std::string& Separador);
std::string EnvolverSeNaoVazio(const std::string& Prefixo, const std::string& Conteudo,
                               const std::string& Sufixo);
std::string Aparar(std::string_view s);      // blanks and control characters at both ends
std::string Maiusculas(std::string_view s);  // the locale's rules (Latin-1 letters too)
std::string MaiusculasAscii(std::string_view s);
std::string MinusculasAscii(std::string_view s);
bool IguaisSemCaixa(std::string_view a, std::string_view b);
bool TerminaCom(std::string_view s, std::string_view sufixo);
bool TerminaComSemCaixa(std::string_view s, std::string_view sufixo);
// The integer of a job file's or a setting's text: an optional sign, then decimal digits, or
// hexadecimal ones after "$" or "0x"; 32 bits. nullopt when the text is no such integer. With
// pularBrancos leading blanks and tabs are skipped; with hexComo32Bits a hexadecimal text may
// spell the 32-bit pattern of a negative number ("$FFFFFFFF" is -1).
struct TOpcoesInteiro {
  bool pularBrancos = false;
  bool hexComo32Bits = false;
};
std::optional<int32_t> LerInteiro32(std::string_view texto, TOpcoesInteiro opcoes = {});
std::string SubstituirTodos(std::string s, std::string_view de, std::string_view para);
// n with its digits in groups of three joined by separador ("#,##0"): 2500000 and "." give
// 2.500.000.
std::string FormatarMilhares(int64_t n, const std::string& separador);

}  // namespace nutil
