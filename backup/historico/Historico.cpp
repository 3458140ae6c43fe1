#include "backup/historico/Historico.h"

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>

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
  if (texto.size() != 20 ||
      // The widths bound every field, so no number can overflow.
      // NOLINTNEXTLINE(cert-err34-c)
      std::sscanf(texto.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%c", &a, &m, &d, &hh, &mm, &ss, &z, &sobra) != 7 ||
      z != 'Z')
    return std::nullopt;
  const year_month_day data{year{a}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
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

template <class T>
T Ou(const json& j, const char* chave, T padrao) {
  auto it = j.find(chave);
  if (it == j.end() || it->is_null()) return padrao;
  return it->get<T>();
}

}  // namespace

std::string LinhaJson(const TRegistro& r) {
  json j;
  j["versao"] = 1;
  j["inicio"] = TextoUtc(r.Inicio);
  j["fim"] = TextoUtc(r.Fim);
  j["resultado"] = NomeResultado(r.Resultado);
  j["saida"] = r.Saida;
  j["automatico"] = r.Automatico;
  j["trabalho"] = r.Trabalho;
  j["resumo"] = r.Resumo;
  if (!r.Erro.empty()) j["erro"] = r.Erro;
  j["entradas"] = json::array();
  for (const auto& e : r.Entradas) {
    json x{{"base", e.Base}, {"ok", e.Ok}};
    if (!e.Mensagem.empty()) x["mensagem"] = e.Mensagem;
    j["entradas"].push_back(x);
  }
  j["arquivos"] = json::array();
  for (const auto& a : r.Arquivos) {
    json x{{"nome", a.Nome}, {"tamanho", a.Tamanho}, {"destinos", a.Destinos}};
    if (!a.NomePlanejado.empty()) x["nome_planejado"] = a.NomePlanejado;
    j["arquivos"].push_back(x);
  }
  j["falhas"] = json::array();
  for (const auto& f : r.Falhas)
    j["falhas"].push_back({{"passo", f.Passo}, {"item", f.Item}, {"mensagem", f.Mensagem}});
  if (!r.TestesRestauro.empty()) {
    j["testes_restauro"] = json::array();
    for (const auto& t : r.TestesRestauro) {
      json x{{"base", t.Base},
             {"ok", t.Ok},
             {"tabelas", t.Tabelas},
             {"registros", t.Registros},
             {"mensagem", t.Mensagem}};
      if (!t.Feito) x["feito"] = false;
      j["testes_restauro"].push_back(x);
    }
  }
  if (!r.Apagados.empty()) j["apagados"] = r.Apagados;
  if (!r.Observacoes.empty()) j["observacoes"] = r.Observacoes;
  // Text that is no valid UTF-8 (a file name of another encoding) is kept with U+FFFD in place
  // of the bad bytes, so one odd name never costs the whole record.
  return j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

std::optional<TRegistro> LerLinhaJson(const std::string& linha) {
  try {
    const json j = json::parse(linha);
    if (!j.is_object()) return std::nullopt;
    TRegistro r;
    auto inicio = LerTextoUtc(j.at("inicio").get<std::string>());
    auto fim = LerTextoUtc(j.at("fim").get<std::string>());
    auto resultado = ResultadoDoNome(j.at("resultado").get<std::string>());
    if (!inicio || !fim || !resultado) return std::nullopt;
    r.Inicio = *inicio;
    r.Fim = *fim;
    r.Resultado = *resultado;
    r.Saida = j.at("saida").get<int>();
    r.Automatico = Ou(j, "automatico", false);
    r.Trabalho = Ou<std::string>(j, "trabalho", "");
    r.Resumo = Ou<std::string>(j, "resumo", "");
    r.Erro = Ou<std::string>(j, "erro", "");
    for (const auto& e : Ou(j, "entradas", json::array()))
      r.Entradas.push_back(
          {e.at("base").get<std::string>(), e.at("ok").get<bool>(), Ou<std::string>(e, "mensagem", "")});
    for (const auto& a : Ou(j, "arquivos", json::array()))
      r.Arquivos.push_back({a.at("nome").get<std::string>(), Ou<int64_t>(a, "tamanho", -1),
                            Ou(a, "destinos", std::vector<std::string>{}),
                            Ou<std::string>(a, "nome_planejado", "")});
    for (const auto& f : Ou(j, "falhas", json::array()))
      r.Falhas.push_back({Ou<std::string>(f, "passo", ""), Ou<std::string>(f, "item", ""),
                          Ou<std::string>(f, "mensagem", "")});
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

// ---- files ---------------------------------------------------------------------------------

std::string PastaHistorico() {
  std::string estado = plataforma::VariavelAmbiente("XDG_STATE_HOME");
  if (estado.empty() || estado[0] != '/') estado = plataforma::PastaPessoal() + "/.local/state";
  while (estado.size() > 1 && estado.back() == '/') estado.pop_back();
  return estado + "/velbrak";
}

std::string CaminhoAbsoluto(const std::string& arquivoJob) {
  std::string p = arquivoJob;
  if (p.empty() || p[0] != '/') {
    std::string atual = plataforma::PastaAtual();
    if (!atual.empty() && atual.back() != '/') atual += '/';
    p = atual + p;
  }
  return plataforma::CaminhoNormalizado(p);
}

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

void Acrescentar(const std::string& arquivoHistorico, const TRegistro& r) {
  const size_t barra = arquivoHistorico.find_last_of('/');
  const std::string pasta = barra == std::string::npos ? std::string()
                            : barra == 0               ? std::string("/")
                                                       : arquivoHistorico.substr(0, barra);
  const bool nova = !plataforma::PastaExiste(pasta);
  if (nova && !plataforma::CriarCaminho(pasta))
    throw std::runtime_error(pasta + ": " + plataforma::TextoSistemaErro(plataforma::UltimoErro()));
  if (nova) plataforma::DefinirSomenteDono(pasta);
  if (!plataforma::AcrescentarLinha(arquivoHistorico, LinhaJson(r)))
    throw std::runtime_error(arquivoHistorico + ": " +
                             plataforma::TextoSistemaErro(plataforma::UltimoErro()));
}

std::vector<TRegistro> UltimosRegistros(const std::string& arquivoHistorico, size_t n) {
  if (!plataforma::CaminhoExiste(arquivoHistorico)) return {};
  std::string texto;
  try {
    texto = plataforma::LerArquivoInteiro(arquivoHistorico);
  } catch (const std::exception& e) {
    throw std::runtime_error(arquivoHistorico + ": " + e.what());
  }
  std::vector<TRegistro> r;
  size_t i = 0;
  while (i < texto.size()) {
    size_t f = texto.find('\n', i);
    if (f == std::string::npos) f = texto.size();
    if (f > i)
      if (auto reg = LerLinhaJson(texto.substr(i, f - i))) r.push_back(std::move(*reg));
    i = f + 1;
  }
  if (r.size() > n) r.erase(r.begin(), r.end() - static_cast<std::ptrdiff_t>(n));
  return r;
}

}  // namespace velbrak::historico
