// The test restore of each database backup, into a scratch database that never outlives it.
#include "backup/run/TesteRestauro.h"

#include <cstdlib>

#include <cstdio>

#include "backup/run/ComandosGbak.h"
#include "backup/run/Execucao.h"
#include "backup/run/Interrupcao.h"
#include "backup/run/Restauro.h"
#include "backup/run/TesteAoLado.h"
#include "build_settings.h"
#include "common/Caminhos.h"
#include "common/Texto.h"
#include "common/firebird/FbCliente.h"
#include "common/firebird/ProgressoGbak.h"
#include "common/platform/plataforma.h"

namespace velbrak {

namespace {

// The text after "gbak:" of a log line, without its line end; false for a line of another kind.
bool TextoGbak(std::string linha, std::string& texto) {
  while (!linha.empty() && (linha.back() == '\r' || linha.back() == '\n')) linha.pop_back();
  if (linha.rfind("gbak:", 0) != 0) return false;
  texto = linha.substr(5);
  return true;
}

std::string Megabytes(double bytes) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f MB", bytes / 1048576.0);
  return b;
}

// What the test restore's progress line says runs.
constexpr const char* kRotuloTeste = "GBAK teste de restauração";

// Free room under which a failed test restore is taken for a full disk.
constexpr int64_t kQuaseCheio = 1 << 20;

// The scratch database, deleted when it goes out of scope.
struct TBaseDeTeste {
  std::string caminho;
  ~TBaseDeTeste() { plataforma::ApagarArquivo(caminho); }
};

}  // namespace

std::vector<TTabelaDoBackup> TabelasDoLogGbak(const std::string& textoLog) {
  std::vector<TTabelaDoBackup> r;
  size_t comDados = std::string::npos;  // the table of the last "writing data for table" line
  size_t i = 0;
  while (i < textoLog.size()) {
    size_t f = textoLog.find('\n', i);
    const std::string linha = textoLog.substr(i, f == std::string::npos ? std::string::npos : f - i);
    i = f == std::string::npos ? textoLog.size() : f + 1;
    std::string t;
    if (!TextoGbak(linha, t)) continue;
    const std::string a = nutil::Aparar(t);
    // "    writing table X" lists a table; "writing table constraints" (not indented) does not.
    if (a.rfind("writing table ", 0) == 0 && !t.empty() && t[0] == ' ') {
      r.push_back({nutil::Aparar(a.substr(14)), -1});
      comDados = std::string::npos;
    } else if (a.rfind("writing data for table ", 0) == 0) {
      const std::string nome = nutil::Aparar(a.substr(23));
      comDados = std::string::npos;
      for (size_t k = 0; k < r.size(); ++k)
        if (r[k].Nome == nome) comDados = k;
    } else if (comDados != std::string::npos && nutil::TerminaCom(a, " records written")) {
      // A large table gets a line every ten thousand records and its total last.
      try {
        r[comDados].Registros = std::stoll(a.substr(0, a.size() - 16));
      } catch (const std::exception&) {
        // Not a count: the table's rows stay unknown and are not compared.
      }
    }
  }
  return r;
}

std::string CaminhoBaseDeTeste(const std::string& pasta, const std::string& nomeBackup) {
  std::string nome = nomeBackup;
  const std::string ext = nutil::ExtrairExtensao(nome);
  if (!ext.empty()) nome.erase(nome.size() - ext.size());
  const std::string base = pasta + ".teste-" + nome + "-" + std::to_string(plataforma::IdProcesso());
  std::string c = base + ".fdb";
  for (int n = 2; plataforma::CaminhoExiste(c); ++n) c = base + "." + std::to_string(n) + ".fdb";
  return c;
}

int PidDaBaseDeTeste(const std::string& nome) {
  if (!nome.starts_with(".teste-") || !nome.ends_with(".fdb")) return 0;
  // The name a restore beside the backup writes first: ".teste-NAME-PID-PID.parcial.fdb".
  if (nome.ends_with(".parcial.fdb")) {
    const std::string resto = nome.substr(0, nome.size() - 12);
    const size_t traco = resto.find_last_of('-');
    return traco == std::string::npos ? 0 : PidDaBaseDeTeste(resto.substr(0, traco) + ".fdb");
  }
  std::string resto = nome.substr(0, nome.size() - 4);
  // ".N" of a second scratch database of the same run.
  if (const size_t ponto = resto.find_last_of('.');
      ponto != std::string::npos && ponto + 1 < resto.size() &&
      resto.find_first_not_of("0123456789", ponto + 1) == std::string::npos)
    resto.erase(ponto);
  const size_t traco = resto.find_last_of('-');
  if (traco == std::string::npos || traco < 7 || traco + 1 >= resto.size() || resto.size() - traco > 11 ||
      resto.find_first_not_of("0123456789", traco + 1) != std::string::npos)
    return 0;
  const long pid = std::strtol(resto.c_str() + traco + 1, nullptr, 10);
  return pid > 0 && pid <= 0x7FFFFFFF ? static_cast<int>(pid) : 0;
}

