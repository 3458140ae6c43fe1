/*
 * Moves a job between memory and its INI file. Field tables drive both directions, with each value
 * encoded or decoded by its kind, so a field added to a table is saved and loaded without further
 * code here. Paths go through Examinar before they are read or overwritten, which refuses whatever
 * is not a job file. A save checks the passwords first, changes the parsed INI in memory and
 * writes it at the end, so an error before that point leaves the file alone. Loading also converts
 * database lines kept under an older key.
 */
#include "backup/job/ArquivoJob.h"

#include <system_error>

#include "backup/job/Cripto.h"
#include "common/Caminhos.h"
#include "common/Texto.h"
#include "common/platform/plataforma.h"

namespace velbrak {

namespace {

constexpr const char* kQuebra = "{#13#10}";

template <class R, size_t N>
void GravarSecao(const R& r, const std::array<TCampo<R>, N>& tabela, std::string_view secao,
                 TIniMemoria& ini) {
  // Each field is written, empty ones included, so a cleared value replaces the old one in the
  // file.
  for (const auto& c : tabela) ini.Escrever(secao, c.Nome, CodificarValor(c.Tipo, ValorCampo(r, c)));
}

template <class R, size_t N>
void LerSecao(R& r, const std::array<TCampo<R>, N>& tabela, std::string_view secao, const TIniMemoria& ini) {
  // Without the section the record keeps the values it came with; the same holds below for a
  // single field whose key is absent.
  if (!ini.SecaoExiste(secao)) return;
  for (const auto& c : tabela)
    if (auto v = ini.Valor(secao, c.Nome)) DefinirCampo(r, c, DecodificarValor(c.Tipo, *v));
}

// Reads by position instead of by name, since a lookup by name cannot tell two sections of the
// same name apart.
template <class R, size_t N>
void LerSecao(R& r, const std::array<TCampo<R>, N>& tabela, size_t indice, const TIniMemoria& ini) {
  for (const auto& c : tabela)
    if (auto v = ini.Valor(indice, c.Nome)) DefinirCampo(r, c, DecodificarValor(c.Tipo, *v));
}

bool SoBrancos(std::string_view texto) {
  // Empty text counts as blank as well, so a file of zero bytes is reported as Vazio.
  return texto.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Text holds no control characters but tabs and line breaks (and the old end-of-file mark).
bool PareceBinario(std::string_view texto) {
  for (unsigned char c : texto)
    if (c < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != 0x1A) return true;
  return false;
}

// Looks at the path and, for a job file, parses it into ini.
TEstadoArquivoJob Examinar(const std::string& nome, TIniMemoria& ini) {
  using plataforma::TTipoEntrada;
  // Three outcomes are told apart: no answer at all is a system error, Falta is a normal state
  // that lets a new job be created, and anything found is checked further. UltimoErro is read
  // straight after the failed call, before another call can change it.
  const auto st = plataforma::EstadoEntrada(nome);
  if (st && st->tipo == TTipoEntrada::Falta) return TEstadoArquivoJob::Falta;
  if (!st)
    throw TErroArquivoJob("Não foi possível ler o arquivo de trabalho " + nome + ": " +
                          plataforma::TextoSistemaErro(plataforma::UltimoErro()));
  if (st->tipo == TTipoEntrada::Pasta) throw TErroArquivoJob("O arquivo de trabalho é uma pasta: " + nome);
  // Refused before any read, because opening or reading a FIFO or a device can block or never end.
  if (st->tipo != TTipoEntrada::Arquivo)
    throw TErroArquivoJob("O arquivo de trabalho não é um arquivo comum (FIFO, dispositivo ou soquete): " +
                          nome);
  // The size is checked before reading so that a huge file is not loaded into memory.
  const int64_t tamanho = st->tamanho;
  if (tamanho > static_cast<int64_t>(kTamanhoMaximoJob))
    throw TErroArquivoJob("O arquivo não é um arquivo de trabalho (" + std::to_string(tamanho) +
                          " bytes; um trabalho tem no máximo " + std::to_string(kTamanhoMaximoJob) +
                          " bytes): " + nome);
  std::string bytes;
  try {
    bytes = plataforma::LerArquivoInteiro(nome);
  } catch (const std::exception& e) {
    throw TErroArquivoJob("Não foi possível ler o arquivo de trabalho " + nome + ": " + e.what());
  }
  // Checked again on what was really read, since the file may have grown after its size was taken.
  if (bytes.size() > kTamanhoMaximoJob)
    throw TErroArquivoJob("O arquivo não é um arquivo de trabalho (maior que " +
                          std::to_string(kTamanhoMaximoJob) + " bytes): " + nome);
  const std::string texto = TIniMemoria::TextoDeBytes(bytes);
  // Returns with ini untouched, as Falta does. Callers pass an empty one and so go on as if with a
  // new file.
  if (SoBrancos(texto)) return TEstadoArquivoJob::Vazio;
  if (PareceBinario(texto))
    throw TErroArquivoJob("O arquivo não é um arquivo de trabalho (dados binários): " + nome);
  ini = TIniMemoria::DeBytes(bytes);
  if (!ini.SecaoExiste(kSecaoJob))
    throw TErroArquivoJob("O arquivo não é um arquivo de trabalho (falta a seção [" + std::string(kSecaoJob) +
                          "]): " + nome);
  return TEstadoArquivoJob::Job;
}

// Every password of the job fits the file's code page, or the save is refused.
void ConferirSenhas(const TJob& job) {
  // Runs before anything is written, so a password that would not survive the conversion stops the
  // whole save. The message names the field, and for an entry also its section, so the user can
  // find it.
  for (const auto& c : kCamposJob)
    if (c.Tipo == TTipoCampo::Senha && !CabeEmWin1252(ValorCampo(job, c)))
      throw TErroArquivoJob(TextoSenhaForaDoWin1252(c.Nome));
  for (size_t i = 0; i < job.Bases.size(); ++i)
    if (!CabeEmWin1252(job.Bases[i].Senha()))
      throw TErroArquivoJob(TextoSenhaForaDoWin1252(kPrefixoBase + std::to_string(i) + " EditSenha"));
}

bool ComecaComSemCaixa(std::string_view s, std::string_view prefixo) {
  return s.size() >= prefixo.size() && nutil::IguaisSemCaixa(s.substr(0, prefixo.size()), prefixo);
}

// The blank-separated word after the first occurrence of opcao (letter case ignored) in r;
// nullopt when r does not hold opcao.
std::optional<std::string> PalavraApos(const std::string& r, const std::string& opcao) {
  // The copy in capitals serves only the search; ASCII capitals keep the length, so position p
  // also fits r and the word is returned in its own letter case.
  std::string maiusculas = nutil::MaiusculasAscii(r);
  size_t p = maiusculas.find(nutil::MaiusculasAscii(opcao));
  if (p == std::string::npos) return std::nullopt;
  std::vector<std::string> palavras;
  size_t i = p;
  // Collects two words from the match on: the rest of the option's own word, then its value. In
  // "-user ANA -pas x" the option "-pas" gives "-pas" and "x". Searching for "-pas" also accepts a
  // longer spelling such as "-password x".
  while (i < r.size() && palavras.size() < 2) {
    while (i < r.size() && r[i] == ' ') ++i;
    size_t f = r.find(' ', i);
    if (f == std::string::npos) f = r.size();
    if (f > i) palavras.push_back(r.substr(i, f - i));
    i = f;
  }
  // An option with nothing after it gives an empty string, which differs from nullopt: the caller
  // then sets the field to empty instead of keeping its default.
  return palavras.size() >= 2 ? palavras[1] : std::string();
}

}  // namespace

std::string NomeArquivoOuPadrao(const std::string& arquivo) {
  if (!arquivo.empty()) return arquivo;
  return nutil::TrocarExtensao(plataforma::CaminhoPrograma(), ".ini");
}

TEstadoArquivoJob ConferirArquivoJob(const std::string& arquivo) {
  // The parsed content is thrown away; only the state, or the exception, matters here.
  TIniMemoria ini;
  return Examinar(NomeArquivoOuPadrao(arquivo), ini);
}

void ExigirArquivoJob(const std::string& arquivo) {
  const std::string nome = NomeArquivoOuPadrao(arquivo);
  switch (ConferirArquivoJob(nome)) {
    case TEstadoArquivoJob::Falta:
      throw TErroArquivoJob("O arquivo de trabalho não existe: " + nome);
    case TEstadoArquivoJob::Vazio:
      throw TErroArquivoJob("O arquivo de trabalho está vazio: " + nome);
    case TEstadoArquivoJob::Job:
      break;
  }
}

std::string CodificarValor(TTipoCampo tipo, const std::string& valor) {
  switch (tipo) {
    case TTipoCampo::Texto: {
      std::string r;
      for (size_t i = 0; i < valor.size(); ++i) {
        if (valor[i] == '\r' || valor[i] == '\n') {
          // Skips the LF of a CR LF pair so that the pair gives one mark: "a\r\nb" becomes
          // "a{#13#10}b". A lone CR or LF gives one mark too, and is read back as CR LF.
          if (valor[i] == '\r' && i + 1 < valor.size() && valor[i + 1] == '\n') ++i;
          r += kQuebra;
        } else {
          r += valor[i];
        }
      }
      return r;
    }
    case TTipoCampo::Flag:
      // Normalises the flag: empty and "0" are stored as "0", any other text as "1".
      return valor == "0" || valor.empty() ? "0" : "1";
    case TTipoCampo::Inteiro:
      return valor;
    case TTipoCampo::Senha:
      return SenhaParaArmazenar(valor);
  }
  return valor;
}

std::string DecodificarValor(TTipoCampo tipo, const std::string& armazenado) {
  switch (tipo) {
    case TTipoCampo::Texto:
      return nutil::SubstituirTodos(armazenado, kQuebra, "\r\n");
    case TTipoCampo::Senha:
      return SenhaDeArmazenada(armazenado);
    case TTipoCampo::Flag:
    case TTipoCampo::Inteiro:
      return armazenado;
  }
  return armazenado;
}

void GravarControles(const TJob& job, TIniMemoria& ini) { GravarSecao(job, kCamposJob, kSecaoJob, ini); }

void GravarControles(const TEntradaBase& base, std::string_view secao, TIniMemoria& ini) {
  GravarSecao(base, kCamposBase, secao, ini);
}

void LerControles(TJob& job, const TIniMemoria& ini) { LerSecao(job, kCamposJob, kSecaoJob, ini); }

void LerControles(TEntradaBase& base, std::string_view secao, const TIniMemoria& ini) {
  LerSecao(base, kCamposBase, secao, ini);
}

void LerControles(TEntradaBase& base, size_t indiceSecao, const TIniMemoria& ini) {
  LerSecao(base, kCamposBase, indiceSecao, ini);
}

void GravarControles(const TJob& job, const std::string& arquivo) {
  std::string nome = NomeArquivoOuPadrao(arquivo);
  ConferirSenhas(job);
  TIniMemoria ini;
  // Loads what the file already holds, so its other sections and keys are written back along with
  // the new values.
  Examinar(nome, ini);
  GravarControles(job, ini);
  ini.Gravar(nome, GuardaSegredo(job));
}

void LerControles(TJob& job, const std::string& arquivo) {
  TIniMemoria ini;
  Examinar(NomeArquivoOuPadrao(arquivo), ini);
  LerControles(job, ini);
}

bool GuardaSegredo(const TJob& job) {
  for (const auto& c : kCamposJob)
    if (c.Tipo == TTipoCampo::Senha && !ValorCampo(job, c).empty()) return true;
  for (const auto& b : job.Bases)
    if (!b.Senha().empty()) return true;
  return false;
}

void SalvarArquivo(TJob& job, const std::string& arquivo) {
  const std::string nome = NomeArquivoOuPadrao(arquivo);
  ConferirSenhas(job);
  // A path that holds anything but a job file (a database, a folder) is never overwritten.
  TIniMemoria ini;
  Examinar(nome, ini);
  GravarControles(job, ini);
  // Old entry sections go first. If a job shrinks from three entries to one, the leftover fb_1 and
  // fb_2 would otherwise come back as entries at the next load.
  for (const auto& s : ini.Secoes())
    if (ComecaComSemCaixa(s, kPrefixoBase)) ini.ApagarSecao(s);
  for (size_t i = 0; i < job.Bases.size(); ++i) {
    TEntradaBase& base = job.Bases[i];
    base.MostrarSenha();
    // Masks the entry again when the loop body is left, also when writing it throws, so no entry
    // stays unmasked after a failed save.
    struct TRemascarar {
      TEntradaBase& b;
      ~TRemascarar() { b.OcultarSenha(); }
    } remascarar{base};
    GravarControles(base, kPrefixoBase + std::to_string(i), ini);
  }
  // The entries now live in their own sections. If the old key stayed, the next load would convert
  // its lines again and add them as duplicates.
  ini.ApagarChave(kSecaoJob, kChaveMemoFirebird);
  ini.Gravar(nome, GuardaSegredo(job));
}

TEntradaBase LerLinhaAntiga(const std::string& linha) {
  TEntradaBase b;
  // Everything up to the first blank is server, port and path; the options follow it.
  // "srv/3050:C:\dados.fdb -user U" splits into "srv", "3050", "C:\dados.fdb" and the options.
  size_t branco = linha.find(' ');
  std::string t = linha.substr(0, branco);
  // A text that begins with "/" is a local path of this system, not a server name.
  size_t barra = (!t.empty() && t[0] == '/') ? std::string::npos : t.find('/');
  if (barra != std::string::npos) {
    b.Definir("EditServidor", t.substr(0, barra));
    t = t.substr(barra + 1);
  } else {
    // Set to empty explicitly, since the line names no server and the entry's default must not
    // show through. The port is treated the same way below.
    b.Definir("EditServidor", "");
  }
  size_t doisPontos = t.find(':');
  if (doisPontos != std::string::npos && doisPontos >= 2) {  // not a drive letter such as C:
    b.Definir("EditPorta", t.substr(0, doisPontos));
    t = t.substr(doisPontos + 1);
  } else {
    b.Definir("EditPorta", "");
  }
  b.Definir("EditBase", t);
  std::string r = branco == std::string::npos ? std::string() : linha.substr(branco + 1);
  if (auto u = PalavraApos(r, "-user")) b.Definir("EditUser", *u);
  if (auto s = PalavraApos(r, "-pas")) b.Definir("EditSenha", *s);
  return b;
}

bool CarregarArquivo(TJob& job, const std::string& arquivo) {
  TIniMemoria ini;
  Examinar(NomeArquivoOuPadrao(arquivo), ini);
  LerControles(job, ini);
  // Examinar throws for a text without this section, so only a missing or blank file gets here.
  // The default entry is added to the list the job already has.
  if (!ini.SecaoExiste(kSecaoJob)) {
    job.Bases.emplace_back();
    return false;
  }
  const std::string antigas = ini.LerTexto(kSecaoJob, kChaveMemoFirebird);
  bool primeira = true;
  // Clears the job's old entries only when the first entry from the file turns up, so a file
  // without entries leaves the list as it was. The reference is good only until the next call,
  // which may move the vector's elements.
  auto nova = [&]() -> TEntradaBase& {
    if (primeira) job.Bases.clear();
    primeira = false;
    return job.Bases.emplace_back();
  };
  // Goes by index so that sections with equal names each become an entry.
  for (size_t i = 0; i < ini.QuantidadeSecoes(); ++i) {
    if (!ComecaComSemCaixa(ini.NomeSecao(i), kPrefixoBase)) continue;
    TEntradaBase& b = nova();
    LerControles(b, i, ini);
    b.OcultarSenha();
  }
  bool convertido = false;
  // Line breaks in the old list are stored as marks, so they are restored before the text is split
  // into lines. These entries come after those from the sections.
  for (const auto& l : DividirLinhas(nutil::SubstituirTodos(antigas, kQuebra, "\r\n"))) {
    TEntradaBase& b = nova();
    b = LerLinhaAntiga(l);
    b.OcultarSenha();
    convertido = true;
  }
  return convertido;
}

}  // namespace velbrak
