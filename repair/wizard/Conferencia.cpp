// The checks after gbak: its log's closing line and tables, the restored database itself.
#include "repair/wizard/Conferencia.h"

#include <exception>

#include "common/Processo.h"
#include "common/Texto.h"
#include "common/firebird/FbCliente.h"
#include "common/platform/plataforma.h"
#include "repair/wizard/Ferramentas.h"

namespace tornafix {

namespace {
// Returns the text behind marca wherever it stands in the line, without trailing blanks or a
// carriage return. A missing marker and a marker with nothing behind it both give "", which Linha
// takes as no match.
std::string Apos(const std::string& linha, const std::string& marca) {
  const size_t p = linha.find(marca);
  if (p == std::string::npos) return {};
  std::string r = linha.substr(p + marca.size());
  while (!r.empty() && (r.back() == ' ' || r.back() == '\r')) r.pop_back();
  return r;
}

// "gbak:   2 records restored" / "gbak:2 records written"
bool Registros(const std::string& linha, const char* fim, int64_t& n) {
  // For "gbak:   2 records restored" the text between "gbak:" and the marker is "   2", which
  // trims to "2". n is written only on success, so a refused line leaves it as it was.
  const size_t p = linha.find(fim);
  if (p == std::string::npos || linha.rfind("gbak:", 0) != 0) return false;
  std::string num = linha.substr(5, p - 5);
  size_t i = num.find_first_not_of(' ');
  if (i == std::string::npos) return false;
  num = num.substr(i);
  while (!num.empty() && num.back() == ' ') num.pop_back();
  // Eighteen digits fit in an int64_t whatever they are, so std::stoll below cannot throw. The
  // digits-only test also refuses a sign.
  if (num.empty() || num.size() > 18 || num.find_first_not_of("0123456789") != std::string::npos)
    return false;
  n = std::stoll(num);
  return true;
}
}  // namespace

// Reads one log line and remembers in atual_ which table's data gbak is on, because the record
// counts that follow do not name it. Lines must therefore arrive in log order, and one reader
// serves one log of one kind, backup or restore.
void TLeitorTabelasDoLog::Linha(const std::string& linha) {
  const char* marcaTabela = restauracao_ ? "gbak:restoring table " : "gbak:    writing table ";
  const char* marcaDados = restauracao_ ? "restoring data for table " : "writing data for table ";
  const char* marcaRegistros = restauracao_ ? " records restored" : " records written";
  const char* fim = restauracao_ ? kFimRestauracaoGbak : kFimBackupGbak;
  if (linha.find(fim) != std::string::npos) {
    r_.terminou = true;
    // "gbak:closing file, committing, and finishing. 1536 bytes written"
    const size_t b = linha.find(" bytes written");
    const size_t d = linha.rfind(". ", b);
    // The size is the number between the last ". " and " bytes written", "1536" in the example. It
    // is taken from a backup log only; a closing line without a readable number still sets
    // terminou.
    if (!restauracao_ && b != std::string::npos && d != std::string::npos) {
      const std::string n = linha.substr(d + 2, b - d - 2);
      if (!n.empty() && n.size() < 19 && n.find_first_not_of("0123456789") == std::string::npos)
        r_.bytesEscritos = std::stoll(n);
    }
  }
  int64_t n = 0;
  if (linha.rfind(marcaTabela, 0) == 0) {
    std::string t = Apos(linha, marcaTabela);
    // A table is named once (a log that repeats itself adds nothing, nor grows without bound).
    if (!t.empty() && vistas_.size() < kMaximoTabelas && vistas_.insert(t).second) r_.tabelas.push_back(t);
  } else if (std::string t = Apos(linha, marcaDados); !t.empty()) {
    atual_ = t;
  } else if (!atual_.empty() && Registros(linha, marcaRegistros, n)) {
    // Each count overwrites the one before, so 10000, 20000, 23512 leaves 23512. Once the map is
    // full, new tables are dropped, but those already in it still get their final total.
    if (r_.linhas.size() < kMaximoTabelas || r_.linhas.count(atual_))
      r_.linhas[atual_] = n;  // a count every 10000 rows, then the total
  } else if (linha.rfind("gbak:", 0) == 0) {
    // Another gbak message ends the current table, so a later count is not credited to it. Lines
    // without the "gbak:" prefix leave atual_ alone.
    atual_.clear();
  }
}

// Feeds a log held in memory to the same reader as LerTabelasDoLog, so both give the same result
// for the same lines.
TTabelasDoLog TabelasDoTextoDoLog(const std::string& texto, bool restauracao) {
  TLeitorTabelasDoLog leitor(restauracao);
  nutil::TCortadorLinhas cortador;
  const auto linha = [&](const std::string& l) { leitor.Linha(l); };
  cortador.Receber(texto, linha);
  cortador.Terminar(linha);
  return leitor.Resultado();
}

TTabelasDoLog LerTabelasDoLog(const std::string& log, bool restauracao) {
  TLeitorTabelasDoLog leitor(restauracao);
  // A log that cannot be read holds no tables and no last line: the step is refused.
  if (!LerLinhasDoLog(
          log, [&](const std::string& l) { leitor.Linha(l); }, nutil::kMaximoLinha))
    return {};
  return leitor.Resultado();
}

// Attaches to the database and counts each ordinary table, which makes the server read through its
// rows. An exception ends the check but keeps what was gathered: abriu with a non-empty erro means
// the attach worked and a later query failed, and linhas then lacks the tables not reached.
TBancoConferido ConferirBanco(const std::string& banco, const std::string& usuario,
                              const std::string& senha) {
  TBancoConferido r;
  try {
    nutil::TParametrosConexao p;
    p.base = banco;
    p.usuario = usuario;
    p.senha = senha;
    nutil::TFbConexao c(p);
    r.abriu = true;
    const auto modo = c.ValorUnico("select mon$shutdown_mode from mon$database");
    // Firebird reports 0 here for a database that is fully online; a null or another type counts
    // as not online.
    r.online = std::holds_alternative<int64_t>(modo) && std::get<int64_t>(modo) == 0;
    // System tables and views are left out. The names are trimmed because they go into a quoted
    // identifier and serve as keys of linhas.
    const auto tabelas = c.Consultar(
        "select trim(rdb$relation_name), coalesce(rdb$relation_type, 0) from rdb$relations "
        "where coalesce(rdb$system_flag, 0) = 0 and rdb$view_blr is null order by rdb$relation_name");
    for (const auto& l : tabelas) {
      if (l.size() < 2 || !std::holds_alternative<std::string>(l[0])) continue;
      // Counted before the type test below, so tabelas can be larger than the number of entries in
      // linhas.
      ++r.tabelas;
      // External and temporary tables hold no rows of the database itself.
      if (!std::holds_alternative<int64_t>(l[1]) || std::get<int64_t>(l[1]) != 0) continue;
      const std::string nome = std::get<std::string>(l[0]);
      // Quoting keeps names with lower case, blanks or reserved words usable, and an inner quote
      // is doubled: A"B becomes "A""B".
      std::string citado = "\"";
      for (char ch : nome) citado += ch == '"' ? std::string("\"\"") : std::string(1, ch);
      citado += "\"";
      const auto n = c.ValorUnico("select count(*) from " + citado);
      // -1 stands for a count that did not come back as an integer; CompararContagem shows such a
      // table as absent.
      r.linhas[nome] = std::holds_alternative<int64_t>(n) ? std::get<int64_t>(n) : -1;
    }
  } catch (const std::exception& e) {
    r.erro = e.what();
  }
  return r;
}

// Picks the "Number of ..." lines out of gfix's output, keeps them for the report, and sets
// removeu when one of them tells of lost data.
TRelatoGfix RelatoGfix(const std::string& texto) {
  TRelatoGfix r;
  size_t i = 0;
  while (i < texto.size()) {
    size_t f = texto.find_first_of("\r\n", i);
    if (f == std::string::npos) f = texto.size();
    std::string linha = texto.substr(i, f - i);
    // A CR LF pair yields an extra empty piece, which the "Number of " test below discards.
    i = f + 1;
    // "\tNumber of data page errors\t: 4"
    const size_t n = linha.find("Number of ");
    const size_t dois = linha.rfind(':');
    if (n == std::string::npos || dois == std::string::npos || dois < n) continue;
    for (char& c : linha)
      if (c == '\t') c = ' ';
    while (!linha.empty() && linha.front() == ' ') linha.erase(0, 1);
    r.linhas.push_back(linha);
    const std::string oque = nutil::MinusculasAscii(linha.substr(0, linha.rfind(':')));
    const std::string quantos = nutil::Aparar(linha.substr(linha.rfind(':') + 1));
    // "0" and an empty value mean nothing was found; other text, such as "4", counts as something.
    const bool algum = !quantos.empty() && quantos.find_first_not_of('0') != std::string::npos;
    // Index errors are listed but do not set removeu, since an index holds no rows of its own.
    // Lines without " errors", such as warnings, do not set it either.
    if (algum && oque.find(" errors") != std::string::npos && oque.find("index") == std::string::npos)
      r.removeu = true;
  }
  return r;
}

// Sets the counts before the mend against those of the new database. linhas is the text for the
// report, and perdas holds one entry per loss, so an empty perdas means no loss was found. A count
// that could not be made goes into perdas too, because the result cannot then be called whole.
TComparacaoContagem CompararContagem(const TContagemBanco& antes,
                                     const std::map<std::string, int64_t>& depois) {
  TComparacaoContagem r;
  r.linhas.push_back("Linhas por tabela (antes do gfix -> depois):");
  if (!antes.feita) {
    r.linhas.push_back("  contagem antes do gfix não feita" +
                       (antes.erro.empty() ? std::string() : ": " + antes.erro.substr(0, 300)));
    r.perdas.push_back("as linhas de antes não puderam ser contadas");
  }
  // The pointers refer to elements of antes.tabelas and are used only within this call. The second
  // map merges the names of both sides, so a table missing on one side still gets its line, in
  // name order.
  std::map<std::string, const TContagemTabela*> porNome;
  for (const auto& t : antes.tabelas) porNome[t.nome] = &t;
  std::map<std::string, bool> nomes;
  for (const auto& [n, t] : porNome) nomes[n] = true;
  for (const auto& [n, v] : depois) nomes[n] = true;
  for (const auto& [nome, x] : nomes) {
    const auto a = porNome.find(nome);
    const auto d = depois.find(nome);
    const TContagemTabela* t = a == porNome.end() ? nullptr : a->second;
    // A negative count marks a table that could not be counted, which differs from one that is not
    // in the list at all.
    const bool contavel = t && t->linhas >= 0;
    std::string l = "  " + nome + ": ";
    if (contavel) l += std::to_string(t->linhas);
    else if (t) l += "não contável";
    else l += antes.feita ? "ausente" : "?";
    l += " -> ";
    l += d == depois.end() || d->second < 0 ? std::string("ausente") : std::to_string(d->second);
    // With 120 rows before and 117 after, the line reads "120 -> 117 (3 a menos)" and the loss "3
    // linhas de" the table. Equal or higher counts add no loss, nor does a table found only
    // afterwards.
    if (contavel && d != depois.end() && d->second >= 0 && d->second < t->linhas) {
      const int64_t menos = t->linhas - d->second;
      l += " (" + std::to_string(menos) + " a menos)";
      r.perdas.push_back(std::to_string(menos) + " linha" + (menos == 1 ? "" : "s") + " de " + nome);
    } else if (contavel && (d == depois.end() || d->second < 0)) {
      r.perdas.push_back("a tabela " + nome);
    } else if (t && !contavel) {
      r.perdas.push_back("as linhas de " + nome + " não puderam ser contadas");
    }
    // blobs holds the readable ones, so 8 readable and 2 unreadable show as "2 de 10". This loss
    // comes on top of any missing rows of the same table.
    if (t && t->blobsIlegiveis > 0) {
      l += "; blobs ilegíveis antes: " + std::to_string(t->blobsIlegiveis) + " de " +
           std::to_string(t->blobs + t->blobsIlegiveis);
      r.perdas.push_back(std::to_string(t->blobsIlegiveis) + " blob" + (t->blobsIlegiveis == 1 ? "" : "s") +
                         " ilegíve" + (t->blobsIlegiveis == 1 ? "l" : "is") + " de " + nome);
    }
    if (t && !t->erro.empty()) l += " (" + t->erro.substr(0, 300) + ")";
    r.linhas.push_back(l);
  }
  return r;
}

// A plain before-and-after listing that judges nothing: a table unknown before shows "?", one gone
// afterwards shows "ausente".
std::vector<std::string> LinhasContagem(const std::map<std::string, int64_t>& antes,
                                        const std::map<std::string, int64_t>& depois) {
  std::vector<std::string> r;
  r.push_back("Linhas por tabela (antes -> depois):");
  std::map<std::string, bool> nomes;
  for (const auto& [n, v] : antes) nomes[n] = true;
  for (const auto& [n, v] : depois) nomes[n] = true;
  for (const auto& [n, x] : nomes) {
    auto a = antes.find(n);
    auto d = depois.find(n);
    std::string l = "  " + n + ": " + (a == antes.end() ? std::string("?") : std::to_string(a->second)) +
                    " -> " + (d == depois.end() ? std::string("ausente") : std::to_string(d->second));
    // The difference needs a count on both sides: 50 and 48 give "(2 a menos)", while a missing
    // table gets no suffix.
    if (a != antes.end() && d != depois.end() && d->second < a->second)
      l += " (" + std::to_string(a->second - d->second) + " a menos)";
    r.push_back(l);
  }
  return r;
}

}  // namespace tornafix
