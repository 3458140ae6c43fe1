// Small services of the shared library: timing, text helpers, the library's message box, the
// temporary folder and the single-byte text file reader and writer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nutil {

using TListaTextos = std::vector<std::string>;

// ---- timing -------------------------------------------------------------------------------
struct TCronometro {
  int64_t Inicio = 0;
  int64_t Fim = 0;
  int64_t Decorrido = 0;  // microseconds, computed at the stop
};
void IniciarCronometro(TCronometro& c);
void PararCronometro(TCronometro& c);
std::string TextoTempo(int64_t Microssegundos);
std::string TextoCronometro(TCronometro& c);

// ---- text ---------------------------------------------------------------------------------
void AdicionarTexto(std::string& Acumulador, const std::string& Texto,
                    const std::string& Separador, bool SomenteSeAusente);
TListaTextos SepararTexto(const std::string& Texto, const std::string& Separador);
// Posicao counts from 1.
std::string TokenNaPosicao(const std::string& Texto, int32_t& Posicao, const std::string& Separador);
std::string RetirarPrimeiro(std::string& Texto, const std::string& Separador);
std::string PrimeiroToken(const std::string& Texto, const std::string& Separador);
std::string EnvolverSeNaoVazio(const std::string& Prefixo, const std::string& Conteudo,
                               const std::string& Sufixo);
std::string Aparar(std::string_view s);             // blanks and control characters at both ends
std::string Maiusculas(std::string_view s);         // the locale's rules (Latin-1 letters too)
std::string MaiusculasAscii(std::string_view s);
bool IguaisSemCaixa(std::string_view a, std::string_view b);
bool TerminaCom(std::string_view s, std::string_view sufixo);
bool TerminaComSemCaixa(std::string_view s, std::string_view sufixo);
std::string SubstituirTodos(std::string s, std::string_view de, std::string_view para);

// ---- paths --------------------------------------------------------------------------------
std::string IncluirDelimitador(const std::string& pasta);   // adds the trailing "/" when missing
std::string ExcluirDelimitador(const std::string& pasta);   // removes it, except for the root
std::string ExtrairPasta(const std::string& caminho);       // up to and including the last "/"
std::string ExtrairNome(const std::string& caminho);        // after the last "/"
std::string ExtrairExtensao(const std::string& caminho);    // ".ext" of the name, or ""
std::string TrocarExtensao(const std::string& caminho, const std::string& extensao);

// ---- other --------------------------------------------------------------------------------
// The program folder followed by "Temp/"; not created here.
std::string DiretorioTemp();
// A modal OK message with the application's title, through the global prompt seam.
void MostrarMensagem(const std::string& Texto);

// Single-byte text files: Windows-1252 bytes on disk, UTF-8 inside the program.
std::string LerTextoUmByte(const std::string& caminho);      // throws std::system_error
void GravarTextoUmByte(const std::string& caminho, const std::string& textoUtf8,
                       bool somenteDono = false);            // throws std::system_error

}  // namespace nutil
