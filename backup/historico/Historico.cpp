/*
 * Keeps a job's history as a file of JSON lines, one for a run's start or for its finished record,
 * and reads the newest ones back. Writing goes through LinhaJson or LinhaJsonInicio to
 * AcrescentarTexto, which prepares the folder and refuses anything but a regular file. Reading
 * goes from UltimasLinhas, backwards by blocks, through LerLinha to LerLinhaJson. The keys written
 * and the keys read must stay in step. The file's name comes from a hash of the job's path, so a
 * change to the hash or the path rules loses sight of existing histories.
 */
#include "backup/historico/Historico.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "common/Caminhos.h"
#include "common/platform/plataforma.h"

namespace velbrak::historico {

using nlohmann::json;

int SaidaDe(TResultado r) {
  switch (r) {
    case TResultado::Sucesso:
      return 0;
    case TResultado::ComFalhas:
      return 2;
    case TResultado::Parada:
      return 1;
  }
  return 1;
}

// These names go into the file, and ResultadoDoNome reads them back by comparing with them: a
// changed name makes older records unreadable.
const char* NomeResultado(TResultado r) {
  switch (r) {
    case TResultado::Sucesso:
      return "sucesso";
    case TResultado::ComFalhas:
      return "com_falhas";
    case TResultado::Parada:
      return "parada";
  }
  return "parada";
}

const char* TextoResultado(TResultado r) {
  return r == TResultado::ComFalhas ? "com falhas" : NomeResultado(r);
}

// Sizes of -1 (not known) are left out, so they do not lower the sum: 100, -1 and 50 give 150.
int64_t TRegistro::TamanhoTotal() const {
  int64_t t = 0;
  for (const auto& a : Arquivos)
    if (a.Tamanho > 0) t += a.Tamanho;
  return t;
}

// ---- times ---------------------------------------------------------------------------------

std::string TextoUtc(int64_t segundos) {
  using namespace std::chrono;
  const sys_seconds t{seconds{segundos}};
  // floor goes to the earlier day, so a time before 1970 keeps a positive hour: -1 gives
  // 1969-12-31T23:59:59Z.
  const sys_days dia = floor<days>(t);
  const year_month_day d{dia};
  const hh_mm_ss<seconds> h{t - dia};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(d.year()),
                static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()),
                static_cast<int>(h.hours().count()), static_cast<int>(h.minutes().count()),
                static_cast<int>(h.seconds().count()));
  return buf;
}

