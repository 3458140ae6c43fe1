#include "backup/historico/Verificacao.h"

#include <cstdio>
#include <ctime>
#include <utility>

#include "common/platform/plataforma.h"

namespace velbrak::historico {

std::optional<int64_t> LerIdade(const std::string& texto) {
  if (texto.empty()) return std::nullopt;
  // A trailing letter gives the unit; a bare number is seconds.
  static constexpr std::pair<char, int64_t> kUnidades[] = {{'s', 1}, {'m', 60}, {'h', 3600}, {'d', 86400}};
  int64_t unidade = 1;
  std::string numero = texto;
  for (const auto& [letra, segundos] : kUnidades) {
    if (texto.back() != letra) continue;
    unidade = segundos;
    numero.pop_back();
    break;
  }
  if (numero.empty() || numero.size() > 12 || numero.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const int64_t n = std::stoll(numero);
  if (n <= 0) return std::nullopt;
  return n * unidade;
}

std::string TextoDuracao(int64_t s) {
  if (s < 0) s = 0;
  char buf[64];
  if (s >= 86400)
    std::snprintf(buf, sizeof buf, "%lldd %lldh", static_cast<long long>(s / 86400),
                  static_cast<long long>(s % 86400 / 3600));
  else if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%lldh %02lldm", static_cast<long long>(s / 3600),
                  static_cast<long long>(s % 3600 / 60));
  else if (s >= 60)
    std::snprintf(buf, sizeof buf, "%lldm %02llds", static_cast<long long>(s / 60),
                  static_cast<long long>(s % 60));
  else std::snprintf(buf, sizeof buf, "%llds", static_cast<long long>(s));
  return buf;
}

std::string TextoTamanho(int64_t b) {
  if (b < 0) return "?";
  const char* unidades[] = {"B", "kB", "MB", "GB", "TB"};
  double v = static_cast<double>(b);
  int u = 0;
  while (v >= 1000 && u < 4) {
    v /= 1000;
    ++u;
  }
  char buf[32];
  if (u == 0) std::snprintf(buf, sizeof buf, "%lld B", static_cast<long long>(b));
  else std::snprintf(buf, sizeof buf, v < 10 ? "%.1f %s" : "%.0f %s", v, unidades[u]);
  std::string r = buf;
  // The decimal comma of the program's language.
  for (auto& c : r)
    if (c == '.') c = ',';
  return r;
}

std::string TextoLocal(int64_t segundos) {
  const auto lt = plataforma::HoraLocal(segundos);
  if (!lt) return TextoUtc(segundos);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &*lt);
  return buf;
}

namespace {

std::string Quando(int64_t fim, int64_t agora) {
  return TextoLocal(fim) + ", há " + TextoDuracao(agora - fim);
}

std::string UltimoSucesso(const std::vector<TRegistro>& registros, int64_t agora) {
  for (auto it = registros.rbegin(); it != registros.rend(); ++it)
    if (it->Resultado == TResultado::Sucesso) return "; último sucesso: " + Quando(it->Fim, agora);
  return "; nenhum sucesso registrado";
}

// The first line of a message, without its final full stop (the check's line goes on after it).
std::string PrimeiraLinha(const std::string& s) {
  std::string r = s.substr(0, s.find_first_of("\r\n"));
  while (!r.empty() && (r.back() == '.' || r.back() == ' ')) r.pop_back();
  return r.size() > 200 ? r.substr(0, 200) + "..." : r;
}

// s padded with blanks to largura characters (not bytes: the headings have accents).
std::string Coluna(const std::string& s, size_t largura) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n >= largura ? s : s + std::string(largura - n, ' ');
}

std::string Arquivos(const TRegistro& r) {
  return std::to_string(r.Arquivos.size()) + (r.Arquivos.size() == 1 ? " arquivo, " : " arquivos, ") +
         TextoTamanho(r.TamanhoTotal());
}

}  // namespace