void TExecucao::ApagarBasesDeTesteAbandonadas(const std::string& pasta) {
  std::vector<std::string> abandonadas;
  plataforma::EnumerarPasta(
      pasta,
      [&](const plataforma::TEntradaPasta& e) {
        const int pid = e.pasta ? 0 : PidDaBaseDeTeste(e.nome);
        // A run still going (this one included) keeps its scratch database; so does a file
        // a Firebird engine holds open.
        if (pid > 0 && pid != plataforma::IdProcesso() && !plataforma::ProcessoExiste(pid) &&
            !plataforma::ArquivoEmUso(pasta + e.nome))
          abandonadas.push_back(e.nome);
        return true;
      },
      true);
  for (const auto& nome : abandonadas) {
    if (plataforma::ApagarArquivo(pasta + nome))
      sessao_.Interacao().Relatar(
          "Base de teste deixada por uma execução interrompida apagada: " + pasta + nome,
          nutil::TNivel::Aviso);
    else
      sessao_.Interacao().Relatar(
          "A base de teste deixada por uma execução interrompida não pôde ser apagada: " + pasta + nome +
              " (" + plataforma::TextoSistemaErro(plataforma::UltimoErro()) + ")",
          nutil::TNivel::Aviso);
  }
}

std::string NomeSqlCitado(const std::string& nome) {
  return "\"" + nutil::SubstituirTodos(nome, "\"", "\"\"") + "\"";
}

std::string TextoTeste(const TTesteDoBackup& t) {
  switch (t.Estado) {
    case TEstadoTeste::Testado:
      return "testado: " + std::to_string(t.Tabelas) + " tabelas, " + std::to_string(t.Registros) +
             " registros";
    case TEstadoTeste::Falhou:
      return "backup não pôde ser restaurado: " + t.Motivo;
    case TEstadoTeste::NaoFeito:
      break;
  }
  return "backup não testado: " + t.Motivo;
}

