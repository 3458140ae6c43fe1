// The header as gstat reads it, and the rows and blobs counted by a helper process.
#include "repair/wizard/Contagem.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <exception>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>

#include "common/Texto.h"
#include "common/firebird/FbCliente.h"

namespace tornafix {

// ---- the header page --------------------------------------------------------------------------
namespace {
// The result has at least one field and keeps empty ones: "a,,b" gives "a", "" and "b". A BLOBS
// line with no error text therefore still splits into five fields, the last of them empty.
std::vector<std::string> Dividir(const std::string& t, char separador) {
  std::vector<std::string> r;
  size_t i = 0;
  for (;;) {
    const size_t f = t.find(separador, i);
    r.push_back(t.substr(i, f == std::string::npos ? std::string::npos : f - i));
    if (f == std::string::npos) return r;
    i = f + 1;
  }
}

// The whole text must be the number: "12x", a leading "+", an empty text or a value beyond 64 bits
// gives nullopt, so each caller picks its own fallback.
std::optional<int64_t> Inteiro(const std::string& t) {
  int64_t v = 0;
  const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || p != t.data() + t.size() || t.empty()) return std::nullopt;
  return v;
}

// The text after "Nome" and blanks on a line of gstat's header ("\tPage size\t\t4096").
bool Campo(const std::string& linha, const char* nome, std::string& valor) {
  const std::string l = nutil::Aparar(linha);
  const std::string n = nome;
  // A blank or the end of the line must follow the name, so a longer word that merely begins with
  // it does not match. On false, valor stays untouched.
  if (!l.starts_with(n) || (l.size() > n.size() && l[n.size()] != ' ' && l[n.size()] != '\t')) return false;
  valor = nutil::Aparar(l.substr(n.size()));
  return true;
}
}  // namespace

TEstadoBanco EstadoDoGstat(const std::string& texto) {
  TEstadoBanco e;
  size_t i = 0;
  bool cabecalho = false;
  while (i < texto.size()) {
    // CR and LF each end a line, so a CRLF only adds an empty line, which matches no field.
    size_t f = texto.find_first_of("\r\n", i);
    if (f == std::string::npos) f = texto.size();
    const std::string linha = texto.substr(i, f - i);
    i = f + 1;
    std::string v;
    if (linha.find("Database header page information") != std::string::npos) cabecalho = true;
    if (Campo(linha, "Page size", v)) e.tamanhoPagina = static_cast<int>(Inteiro(v).value_or(0));
    else if (Campo(linha, "ODS version", v)) e.ods = v;
    else if (Campo(linha, "Attributes", v)) {
      // "force write, full shutdown", "read only", "backup lock", "backup merge", ...
      for (const auto& a : Dividir(v, ',')) {
        const std::string t = nutil::Aparar(a);
        // Whole trimmed items are compared: "force write, full shutdown" skips the first item and
        // sets Full from the second. Attributes not listed here leave the defaults.
        if (t == "full shutdown") e.desligamento = TDesligamento::Full;
        else if (t == "single-user maintenance") e.desligamento = TDesligamento::Single;
        else if (t == "multi-user maintenance") e.desligamento = TDesligamento::Multi;
        else if (t == "read only") e.somenteLeitura = true;
        else if (t == "backup lock") e.nbackup = TEstadoNbackup::Travado;
        else if (t == "backup merge") e.nbackup = TEstadoNbackup::Mesclando;
      }
    }
  }
  // Both the title and a positive page size are needed. A size that is not a number became 0 above
  // and so counts as not read.
  e.lido = cabecalho && e.tamanhoPagina > 0;
  if (!e.lido) e.erro = "o gstat não mostrou o cabeçalho do banco";
  return e;
}

std::string TextoDesligamento(TDesligamento d) {
  switch (d) {
    case TDesligamento::Multi:
      return "desligado para manutenção (shutdown multi)";
    case TDesligamento::Single:
      return "desligado para manutenção por um usuário (shutdown single)";
    case TDesligamento::Full:
      return "desligado (shutdown full)";
    case TDesligamento::Nenhum:
      break;
  }
  return "online";
}

