/*
 * Turns a job's recorded runs into three texts: a one-line monitoring verdict, a table of runs,
 * and the subject and body of the failure mail. The verdict looks at the newest history line
 * first: a record is judged by its result, age and failures, while a start with no end depends on
 * whether the run is still going. Helpers shorten failure texts and format ages and sizes, and
 * performance data about the last finished run is appended after a "|". Nothing here reads the
 * clock or the history file: the lines, the current time and the age limit are passed in.
 */
#include "backup/historico/Verificacao.h"

#include <cstdio>
#include <ctime>
#include <utility>

#include "common/platform/plataforma.h"

namespace velbrak::historico {

// Reads an age limit such as "26h", which gives 26 * 3600 = 93600 seconds. Signs, blanks,
// fractions, a letter with no number and zero all give nullopt, so a value returned is above zero.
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
  // The limit of 12 digits keeps both stoll and the multiplication below in range: 999999999999
  // days is about 8.6e16 seconds, under the int64_t maximum of about 9.2e18.
  if (numero.empty() || numero.size() > 12 || numero.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const int64_t n = std::stoll(numero);
  if (n <= 0) return std::nullopt;
  return n * unidade;
}

// Shows the two largest units and drops the rest without rounding: 93784 gives "1d 2h", 3725 gives
// "1h 02m", 59 gives "59s". A negative span, as after a clock change, shows as "0s".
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

// Decimal units, in steps of 1000, with one decimal only below 10: 1500 gives "1,5 kB" and
// 25300000 gives "25 MB". A negative size means it was not measured and gives "?".
std::string TextoTamanho(int64_t b) {
  if (b < 0) return "?";
  const char* unidades[] = {"B", "kB", "MB", "GB", "TB"};
  double v = static_cast<double>(b);
  int u = 0;
  // The bound on u stops at the last unit, so sizes of 1000 TB and more stay in TB instead of
  // reading past the array.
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
  // When the system gives no local time, the UTC text is used; its "T" and "Z" tell the reader
  // which of the two it is.
  if (!lt) return TextoUtc(segundos);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &*lt);
  return buf;
}