TVerificacao VerificarUltimo(const std::vector<TRegistro>& registros, int64_t agora, int64_t idadeMaxima) {
  if (registros.empty()) return {TEstadoMonitor::Unknown, "UNKNOWN - nenhuma execução registrada"};
  const TRegistro& u = registros.back();
  const std::string quando = Quando(u.Fim, agora);
  if (u.Resultado == TResultado::Parada)
    return {TEstadoMonitor::Critical,
            "CRITICAL - a última execução (" + quando + ") parou por um erro: " +
                PrimeiraLinha(u.Erro.empty() ? std::string("sem mensagem") : u.Erro) +
                UltimoSucesso(registros, agora)};
  if (agora - u.Fim > idadeMaxima)
    return {TEstadoMonitor::Critical, "CRITICAL - nenhuma execução nos últimos " + TextoDuracao(idadeMaxima) +
                                          "; a última terminou em " + quando +
                                          UltimoSucesso(registros, agora)};
  if (u.Resultado == TResultado::ComFalhas) {
    const std::string motivo = u.Falhas.empty() ? std::string() : ": " + PrimeiraLinha(u.Falhas[0].Mensagem);
    return {TEstadoMonitor::Warning,
            "WARNING - a última execução (" + quando + ") terminou com " + std::to_string(u.Falhas.size()) +
                (u.Falhas.size() == 1 ? " falha" : " falhas") + motivo + UltimoSucesso(registros, agora)};
  }
  return {TEstadoMonitor::Ok, "OK - último backup bem-sucedido em " + quando + " (" + Arquivos(u) + ")"};
}

std::string TabelaEstado(const std::vector<TRegistro>& registros) {
  if (registros.empty()) return "Nenhuma execução registrada.\n";
  std::string t = Coluna("Início", 19) + "  " + Coluna("Duração", 8) + "  " + Coluna("Resultado", 10) + "  " +
                  "Saída  Arquivos\n";
  char buf[256];
  for (const auto& r : registros) {
    std::snprintf(buf, sizeof buf, "%-19s  %-8s  %-10s  %5d  %s\n", TextoLocal(r.Inicio).c_str(),
                  TextoDuracao(r.Fim - r.Inicio).c_str(), TextoResultado(r.Resultado), r.Saida,
                  Arquivos(r).c_str());
    t += buf;
  }
  return t;
}

std::string AssuntoRelatorio(const TRegistro& r) {
  const std::string job = r.Trabalho.substr(r.Trabalho.find_last_of('/') + 1);  // the file's name
  return std::string("Salvora: backup ") +
         (r.Resultado == TResultado::Parada ? "parado por um erro" : "com falhas") + " - " + job + " - " +
         TextoLocal(r.Inicio);
}

std::string TextoRelatorio(const TRegistro& r) {
  std::string t;
  t += "Trabalho: " + r.Trabalho + "\r\n";
  t += "Início: " + TextoLocal(r.Inicio) + "   Fim: " + TextoLocal(r.Fim) + " (" +
       TextoDuracao(r.Fim - r.Inicio) + ")\r\n";
  t += std::string("Resultado: ") + TextoResultado(r.Resultado) + ", código de saída " +
       std::to_string(r.Saida) + "\r\n";
  if (!r.Erro.empty()) t += "\r\nParou por um erro:\r\n" + r.Erro + "\r\n";
  if (!r.Falhas.empty()) {
    t += "\r\nFalhas:\r\n";
    for (const auto& f : r.Falhas) t += "  " + f.Mensagem + "\r\n";
  }
  if (!r.Entradas.empty()) {
    t += "\r\nBases:\r\n";
    for (const auto& e : r.Entradas) t += "  " + e.Base + ": " + (e.Ok ? "ok" : "falhou") + "\r\n";
  }
  for (const auto& x : r.TestesRestauro)
    t += "  " + x.Base + ": " +
         (!x.Feito ? "teste de restauro não feito: " + x.Mensagem
          : x.Ok   ? "testado: " + std::to_string(x.Tabelas) + " tabelas, " + std::to_string(x.Registros) +
                       " registros"
                 : "teste de restauro falhou: " + x.Mensagem) +
         "\r\n";
  if (!r.Arquivos.empty()) {
    t += "\r\nArquivos:\r\n";
    for (const auto& a : r.Arquivos) {
      t += "  " + a.Nome + " (" + TextoTamanho(a.Tamanho) + ")";
      for (const auto& d : a.Destinos) t += " " + d;
      t += "\r\n";
    }
  }
  if (!r.Observacoes.empty()) {
    t += "\r\nObservações:\r\n";
    for (const auto& o : r.Observacoes) t += "  " + o + "\r\n";
  }
  if (!r.Resumo.empty()) t += "\r\n" + r.Resumo + "\r\n";
  return t;
}

}  // namespace velbrak::historico