std::string DescreverEstado(const TEstadoBanco& e) {
  if (!e.lido) return "não lido (" + e.erro + ")";
  std::string r = "ODS " + e.ods + ", página de " + std::to_string(e.tamanhoPagina) + " bytes, " +
                  TextoDesligamento(e.desligamento) + ", " +
                  (e.somenteLeitura ? "somente leitura" : "leitura e gravação") + ", nbackup: ";
  switch (e.nbackup) {
    case TEstadoNbackup::Normal:
      r += "normal";
      break;
    case TEstadoNbackup::Travado:
      r += "travado (nbackup -L; as mudanças estão no arquivo .delta)";
      break;
    case TEstadoNbackup::Mesclando:
      r += "mesclando o arquivo .delta";
      break;
  }
  return r;
}

// ---- the helper ---------------------------------------------------------------------------------
namespace {
// A text on one line of the protocol: no tabs nor line ends.
std::string Limpo(std::string t) {
  // A tab inside an engine message would shift the fields after it, and a line end would start a
  // false protocol line.
  for (char& c : t)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return t;
}

// Quoting keeps the name's case and lets it hold blanks or reserved words. A quote inside is
// doubled: A"B becomes "A""B".
std::string Citado(const std::string& nome) {
  std::string r = "\"";
  for (char c : nome) r += c == '"' ? std::string("\"\"") : std::string(1, c);
  return r + "\"";
}

// Names in the system tables come padded with blanks, which would end up inside the quoted
// identifier. A null or a value that is not text gives "".
std::string Texto(const nutil::TFbValor& v) {
  return std::holds_alternative<std::string>(v) ? nutil::Aparar(std::get<std::string>(v)) : std::string();
}
}  // namespace

int ContagemInterna(const std::vector<std::string>& argumentos, std::istream& entrada, std::ostream& saida) {
  nutil::TParametrosConexao p;
  size_t desde = 0;
  for (size_t i = 0; i < argumentos.size(); ++i) {
    if (argumentos[i] == "--usuario" && i + 1 < argumentos.size()) p.usuario = argumentos[++i];
    else if (argumentos[i] == "--desde" && i + 1 < argumentos.size())
      desde = static_cast<size_t>(std::max<int64_t>(0, Inteiro(argumentos[++i]).value_or(0)));
    else p.base = argumentos[i];
  }
  // The password comes through the input because a command line can be seen by other processes. A
  // CR left by a CRLF line end would otherwise become part of it.
  std::getline(entrada, p.senha);
  if (!p.senha.empty() && p.senha.back() == '\r') p.senha.pop_back();
  // Names come as the engine keeps them (UTF-8) and blobs are read as they are.
  p.charset.clear();
  // Garbage collection would make the engine remove old record versions while counting, changing
  // the very file that is being examined.
  p.semColetaLixo = true;
  auto escrever = [&](const std::string& l) { saida << l << '\n' << std::flush; };
  std::unique_ptr<nutil::TFbConexao> c;
  try {
    c = std::make_unique<nutil::TFbConexao>(p);
  } catch (const std::exception& e) {
    escrever("NAOABRIU\t" + Limpo(e.what()));
    return kContagemTerminada;
  }
  std::vector<std::string> tabelas;
  try {
    // The order by gives each table the same number in every run on an unchanged database. A new
    // helper started with --desde relies on that to resume at the right table.
    for (const auto& l :
         c->Consultar("select rdb$relation_name from rdb$relations where coalesce(rdb$system_flag, 0) "
                      "= 0 and rdb$view_blr is null and coalesce(rdb$relation_type, 0) = 0 order by 1"))
      if (!l.empty()) tabelas.push_back(Texto(l[0]));
  } catch (const std::exception& e) {
    escrever("ERROLISTA\t" + Limpo(e.what()));
    // release() gives up the pointer without running the destructor, so the connection object does
    // not get to detach here.
    static_cast<void>(c.release());
    return kContagemSemDesanexar;
  }
  bool erroDoMotor = false;  // the engine reported an error: its own ending may hang
  for (size_t i = desde; i < tabelas.size(); ++i) {
    const std::string n = std::to_string(i);
    const std::string& nome = tabelas[i];
    // The table is announced before it is touched, so if the engine hangs on it the parent already
    // knows which one it was.
    escrever("TABELA\t" + n + "\t" + Limpo(nome));
    try {
      nutil::TFbTransacao t(*c);
      // An identifier cannot be a query parameter, so the name goes into the text quoted. The
      // count makes the engine go through the table's records, which is where damage shows up.
      const auto v = t.ValorUnico("select count(*) from " + Citado(nome));
      escrever("LINHAS\t" + n + "\t" +
               std::to_string(std::holds_alternative<int64_t>(v) ? std::get<int64_t>(v) : -1));
      std::string colunas;
      for (const auto& l : t.Consultar(
               "select rf.rdb$field_name from rdb$relation_fields rf join rdb$fields f on f.rdb$field_name = "
               "rf.rdb$field_source where rf.rdb$relation_name = ? and f.rdb$field_type = 261 and "
               "f.rdb$computed_blr is null order by rf.rdb$field_position",
               {nome})) {
        if (l.empty()) continue;
        if (!colunas.empty()) colunas += ", ";
        colunas += Citado(Texto(l[0]));
      }
      // One select reads all the stored blob columns together, such as "FOTO", "OBS" from
      // "CLIENTES". A table without any gets no BLOBS line.
      if (!colunas.empty()) {
        const auto b = t.LerBlobs("select " + colunas + " from " + Citado(nome));
        // Unreadable blobs are reported in the result without an exception, yet they too mean the
        // engine met damage, so the detach is skipped for them as well.
        if (!b.erro.empty() || b.ilegiveis > 0) erroDoMotor = true;
        if (!b.erro.empty()) escrever("ERRO\t" + n + "\t" + Limpo(b.erro));
        escrever("BLOBS\t" + n + "\t" + std::to_string(b.blobs) + "\t" + std::to_string(b.ilegiveis) + "\t" +
                 Limpo(b.erroBlob));
      }
    } catch (const std::exception& e) {
      erroDoMotor = true;
      escrever("ERRO\t" + n + "\t" + Limpo(e.what()));
    }
    // This stands outside the try so that a table that failed is closed too. Otherwise a later
    // death of the helper would be blamed on it.
    escrever("PRONTA\t" + n);
  }
  escrever("FIM");
  if (!erroDoMotor) return kContagemTerminada;  // detached as always
  // After an error on a damaged page the engine's detach can wait forever: the attachment is
  // left as it is, and the caller leaves the process at once (everything is written).
  static_cast<void>(c.release());
  return kContagemSemDesanexar;
}

