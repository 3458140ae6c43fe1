#include "repair/serverconf/ArquivoConf.h"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "common/Caminhos.h"
#include "common/platform/plataforma.h"

namespace tornafix {

using plataforma::TCodificacao;
namespace {

// Only the first line end counts. A file that mixes them is unified when written: "a\r\nb\n" goes
// back with CR LF after both lines.
std::string DetectarFimDeLinha(std::string_view texto) {
  const size_t p = texto.find_first_of("\r\n");
  if (p == std::string_view::npos) return "\n";
  if (texto[p] == '\n') return "\n";
  return (p + 1 < texto.size() && texto[p + 1] == '\n') ? "\r\n" : "\r";
}

// A link is followed to the file it names, so that the save replaces that file and the link
// stays a link (the distribution layout links firebird.conf from /etc into the server folder).
std::string AlvoDaGravacao(const std::string& caminho) {
  if (!plataforma::EhLigacao(caminho)) return caminho;
  return plataforma::CaminhoReal(caminho).value_or(caminho);
}

}  // namespace

// The order of the tests matters: a mark is conclusive, the UTF-8 check can fail, and Windows-1252
// is the fallback that takes what is left. Plain ASCII passes as UTF-8.
TArquivoConf DecodificarConf(std::string_view bytes) {
  TArquivoConf a;
  std::string texto;
  if (auto marcado = plataforma::TextoComMarca(bytes)) {
    a.Codificacao = marcado->first;
    texto = std::move(marcado->second);
  } else if (plataforma::Utf8Valido(bytes)) {
    a.Codificacao = TCodificacao::Utf8;
    texto = std::string(bytes);
  } else {
    a.Codificacao = TCodificacao::Win1252;
    texto = plataforma::Win1252ParaUtf8(bytes);
  }
  a.FimDeLinha = DetectarFimDeLinha(texto);

  size_t i = 0;
  while (i < texto.size()) {
    const size_t p = texto.find_first_of("\r\n", i);
    if (p == std::string::npos) {
      a.Linhas.push_back(texto.substr(i));
      break;
    }
    a.Linhas.push_back(texto.substr(i, p - i));
    i = p + 1;
    // Takes CR LF as one line end; without this step each such pair would add an empty line.
    // "a\n\nb" still keeps its empty middle line.
    if (texto[p] == '\r' && i < texto.size() && texto[i] == '\n') ++i;
  }
  return a;
}

// A last line that had no line end gains one: "a\nb" comes back as "a\nb\n". An empty list gives
// an empty text.
std::string CodificarConf(const TArquivoConf& arquivo) {
  std::string texto;
  for (const auto& l : arquivo.Linhas) {
    texto += l;
    texto += arquivo.FimDeLinha;
  }
  return plataforma::CodificarTexto(texto, arquivo.Codificacao);
}

TArquivoConf LerArquivoConf(const std::string& caminho) {
  // The size first: no firebird.conf comes near the limit, and a file that passes it is not one.
  const int64_t tamanho = plataforma::TamanhoDe(caminho);
  if (tamanho > static_cast<int64_t>(kMaximoArquivoConf))
    throw std::runtime_error(
        "O arquivo " + caminho + " tem " + std::to_string(tamanho) +
        " bytes; um firebird.conf tem alguns kB, e um arquivo de mais de 1 MiB não é lido "
        "nem alterado.");
  std::string bytes = plataforma::LerArquivoInteiro(caminho);
  if (bytes.size() > kMaximoArquivoConf)  // it grew while it was read
    throw std::runtime_error("O arquivo " + caminho +
                             " passou de 1 MiB enquanto era lido; não é lido nem alterado.");
  return DecodificarConf(bytes);
}

void GravarArquivoConf(const std::string& caminho, const TArquivoConf& arquivo) {
  plataforma::GravarArquivoAtomico(AlvoDaGravacao(caminho), CodificarConf(arquivo));
}

std::string PrefixoTemp(bool Cache) { return Cache ? std::string("Temp") + "Cache" : std::string("Temp"); }
std::string ChaveTempBlockSize() { return PrefixoTemp(false) + "BlockSize"; }
std::string ChaveTempCacheLimit() { return PrefixoTemp(true) + "Limit"; }

// Writes valor only on success, so the caller's number survives a failure. " +5 " reads as 5;
// "64M" fails because parsing stops before the end.
bool LerInteiro64(std::string_view texto, int64_t& valor) {
  const std::string t = nutil::Aparar(texto);
  if (t.empty()) return false;
  const char* ini = t.data();
  const char* fim = t.data() + t.size();
  if (*ini == '+') ++ini;  // from_chars takes "-" but not "+"
  // Looks again after the skipped "+", so that "+-5" and a lone sign are refused.
  if (ini == fim || *ini == '+' || (*ini == '-' && ini + 1 == fim)) return false;
  int64_t v = 0;
  auto [p, ec] = std::from_chars(ini, fim, v, 10);
  if (ec != std::errc() || p != fim) return false;
  valor = v;
  return true;
}

TValorConf LerValor(const nutil::TListaTextos& Linhas, const std::string& Chave, int64_t Padrao) {
  TValorConf r;
  r.Texto = Chave + " = ";
  const std::string chave = nutil::MaiusculasAscii(Chave);
  for (size_t i = 0; i < Linhas.size(); ++i) {
    const std::string linha = nutil::MaiusculasAscii(nutil::Aparar(Linhas[i]));
    if (!linha.starts_with(chave)) continue;
    // "Key = value", or the key and its value apart by blanks ("DefaultDbCachePages 2048"): the
    // line is the key's either way, and is replaced in place.
    const size_t igual = Linhas[i].find('=');
    std::string_view valor;
    if (igual != std::string::npos) {
      valor = std::string_view(Linhas[i]).substr(igual + 1);
    } else {
      const std::string aparada = nutil::Aparar(Linhas[i]);
      valor = std::string_view(Linhas[i]).substr(Linhas[i].find(aparada) + chave.size());
    }
    int64_t v;
    r.Valor = LerInteiro64(valor, v) ? v : -1;
    r.Texto += std::to_string(r.Valor);
    r.Linha = static_cast<int32_t>(i);
    return r;
  }
  r.Valor = Padrao;
  r.Texto += std::to_string(Padrao);
  r.Linha = -1;
  return r;
}

// Builds the whole line anew, so indentation and trailing text of the old one go. The -1 that
// LerValor gives for an absent key leads to the append.
void GravarValor(nutil::TListaTextos& Linhas, const std::string& Chave, int32_t Linha, int64_t Valor) {
  std::string linha = Chave + " = " + std::to_string(Valor);
  if (Linha >= 0 && static_cast<size_t>(Linha) < Linhas.size())
    Linhas[static_cast<size_t>(Linha)] = std::move(linha);
  else Linhas.push_back(std::move(linha));
}

std::string ListaCPUs(int64_t Mascara) {
  std::string r;
  if (Mascara <= 0) return r;
  // Bit 63 is the sign, already excluded above, so bits 0 to 62 are enough. Mask 5 has bits 0 and
  // 2 set and gives "CPU 1, CPU 3".
  for (int i = 0; i < 63; ++i) {
    if ((Mascara >> i) & 1) {
      if (!r.empty()) r += ", ";
      r += "CPU " + std::to_string(i + 1);
    }
  }
  return r;
}

std::string NomeCopiaBackup(const std::string& caminho, std::chrono::system_clock::time_point quando) {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(quando.time_since_epoch()).count();
  int64_t segundos = ms / 1000;
  int milis = static_cast<int>(ms % 1000);
  // Division truncates toward zero, so a time before 1970 leaves a negative remainder: -1 ms
  // becomes second -1 plus 999 ms.
  if (milis < 0) {
    milis += 1000;
    --segundos;
  }
  const std::tm tm = plataforma::HoraLocal(segundos).value_or(std::tm{});
  char carimbo[32];
  // Each part has a fixed width, 15 digits in all, so copies made within one century sort by time.
  // tm_year counts from 1900: 121 % 100 gives 21.
  std::snprintf(carimbo, sizeof carimbo, "%02d%02d%02d%02d%02d%02d%03d", tm.tm_year % 100, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, milis);
  return nutil::TrocarExtensao(caminho, std::string("bk") + carimbo + nutil::ExtrairExtensao(caminho));
}

}  // namespace tornafix