namespace {

std::string Quando(int64_t fim, int64_t agora) {
  return TextoLocal(fim) + ", há " + TextoDuracao(agora - fim);
}

// Walks from the newest line back, passing over starts and damaged lines. A success that ends
// after agora is skipped too, since its age would be negative.
std::string UltimoSucesso(const std::vector<TLinhaLida>& linhas, int64_t agora) {
  for (auto it = linhas.rbegin(); it != linhas.rend(); ++it)
    if (it->Tipo == TLinhaLida::TTipo::Registro && it->Registro.Resultado == TResultado::Sucesso &&
        it->Registro.Fim <= agora)
      return "; último sucesso: " + Quando(it->Registro.Fim, agora);
  return "; nenhum sucesso registrado";
}

bool Cabecalho(const std::string& l) {
  // "Backup:", "Restore:", "Teste:": a word and its colon, nothing that says why.
  return !l.empty() && l.back() == ':' && l.find(' ') == std::string::npos;
}

// s padded with blanks to largura characters (not bytes: the headings have accents).
std::string Coluna(const std::string& s, size_t largura) {
  // In UTF-8 every byte of the form 10xxxxxx continues a character, so only the others are
  // counted. "Início" is 7 bytes but 6 characters, and gets 13 blanks in a column of 19.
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

// No line breaks in the check's one line, and no "|", which would start its performance data.
std::string Limpo(const std::string& t) {
  std::string r;
  for (char c : t) {
    if (c == '|') r += "¦";
    else if (c == '\r' || c == '\n' || c == '\t') r += ' ';
    else r += c;
  }
  return r;
}

// Picks the one line of a failure text that says why. The first line holding "error:" in any case
// wins; otherwise the headings and exit codes are passed over and the next line is taken. An empty
// text gives an empty reason, which callers test for.
std::string MotivoDe(const std::string& texto) {
  std::vector<std::string> linhas;
  // Each "\r" and "\n" ends a line by itself, so "\r\n" yields an extra empty line, dropped with
  // the other blank ones. At the end of the text f becomes its size, and i = f + 1 ends the loop.
  for (size_t i = 0; i <= texto.size();) {
    size_t f = texto.find_first_of("\r\n", i);
    if (f == std::string::npos) f = texto.size();
    std::string l = texto.substr(i, f - i);
    while (!l.empty() && (l.back() == ' ' || l.back() == '\t')) l.pop_back();
    const size_t a = l.find_first_not_of(" \t");
    if (a != std::string::npos) linhas.push_back(l.substr(a));
    i = f + 1;
  }
  std::string r;
  for (const auto& l : linhas) {
    // The upper-case copy serves only the search; the line is returned as it was written.
    std::string m = l;
    for (char& c : m)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (m.find("ERROR:") != std::string::npos) {
      r = l;
      break;
    }
  }
  if (r.empty()) {
    // gbak's failure text: the step's heading, its exit code, the entry's connection, the reason.
    size_t k = 0;
    // With the heading first and the code second, index 2 is the connection and index 3 the
    // reason. If the text stops at the connection, k equals the number of lines and the last line
    // is used instead.
    if (linhas.size() > 2 && Cabecalho(linhas[0]) && linhas[1].rfind("Error cod:", 0) == 0) k = 3;
    while (k < linhas.size() && (Cabecalho(linhas[k]) || linhas[k].rfind("Error cod:", 0) == 0)) ++k;
    if (k < linhas.size()) r = linhas[k];
    else if (!linhas.empty()) r = linhas.back();
  }
  while (!r.empty() && (r.back() == '.' || r.back() == ' ')) r.pop_back();
  if (r.size() > 200) {
    // Byte 200 is the first one dropped. If it is the middle of a UTF-8 character, the cut moves
    // back to where that character begins, so no half character is left before the dots.
    size_t c = 200;
    while (c > 0 && (static_cast<unsigned char>(r[c]) & 0xC0) == 0x80) --c;
    r = r.substr(0, c) + "...";
  }
  return r;
}

namespace {

// Without a finished run there is nothing to measure and the text is empty. The age limit is
// written twice, in the warning and the critical position.
std::string DadosDeDesempenho(const TRegistro* u, int64_t agora, int64_t idadeMaxima) {
  if (!u) return {};
  const std::string max = std::to_string(idadeMaxima);
  return " | idade=" + std::to_string(agora - u->Fim) + "s;" + max + ";" + max +
         " duracao=" + std::to_string(u->Fim - u->Inicio) + "s tamanho=" + std::to_string(u->TamanhoTotal()) +
         "B falhas=" + std::to_string(u->Falhas.size());
}

// Judges one finished run; the first test that matches decides, so their order is the priority.
// The caller adds the performance data and cleans the line.
TVerificacao VerificarRegistro(const std::vector<TLinhaLida>& linhas, size_t ultimo, int64_t agora,
                               int64_t idadeMaxima) {
  const TRegistro& u = linhas[ultimo].Registro;
  // The copy includes the judged run itself, so a run that succeeded but is now too old is still
  // named as the last success.
  const std::vector<TLinhaLida> antes(linhas.begin(),
                                      linhas.begin() + static_cast<std::ptrdiff_t>(ultimo) + 1);
  const std::string quando = Quando(u.Fim, agora);
  // This comes before the age test because a run ending in the future has a negative age and would
  // pass as recent.
  if (u.Fim > agora || u.Inicio > agora)
    return {TEstadoMonitor::Unknown, "UNKNOWN - relógio: a última execução terminou em " + TextoLocal(u.Fim) +
                                         ", depois de agora (" + TextoLocal(agora) +
                                         "); confira o relógio da máquina"};
  if (u.Resultado == TResultado::Parada)
    return {TEstadoMonitor::Critical,
            "CRITICAL - a última execução (" + quando + ") parou por um erro: " +
                Limpo(u.Erro.empty() ? std::string("sem mensagem") : MotivoDe(u.Erro)) +
                UltimoSucesso(antes, agora)};
  // An age equal to the limit still passes. A stopped run was answered above, so its error is
  // reported however old it is.
  if (agora - u.Fim > idadeMaxima)
    return {TEstadoMonitor::Critical, "CRITICAL - nenhuma execução nos últimos " + TextoDuracao(idadeMaxima) +
                                          "; a última terminou em " + quando + UltimoSucesso(antes, agora)};
  size_t falharam = 0;
  std::string motivoBase;
  for (const auto& e : u.Entradas)
    if (!e.Ok) {
      if (motivoBase.empty()) motivoBase = MotivoDe(e.Mensagem);
      ++falharam;
    }
  // Critical only when no entry went well: 3 failures of 3 stop here, while 1 of 3 goes on to the
  // warning below. The empty test matters because a run with no entries would match with 0 == 0.
  if (!u.Entradas.empty() && falharam == u.Entradas.size())
    return {TEstadoMonitor::Critical, "CRITICAL - a última execução (" + quando +
                                          ") não fez o backup de nenhuma base (" + std::to_string(falharam) +
                                          (falharam == 1 ? " falhou" : " falharam") + ")" +
                                          (motivoBase.empty() ? std::string() : ": " + Limpo(motivoBase)) +
                                          UltimoSucesso(antes, agora)};
  if (u.Resultado == TResultado::ComFalhas) {
    const std::string motivo =
        u.Falhas.empty() ? std::string() : ": " + Limpo(MotivoDe(u.Falhas[0].Mensagem));
    return {TEstadoMonitor::Warning,
            "WARNING - a última execução (" + quando + ") terminou com " + std::to_string(u.Falhas.size()) +
                (u.Falhas.size() == 1 ? " falha" : " falhas") + motivo + UltimoSucesso(antes, agora)};
  }
  // A run can have succeeded with a test restore that was skipped; that lowers the verdict to a
  // warning, naming the first such database.
  for (const auto& t : u.TestesRestauro)
    if (!t.Feito)
      return {TEstadoMonitor::Warning,
              "WARNING - a última execução (" + quando + ") terminou, mas " + Limpo(t.Base) +
                  ": backup não testado" +
                  (t.Mensagem.empty() ? std::string() : ": " + Limpo(MotivoDe(t.Mensagem)))};
  return {TEstadoMonitor::Ok, "OK - último backup bem-sucedido em " + quando + " (" + Arquivos(u) + ")"};
}

}  // namespace

// Chooses the verdict by the kind of the newest line. The mark of an unwritten history goes before
// everything, because the lines then miss at least one run and would answer from an older one.
TVerificacao VerificarUltimo(const std::vector<TLinhaLida>& linhas, int64_t agora, int64_t idadeMaxima,
                             const TSituacao& situacao) {
  // The performance data: the last run that ended.
  const TRegistro* ultimoFim = nullptr;
  for (auto it = linhas.rbegin(); it != linhas.rend() && !ultimoFim; ++it)
    if (it->Tipo == TLinhaLida::TTipo::Registro) ultimoFim = &it->Registro;
  auto com = [&](TVerificacao v) {
    // The text is cleaned before the data is added; the other way round, Limpo would also replace
    // the "|" that separates them.
    v.Linha = Limpo(v.Linha) + DadosDeDesempenho(ultimoFim, agora, idadeMaxima);
    return v;
  };
  if (situacao.NaoGravado)
    return com(
        {TEstadoMonitor::Unknown, "UNKNOWN - uma execução de " + TextoLocal(*situacao.NaoGravado) +
                                      " não pôde gravar o histórico (disco cheio?): o resultado dela não é "
                                      "conhecido"});
  if (linhas.empty()) return {TEstadoMonitor::Unknown, "UNKNOWN - nenhuma execução registrada"};
  const TLinhaLida& u = linhas.back();
  switch (u.Tipo) {
    case TLinhaLida::TTipo::Danificada:
      return com({TEstadoMonitor::Warning,
                  std::string("WARNING - histórico danificado: a última linha (byte ") +
                      std::to_string(u.Posicao) + ") " + (u.SemQuebra ? "foi cortada" : "não é um registro") +
                      ": \"" + u.Texto + "\"" + UltimoSucesso(linhas, agora)});
    case TLinhaLida::TTipo::Inicio: {
      const std::string desde = TextoLocal(u.Inicio.Inicio);
      if (u.Inicio.Inicio > agora)
        return com({TEstadoMonitor::Unknown, "UNKNOWN - relógio: a última execução começou em " + desde +
                                                 ", depois de agora (" + TextoLocal(agora) +
                                                 "); confira o relógio da máquina"});
      // A start is the newest line and no run is going on, so the run ended without writing its
      // record.
      if (!situacao.EmCurso)
        return com({TEstadoMonitor::Critical,
                    "CRITICAL - execução interrompida: a execução iniciada em " + desde + " (pid " +
                        std::to_string(u.Inicio.Pid) +
                        ") terminou sem registrar o fim (morta por um sinal, falta de energia?)" +
                        UltimoSucesso(linhas, agora)});
      if (agora - u.Inicio.Inicio > idadeMaxima)
        return com({TEstadoMonitor::Warning,
                    "WARNING - em execução há " + TextoDuracao(agora - u.Inicio.Inicio) + " (desde " + desde +
                        ", pid " + std::to_string(u.Inicio.Pid) + ")" + UltimoSucesso(linhas, agora)});
      // Within the age the run before it answers, and the line says one is going on.
      std::vector<TLinhaLida> antes(linhas.begin(), linhas.end() - 1);
      if (antes.empty())
        return {TEstadoMonitor::Unknown,
                "UNKNOWN - nenhuma execução concluída; uma em execução desde " + desde};
      // Asks again without the start line, so each call has one line fewer and the recursion ends.
      // The result already carries its performance data and must not go through com again.
      TVerificacao v = VerificarUltimo(antes, agora, idadeMaxima, {});
      // Limpo left no "|" in the text, so the first " | " is the separator and the note about the
      // running job lands before the data.
      const size_t barra = v.Linha.find(" | ");
      v.Linha.insert(barra == std::string::npos ? v.Linha.size() : barra, "; em execução desde " + desde);
      return v;
    }
    case TLinhaLida::TTipo::Registro:
      break;
  }
  return com(VerificarRegistro(linhas, linhas.size() - 1, agora, idadeMaxima));
}

TVerificacao VerificarUltimo(const std::vector<TRegistro>& registros, int64_t agora, int64_t idadeMaxima) {
  std::vector<TLinhaLida> linhas;
  for (const auto& r : registros) {
    TLinhaLida l;
    l.Tipo = TLinhaLida::TTipo::Registro;
    l.Registro = r;
    linhas.push_back(std::move(l));
  }
  return VerificarUltimo(linhas, agora, idadeMaxima);
}

std::string TabelaEstado(const std::vector<TRegistro>& registros) {
  if (registros.empty()) return "Nenhuma execução registrada.\n";
  // The headings go through Coluna because printf widths count bytes and would misplace accented
  // words. The values in the padded columns below are plain ASCII, so snprintf can align them.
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
  // Without a "/" find_last_of gives npos, and npos + 1 wraps to 0, so the whole text is taken.
  const std::string job = r.Trabalho.substr(r.Trabalho.find_last_of('/') + 1);  // the file's name
  return std::string("Salvora: backup ") +
         (r.Resultado == TResultado::Parada ? "parado por um erro" : "com falhas") + " - " + job + " - " +
         TextoLocal(r.Inicio);
}

// Lines end in "\r\n", as mail text needs. A section whose list or text is empty is left out
// together with its heading.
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
  // Feito is asked before Ok, since a skipped test has Ok false as well and would otherwise be
  // reported as failed.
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
  // EnviarRelatorioFalha builds this text before it adds its own line on the sending, so the mail
  // holds only the remarks made earlier.
  if (!r.Observacoes.empty()) {
    t += "\r\nObservações:\r\n";
    for (const auto& o : r.Observacoes) t += "  " + o + "\r\n";
  }
  if (!r.Resumo.empty()) t += "\r\n" + r.Resumo + "\r\n";
  return t;
}

}  // namespace velbrak::historico