// ---- the parent's side ------------------------------------------------------------------------
void TLeitorContagem::Linha(const std::string& linha) {
  const auto campos = Dividir(linha, '\t');
  if (campos.empty()) return;
  const std::string& tipo = campos[0];
  if (tipo == "FIM") {
    fim_ = true;
    return;
  }
  if (tipo == "NAOABRIU" || tipo == "ERROLISTA") {
    r_.erro = campos.size() > 1 ? campos[1] : tipo;
    return;
  }
  if (campos.size() < 2) return;
  const auto i = Inteiro(campos[1]);
  if (!i || *i < 0) return;
  const auto indice = static_cast<size_t>(*i);
  // Tables must arrive in sequence: with three held, only number 3 is accepted. A helper restarted
  // at ProximaTabela() therefore continues the same list.
  if (tipo == "TABELA" && campos.size() >= 3 && indice == r_.tabelas.size()) {
    abriu_ = r_.feita = true;
    TContagemTabela t;
    t.nome = campos[2];
    r_.tabelas.push_back(t);
    emCurso_ = true;
    return;
  }
  // Results count only for the table announced last; a line for an earlier one, or before the
  // first TABELA, is dropped.
  if (indice + 1 != r_.tabelas.size()) return;
  TContagemTabela& t = r_.tabelas.back();
  if (tipo == "LINHAS" && campos.size() >= 3) {
    t.linhas = Inteiro(campos[2]).value_or(-1);
  } else if (tipo == "ERRO") {
    // The first error is kept, as later ones may be mere consequences. Any row count already
    // received stays.
    if (t.erro.empty()) t.erro = campos.size() >= 3 ? campos[2] : "erro";
  } else if (tipo == "BLOBS" && campos.size() >= 4) {
    t.blobs = Inteiro(campos[2]).value_or(0);
    t.blobsIlegiveis = Inteiro(campos[3]).value_or(0);
  } else if (tipo == "PRONTA") {
    emCurso_ = false;
  }
}

void TLeitorContagem::HelperTerminou(const std::string& motivo) {
  // A helper that ended before its first table or after a PRONTA was on no table, so nothing is
  // marked.
  if (!emCurso_ || r_.tabelas.empty()) return;
  TContagemTabela& t = r_.tabelas.back();
  if (t.erro.empty()) t.erro = motivo;
  // The failed table stays in the list. If the helper died on table 7, eight are held and
  // ProximaTabela() gives 8, so the next helper skips it.
  emCurso_ = false;
}

}  // namespace tornafix