namespace {

// "" when the folder has room for the scratch database (margem times the backup's size);
// otherwise what the test's line says.
std::string FaltaDeEspaco(int64_t tamanho, const std::string& pasta, double margem) {
  const double precisa = static_cast<double>(tamanho < 0 ? 0 : tamanho) * margem;
  const int64_t livre = plataforma::EspacoLivre(pasta);
  if (livre < 0 || static_cast<double>(livre) >= precisa) return {};
  return "não há espaço para a base de teste em " + pasta + " (livres " +
         Megabytes(static_cast<double>(livre)) + ", necessários " + Megabytes(precisa) +
         "); o backup foi feito, mas não foi testado.";
}

// The scratch database of a test restore, logged in as the entry's own database (SYSDBA and the
// default administrator password when the entry has none).
TEntradaBase EntradaDeTeste(const TEntradaBase& e, const std::string& caminho) {
  TEntradaBase teste;
  teste.Servidor.clear();
  teste.Porta.clear();
  teste.Banco = caminho;
  teste.Usuario = e.Usuario.empty() ? std::string("SYSDBA") : e.Usuario;
  teste.TextoSenha = e.Senha().empty() ? std::string(CORVANE_ADMIN_PASSWORD) : e.Senha();
  teste.SenhaOculta.clear();
  return teste;
}

// Why gbak did not restore the backup: "" when the disk filled during the test (which says
// nothing of the backup: gbak says so in its log, or the log itself could not be written and the
// folder is full with the scratch database still there).
std::string MotivoDoGbak(const TRestauroFeito& r, const std::string& pasta) {
  std::string textoLog;
  try {
    textoLog = nutil::FimDoLog(r.Log);
  } catch (const std::exception&) {
    // The reason then comes from gbak's output, or the line names the log to look at.
  }
  const int64_t resta = plataforma::EspacoLivre(pasta);
  if (textoLog.find("No space left on device") != std::string::npos || (resta >= 0 && resta < kQuaseCheio))
    return {};
  // gbak writes most errors into its log; a backup file that ends too soon is said on its
  // output, after a question for the next volume that nobody answers.
  std::string motivo = ErrosDoLogGbak(textoLog);
  if (motivo.empty()) motivo = ErrosDoLogGbak(r.Saida);
  if (motivo.empty()) motivo = r.Saida;
  if (motivo.empty()) {
    if (r.Codigo == -2) motivo = "gbak não Encontrado.";
    else if (r.Codigo > 128 && r.Codigo < 128 + 65)
      motivo = "gbak terminou pelo sinal " + std::to_string(r.Codigo - 128) + ".";
    else motivo = "gbak terminou sem informar o motivo (veja " + r.Log + ").";
  }
  return motivo;
}

// The restored scratch database against the tables of the backup's log (its own tables when the
// log names none): every table there, with the rows the backup wrote; t counts them. "" or the
// first difference.
std::string CompararTabelas(const TEntradaBase& teste, std::vector<TTabelaDoBackup> tabelas,
                            TTesteDoBackup& t) {
  try {
    nutil::TFbConexao c(ConexaoDaEntrada(teste, teste.Senha()));
    if (tabelas.empty()) {
      // No table list in the backup's log: the restored database's own tables are counted.
      for (auto& l :
           c.Consultar("select trim(rdb$relation_name) from rdb$relations where rdb$system_flag = 0 and "
                       "rdb$view_blr is null order by 1"))
        if (auto nome = std::get_if<std::string>(&l[0])) tabelas.push_back({*nome, -1});
    }
    for (const auto& tab : tabelas) {
      auto existe =
          c.ValorUnico("select count(*) from rdb$relations where rdb$relation_name = ?", {tab.Nome});
      if (auto v = std::get_if<int64_t>(&existe); !v || *v == 0)
        return "a tabela " + tab.Nome + " do backup não está na base restaurada.";
      auto n = c.ValorUnico("select count(*) from " + NomeSqlCitado(tab.Nome));
      const int64_t linhas = std::get_if<int64_t>(&n) ? std::get<int64_t>(n) : 0;
      if (tab.Registros >= 0 && linhas != tab.Registros)
        return "a tabela " + tab.Nome + " tem " + std::to_string(linhas) +
               " registros na base restaurada; o backup gravou " + std::to_string(tab.Registros) + ".";
      ++t.Tabelas;
      t.Registros += linhas;
    }
  } catch (const std::exception& ex) {
    return std::string("a base restaurada não abre: ") + ex.what();
  }
  return {};
}

}  // namespace

bool TExecucao::TestarBackup(size_t i, const std::string& backup, TTesteAoLado* aoLado) {
  const TEntradaBase& e = sessao_.Job.Bases[i];
  TTesteDoBackup t{e.AsText(false), e.Banco};
  const std::string pasta = nutil::ExtrairPasta(backup);
  // A test that could not be made leaves the backup as it is: a warning, no failure.
  auto naoFeito = [&](std::string motivo) {
    t.Motivo = std::move(motivo);
    TestesRestauro.push_back(t);
    sessao_.Interacao().Status("Aviso: " + e.Banco + ": " + TextoTeste(t));
    return true;
  };
  // Room first: a scratch database that fills the working folder would cost the archive (the
  // restore beside the backup had it checked before both started).
  if (std::string falta =
          aoLado ? std::string() : FaltaDeEspaco(plataforma::TamanhoDe(backup), pasta, MargemEspacoTeste);
      !falta.empty())
    return naoFeito(std::move(falta));

  std::vector<TTabelaDoBackup> tabelas;
  try {
    // A log cut at its cap lacks tables; the counts are then not compared.
    if (plataforma::TamanhoDe(backup + ".log") < static_cast<int64_t>(nutil::kMaximoLogGbak))
      tabelas = TabelasDoLogGbak(plataforma::LerArquivoInteiro(backup + ".log"));
  } catch (const std::exception&) {
    // The backup's own log was judged when the backup ended; without it no count is compared.
  }
  if (!aoLado) sessao_.Interacao().Status("Teste de restauro: " + e.Banco);
  std::string motivo;
  TRestauroFeito r;
  {
    // gbak's -c never replaces a file; the scratch database goes whatever happens below.
    TBaseDeTeste base{aoLado ? aoLado->Base() : CaminhoBaseDeTeste(pasta, nutil::ExtrairNome(backup))};
    const TEntradaBase teste = EntradaDeTeste(e, base.caminho);
    contexto_.Log7Zip.clear();
    r = aoLado ? aoLado->Feito()
               : RestaurarBase(teste, backup, sessao_.Config(), sessao_.Interacao(), contexto_.Cancelamento,
                               {.Substituir = false,
                                .Log = backup + ".teste.log",
                                .Rotulo = kRotuloTeste,
                                .NomeNaLinha = nutil::ExtrairNome(e.Banco)});
    contexto_.LogGbak = r.Saida;
    switch (r.Desfecho) {
      case TDesfechoRestauro::Restaurada:
        motivo = CompararTabelas(teste, std::move(tabelas), t);
        break;
      case TDesfechoRestauro::Interrompida:
        plataforma::ApagarArquivo(base.caminho);
        VerificarInterrupcao();
        [[fallthrough]];
      case TDesfechoRestauro::FalhaGbak:
        motivo = MotivoDoGbak(r, pasta);
        if (motivo.empty())
          return naoFeito("o disco ficou cheio durante o teste em " + pasta +
                          "; o backup foi feito, mas não foi testado.");
        break;
      case TDesfechoRestauro::ForaDeLinha:
        motivo = "a base restaurada ficou fora de linha (shutdown).";
        break;
      case TDesfechoRestauro::NaoAbre:
        motivo = "a base restaurada não abre: " + r.Motivo;
        break;
      case TDesfechoRestauro::Recusada:
        motivo = r.Motivo;
        break;
    }
  }
  VerificarInterrupcao();
  if (motivo.empty()) {
    t.Estado = TEstadoTeste::Testado;
    TestesRestauro.push_back(t);
    sessao_.Interacao().Status(e.Banco + ": " + TextoTeste(t));
    return true;
  }
  RegistrarTesteFalho(t, motivo, r.Codigo, e);
  return false;
}