std::optional<int64_t> LerTextoUtc(const std::string& texto) {
  using namespace std::chrono;
  int a, m, d, hh, mm, ss;
  char z = 0, sobra = 0;
  // Seven conversions mean the six numbers and the "Z"; an eighth would be a character left over.
  // The length of 20 is that of "2024-05-01T12:30:00Z".
  if (texto.size() != 20 ||
      // The widths bound every field, so no number can overflow.
      // NOLINTNEXTLINE(cert-err34-c)
      std::sscanf(texto.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%c", &a, &m, &d, &hh, &mm, &ss, &z, &sobra) != 7 ||
      z != 'Z')
    return std::nullopt;
  const year_month_day data{year{a}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
  // Second 60, a leap second, is accepted and counts as the first second of the next minute;
  // data.ok() turns away days such as 30 February.
  if (!data.ok() || hh < 0 || hh > 23 || mm < 0 || mm > 59 || ss < 0 || ss > 60) return std::nullopt;
  return (sys_days{data}.time_since_epoch() + hours{hh} + minutes{mm} + seconds{ss}) / seconds{1};
}

int64_t AgoraUtc() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// ---- JSON ----------------------------------------------------------------------------------

namespace {

std::optional<TResultado> ResultadoDoNome(const std::string& s) {
  for (TResultado r : {TResultado::Sucesso, TResultado::ComFalhas, TResultado::Parada})
    if (s == NomeResultado(r)) return r;
  return std::nullopt;
}

// A key that is absent or null gives padrao, so records without it stay readable. A value of the
// wrong type throws json::exception, which the callers turn into an unreadable line.
template <class T>
T Ou(const json& j, const char* chave, T padrao) {
  auto it = j.find(chave);
  if (it == j.end() || it->is_null()) return padrao;
  return it->get<T>();
}

// Where a text may be cut: not inside a UTF-8 character.
size_t InicioDeCaractere(const std::string& t, size_t i) {
  while (i > 0 && i < t.size() && (static_cast<unsigned char>(t[i]) & 0xC0) == 0x80) --i;
  return i;
}

}  // namespace

// Keeps the start and the end of a text over maximo bytes, with a note of its full size between
// them. A maximo too small for the note leaves the note alone, which may then be longer than
// maximo.
std::string Cortado(const std::string& texto, size_t maximo) {
  if (texto.size() <= maximo) return texto;
  const std::string meio = "\r\n[... " + std::to_string(texto.size()) + " bytes; o meio foi omitido ...]\r\n";
  // The 16 spare bytes cover what the cuts may add: one for the line break kept in the head, and
  // up to three where the tail moves back to the start of a UTF-8 character.
  const size_t resto = maximo > meio.size() + 16 ? maximo - meio.size() - 16 : 0;
  // The first lines up to half the room, the last ones in the other half, cut at line ends
  // where there are any.
  size_t cabeca = InicioDeCaractere(texto, resto / 2);
  // A line end in the first quarter of the head is not used, as cutting there would drop too much:
  // with cabeca at 1000, a break at 250 or before leaves the cut at 1000.
  if (const size_t q = texto.rfind('\n', cabeca); q != std::string::npos && q > cabeca / 4) cabeca = q + 1;
  size_t cauda = InicioDeCaractere(texto, texto.size() - (resto - resto / 2));
  if (const size_t q = texto.find('\n', cauda);
      q != std::string::npos && q + 1 < texto.size() && texto.size() - q - 1 > (resto - resto / 2) / 4)
    cauda = q + 1;
  return texto.substr(0, cabeca) + meio + texto.substr(cauda);
}

std::string LinhaJsonInicio(const TInicio& i) {
  json j;
  j["versao"] = 1;
  // This key sets a start line apart: LerLinhaJson refuses an object that has it.
  j["tipo"] = "inicio";
  j["inicio"] = TextoUtc(i.Inicio);
  j["pid"] = i.Pid;
  j["trabalho"] = i.Trabalho;
  // dump escapes line breaks inside texts, so the "\n" added here is the only one and the reader
  // can split the file at line breaks.
  return j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string LinhaJson(const TRegistro& r) {
  json j;
  j["versao"] = 1;
  j["inicio"] = TextoUtc(r.Inicio);
  j["fim"] = TextoUtc(r.Fim);
  j["resultado"] = NomeResultado(r.Resultado);
  j["saida"] = r.Saida;
  if (r.Pid != 0) j["pid"] = r.Pid;
  j["automatico"] = r.Automatico;
  j["trabalho"] = r.Trabalho;
  j["resumo"] = Cortado(r.Resumo);
  if (!r.Erro.empty()) j["erro"] = Cortado(r.Erro);
  j["entradas"] = json::array();
  for (const auto& e : r.Entradas) {
    json x{{"base", e.Base}, {"ok", e.Ok}};
    // The tool's output that made the entry fail is kept once, in its failure record.
    size_t k = 0;
    while (k < r.Falhas.size() && r.Falhas[k].Mensagem != e.Mensagem) ++k;
    // k == Falhas.size() means that no failure has this text. Otherwise the entry stores the
    // index, so the failures must be written in the same order: the third one gives "falha": 2.
    if (!e.Mensagem.empty() && k < r.Falhas.size()) x["falha"] = k;
    else if (!e.Mensagem.empty()) x["mensagem"] = Cortado(e.Mensagem);
    j["entradas"].push_back(x);
  }
  j["arquivos"] = json::array();
  for (const auto& a : r.Arquivos) {
    json x{{"nome", a.Nome}, {"tamanho", a.Tamanho}, {"destinos", a.Destinos}};
    if (!a.NomePlanejado.empty()) x["nome_planejado"] = a.NomePlanejado;
    j["arquivos"].push_back(x);
  }
  if (!r.Lugares.empty()) {
    j["lugares"] = json::array();
    for (const auto& l : r.Lugares)
      j["lugares"].push_back({{"passo", std::string(TextoPasso(l.Passo))}, {"lugar", l.Lugar}});
  }
  j["falhas"] = json::array();
  for (const auto& f : r.Falhas)
    j["falhas"].push_back(
        {{"passo", std::string(TextoPasso(f.Passo))}, {"item", f.Item}, {"mensagem", Cortado(f.Mensagem)}});
  if (!r.TestesRestauro.empty()) {
    j["testes_restauro"] = json::array();
    for (const auto& t : r.TestesRestauro) {
      json x{{"base", t.Base},
             {"ok", t.Ok},
             {"tabelas", t.Tabelas},
             {"registros", t.Registros},
             {"mensagem", Cortado(t.Mensagem)}};
      if (!t.Feito) x["feito"] = false;
      j["testes_restauro"].push_back(x);
    }
  }
  if (!r.Apagados.empty()) j["apagados"] = r.Apagados;
  if (!r.Observacoes.empty()) {
    j["observacoes"] = json::array();
    for (const auto& o : r.Observacoes) j["observacoes"].push_back(Cortado(o));
  }
  // Text that is no valid UTF-8 (a file name of another encoding) is kept with U+FFFD in place
  // of the bad bytes, so one odd name never costs the whole record.
  return j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

// Gives a record only when inicio, fim, resultado and saida are present and readable. An entry
// must also have its base and ok, and a file its nome; the other keys fall back to defaults. One
// value of the wrong type loses the whole line.
std::optional<TRegistro> LerLinhaJson(const std::string& linha) {
  try {
    const json j = json::parse(linha);
    if (!j.is_object() || j.contains("tipo")) return std::nullopt;
    TRegistro r;
    auto inicio = LerTextoUtc(j.at("inicio").get<std::string>());
    auto fim = LerTextoUtc(j.at("fim").get<std::string>());
    auto resultado = ResultadoDoNome(j.at("resultado").get<std::string>());
    if (!inicio || !fim || !resultado) return std::nullopt;
    r.Inicio = *inicio;
    r.Fim = *fim;
    r.Resultado = *resultado;
    r.Saida = j.at("saida").get<int>();
    r.Pid = Ou(j, "pid", 0);
    r.Automatico = Ou(j, "automatico", false);
    r.Trabalho = Ou<std::string>(j, "trabalho", "");
    r.Resumo = Ou<std::string>(j, "resumo", "");
    r.Erro = Ou<std::string>(j, "erro", "");
    // The failures are read before the entries, which point into them by index.
    for (const auto& f : Ou(j, "falhas", json::array()))
      r.Falhas.push_back({PassoDoTexto(Ou<std::string>(f, "passo", "")), Ou<std::string>(f, "item", ""),
                          Ou<std::string>(f, "mensagem", "")});
    for (const auto& e : Ou(j, "entradas", json::array())) {
      std::string mensagem = Ou<std::string>(e, "mensagem", "");
      // Without an index, or with one past the end, the entry keeps its own "mensagem".
      if (const size_t k = Ou<size_t>(e, "falha", r.Falhas.size()); k < r.Falhas.size())
        mensagem = r.Falhas[k].Mensagem;
      r.Entradas.push_back({e.at("base").get<std::string>(), e.at("ok").get<bool>(), mensagem});
    }
    for (const auto& a : Ou(j, "arquivos", json::array()))
      r.Arquivos.push_back({a.at("nome").get<std::string>(), Ou<int64_t>(a, "tamanho", -1),
                            Ou(a, "destinos", std::vector<std::string>{}),
                            Ou<std::string>(a, "nome_planejado", "")});
    for (const auto& l : Ou(j, "lugares", json::array()))
      r.Lugares.push_back({PassoDoTexto(Ou<std::string>(l, "passo", "")), Ou<std::string>(l, "lugar", "")});
    for (const auto& t : Ou(j, "testes_restauro", json::array()))
      r.TestesRestauro.push_back({Ou<std::string>(t, "base", ""), Ou(t, "ok", false),
                                  Ou<int64_t>(t, "tabelas", 0), Ou<int64_t>(t, "registros", 0),
                                  Ou<std::string>(t, "mensagem", ""), Ou(t, "feito", true)});
    r.Apagados = Ou(j, "apagados", std::vector<std::string>{});
    r.Observacoes = Ou(j, "observacoes", std::vector<std::string>{});
    return r;
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

// Tries the line as a record, then as a start. What is neither keeps the Tipo that l began with,
// and at most its first 80 bytes as Texto, so a damaged line is reported and not thrown.
TLinhaLida LerLinha(const std::string& linha) {
  TLinhaLida l;
  if (auto r = LerLinhaJson(linha)) {
    l.Tipo = TLinhaLida::TTipo::Registro;
    l.Registro = std::move(*r);
    return l;
  }
  try {
    const json j = json::parse(linha);
    if (j.is_object() && Ou<std::string>(j, "tipo", "") == "inicio") {
      if (auto inicio = LerTextoUtc(j.at("inicio").get<std::string>())) {
        l.Tipo = TLinhaLida::TTipo::Inicio;
        l.Inicio = {*inicio, Ou(j, "pid", 0), Ou<std::string>(j, "trabalho", "")};
        return l;
      }
    }
  } catch (const json::exception&) {
  }
  l.Texto = linha.substr(0, InicioDeCaractere(linha, std::min<size_t>(linha.size(), 80)));
  return l;
}

// ---- files ---------------------------------------------------------------------------------

std::string PastaHistorico() { return nutil::PastaXdg("XDG_STATE_HOME", ".local/state") + "/velbrak"; }

// The result is hashed into the history's name, so a relative path must first be tied to the
// current folder: from /srv, "a.job" becomes "/srv/a.job".
std::string CaminhoAbsoluto(const std::string& arquivoJob) {
  std::string p = arquivoJob;
  if (p.empty() || p[0] != '/') {
    std::string atual = plataforma::PastaAtual();
    if (!atual.empty() && atual.back() != '/') atual += '/';
    p = atual + p;
  }
  return plataforma::CaminhoNormalizado(p);
}

// The hash covers the whole path, so jobs of one name in two folders have separate histories.
// "/srv/diário.job" in UTF-8 gives "di__rio.job-", 16 hexadecimal digits and ".jsonl": each of the
// two bytes of "á" becomes "_".
std::string NomeArquivoHistorico(const std::string& caminhoAbsolutoJob) {
  // FNV-1a, 64 bits: a short, stable name for the path, not a secret.
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : caminhoAbsolutoJob) {
    h ^= c;
    h *= 1099511628211ull;
  }
  std::string base = caminhoAbsolutoJob.substr(caminhoAbsolutoJob.find_last_of('/') + 1);
  std::string nome;
  for (unsigned char c : base) {
    if (nome.size() >= 48) break;
    const bool seguro = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        c == '.' || c == '-' || c == '_';
    nome += seguro ? static_cast<char>(c) : '_';
  }
  // A name that would be hidden or mean a folder level ("..") starts with "_".
  if (nome.empty() || nome[0] == '.') nome.insert(nome.begin(), '_');
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return nome + "-" + hex + ".jsonl";
}

std::string CaminhoHistorico(const std::string& arquivoJob) {
  return PastaHistorico() + "/" + NomeArquivoHistorico(CaminhoAbsoluto(arquivoJob));
}

namespace {

std::string SemExtensao(const std::string& arquivoHistorico) {
  const std::string ext = ".jsonl";
  if (arquivoHistorico.size() > ext.size() &&
      arquivoHistorico.compare(arquivoHistorico.size() - ext.size(), ext.size(), ext) == 0)
    return arquivoHistorico.substr(0, arquivoHistorico.size() - ext.size());
  return arquivoHistorico;
}

// What stands under the history's name, when it is not a regular file: "uma pasta", ...
std::string NaoEhArquivo(const std::string& arquivoHistorico) {
  const auto e = plataforma::EstadoEntrada(arquivoHistorico, true);
  if (!e || e->tipo == plataforma::TTipoEntrada::Falta || e->tipo == plataforma::TTipoEntrada::Arquivo)
    return {};
  return e->tipo == plataforma::TTipoEntrada::Pasta ? "uma pasta" : "um FIFO, dispositivo ou socket";
}

void AcrescentarTexto(const std::string& arquivoHistorico, const std::string& linha) {
  PrepararPasta(arquivoHistorico);
  // Asked before the append, since opening a FIFO for writing can block until someone reads it.
  if (const std::string outro = NaoEhArquivo(arquivoHistorico); !outro.empty())
    throw std::runtime_error(arquivoHistorico + ": não é um arquivo comum (é " + outro + ")");
  if (!plataforma::AcrescentarLinha(arquivoHistorico, linha))
    throw std::runtime_error(arquivoHistorico + ": " +
                             plataforma::TextoSistemaErro(plataforma::UltimoErro()));
}

}  // namespace

std::string CaminhoEmCurso(const std::string& arquivoHistorico) {
  return SemExtensao(arquivoHistorico) + ".em-curso";
}

std::string CaminhoNaoGravado(const std::string& arquivoHistorico) {
  return SemExtensao(arquivoHistorico) + ".nao-gravado";
}

void PrepararPasta(const std::string& arquivoHistorico) {
  const size_t barra = arquivoHistorico.find_last_of('/');
  // "a.jsonl" has no folder to prepare, "/a.jsonl" has the root and "/v/a.jsonl" has "/v"; cutting
  // at 0 would give the root as an empty text.
  const std::string pasta = barra == std::string::npos ? std::string()
                            : barra == 0               ? std::string("/")
                                                       : arquivoHistorico.substr(0, barra);
  // An existing folder returns here and keeps its permissions; only one created below is limited
  // to its owner.
  if (pasta.empty() || plataforma::PastaExiste(pasta)) return;
  if (!plataforma::CriarCaminho(pasta))
    throw std::runtime_error(pasta + ": " + plataforma::TextoSistemaErro(plataforma::UltimoErro()));
  plataforma::DefinirSomenteDono(pasta);
}

void Acrescentar(const std::string& arquivoHistorico, const TRegistro& r) {
  AcrescentarTexto(arquivoHistorico, LinhaJson(r));
}

void AcrescentarInicio(const std::string& arquivoHistorico, const TInicio& i) {
  AcrescentarTexto(arquivoHistorico, LinhaJsonInicio(i));
}

// Returns the lines oldest first and stops at the record that makes up the number asked. Start and
// damaged lines come along uncounted, so the result may be longer than registros. The start line
// of the oldest record stands before it in the file and is then not among them.
std::vector<TLinhaLida> UltimasLinhas(const std::string& arquivoHistorico, size_t registros) {
  const auto estado = plataforma::EstadoEntrada(arquivoHistorico, true);
  if (!estado)
    throw std::runtime_error(arquivoHistorico + ": " +
                             plataforma::TextoSistemaErro(plataforma::UltimoErro()));
  if (estado->tipo == plataforma::TTipoEntrada::Falta) return {};
  if (const std::string outro = NaoEhArquivo(arquivoHistorico); !outro.empty())
    throw std::runtime_error(arquivoHistorico + ": não é um arquivo comum (é " + outro + ")");
  // Read backwards a block at a time: a long history costs what its last lines cost.
  constexpr size_t kBloco = size_t{64} * 1024;
  // A line longer than this (an old record with a tool's whole output) is not read whole.
  constexpr size_t kMaximoLinha = size_t{256} << 20;
  std::vector<TLinhaLida> r;  // newest first
  size_t achados = 0;
  int64_t pos = estado->tamanho;
  const int64_t fimDoArquivo = pos;
  std::string resto;  // the bytes from pos to the first line break after it
  auto tratar = [&](const std::string& linha, int64_t inicio) {
    if (linha.empty() || linha == "\r") return;
    TLinhaLida l = LerLinha(linha);
    l.Posicao = inicio;
    // A damaged line that reaches the end of the file has no line break after it, as when a write
    // was cut short.
    l.SemQuebra = l.Tipo == TLinhaLida::TTipo::Danificada &&
                  inicio + static_cast<int64_t>(linha.size()) == fimDoArquivo;
    if (l.Tipo == TLinhaLida::TTipo::Registro) ++achados;
    r.push_back(std::move(l));
  };
  try {
    while (pos > 0 && achados < registros) {
      const size_t n = static_cast<size_t>(std::min<int64_t>(pos, kBloco));
      pos -= static_cast<int64_t>(n);
      // resto is the end of a line whose beginning lies in this earlier block; joined here, the
      // line is whole again.
      std::string bloco = plataforma::LerTrecho(arquivoHistorico, pos, n) + resto;
      size_t fim = bloco.size();
      while (fim > 0 && achados < registros) {
        // The text between this break and fim is one line, at pos + q + 1 in the file. The break
        // that ends the file gives an empty line, which tratar skips.
        const size_t q = bloco.rfind('\n', fim - 1);
        if (q == std::string::npos) break;
        tratar(bloco.substr(q + 1, fim - q - 1), pos + static_cast<int64_t>(q) + 1);
        fim = q;
      }
      // What stands before the first break may begin in an earlier block, so it waits for the next
      // read.
      resto = bloco.substr(0, fim);
      // Ends the search, so older lines are not reached. Clearing resto keeps the call after the
      // loop from parsing the part already read.
      if (resto.size() > kMaximoLinha) {
        TLinhaLida l;
        l.Texto = resto.substr(0, 80);
        l.Posicao = pos;
        r.push_back(std::move(l));
        resto.clear();
        break;
      }
    }
    // The file's first line has no break before it, so the loop leaves it in resto.
    if (pos == 0 && achados < registros) tratar(resto, 0);
  } catch (const std::exception& e) {
    throw std::runtime_error(e.what());
  }
  std::reverse(r.begin(), r.end());
  return r;
}

// n counts records alone, so start and damaged lines do not take the place of one.
std::vector<TRegistro> UltimosRegistros(const std::string& arquivoHistorico, size_t n) {
  std::vector<TRegistro> r;
  for (auto& l : UltimasLinhas(arquivoHistorico, n))
    if (l.Tipo == TLinhaLida::TTipo::Registro) r.push_back(std::move(l.Registro));
  return r;
}

}  // namespace velbrak::historico