std::shared_ptr<TTesteAoLado> TExecucao::IniciarTesteAoLado(const TEntradaBase& e, const std::string& backup,
                                                            TBackupEmEscrita& escrita) {
  if (!sessao_.Job.TestarBackups) return nullptr;
  // Room first, before either starts, by the database's own size (a backup is smaller than its
  // database); a database whose size is not known here, or without that room, is tested from
  // the file once written, which checks the room by the backup's size.
  const std::string pasta = nutil::ExtrairPasta(backup);
  const int64_t tamanho = plataforma::TamanhoDe(e.Banco);
  if (tamanho <= 0 || !FaltaDeEspaco(tamanho, pasta, MargemEspacoTeste).empty()) return nullptr;
  sessao_.Interacao().Status("Teste de restauro: " + e.Banco);
  try {
    return std::make_shared<TTesteAoLado>(
        sessao_.Config(), EntradaDeTeste(e, CaminhoBaseDeTeste(pasta, nutil::ExtrairNome(backup))),
        backup + ".teste.log", kRotuloTeste, nutil::ExtrairNome(e.Banco), escrita, backup,
        [this] { return contexto_.Cancelamento.Parada(); });
  } catch (const std::exception&) {
    return nullptr;  // gbak could not start beside the backup: the file is tested afterwards
  }
}

void TExecucao::RegistrarTesteFalho(TTesteDoBackup t, const std::string& motivo, int32_t codigo,
                                    const TEntradaBase& e) {
  t.Estado = TEstadoTeste::Falhou;
  t.Motivo = motivo;
  t.Tabelas = 0;
  t.Registros = 0;
  TestesRestauro.push_back(t);
  const std::string falha = "Teste de restauro:\r\nError cod: " + std::to_string(codigo) + "\r\n" +
                            e.AsText(false) + "\r\nO backup não pôde ser restaurado: " + motivo;
  FalhaEmEntrada = true;
  Falhar(TPasso::Teste, e.Banco, falha);
  if (sessao_.ModoAutomatico)
    Avisar("Falha ao testar o backup Automático",
           "Ocorreu uma falha ao testar o backup Automático do sistema: o backup não pôde ser restaurado "
           "numa base de "
           "teste. O backup vai para o arquivo mesmo assim, por ser o mais recente. \r\n" +
               falha);
}

void TExecucao::NomearArquivoDosTestes(const TListaConjuntos& conjuntos) {
  if (conjuntos.empty() || conjuntos[0].FileBackup.empty()) return;
  for (const auto& nome : conjuntos[0].FileBackup)
    if (!Pronto(nome)) return;  // the archiving step said where the backups stayed
  const std::string texto =
      "\r\nO backup foi guardado mesmo assim em " + contexto_.DirDestino + conjuntos[0].FileBackup[0] + ".";
  for (auto& f : Falhas) {
    if (f.Passo == TPasso::Teste) f.Mensagem += texto;
  }
}

}  // namespace velbrak
