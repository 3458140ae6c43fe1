// The rebuild: one gbak backup and one gbak restore, in place, as a safe copy beside the
// database, from a backup file, or from a database on a remote server into the program's folder.
#include "common/nUtilMini.h"
#include "common/nUtilProcesso.h"
#include "common/platform/plataforma.h"
#include "repair/wizard/Assistente.h"

namespace tornafix {

using nutil::ExtrairExtensao;
using nutil::IguaisSemCaixa;
using nutil::TrocarExtensao;

namespace {
bool Ext(const std::string& D, const char* e) { return IguaisSemCaixa(ExtrairExtensao(D), e); }
}  // namespace

// ---- input kinds and names ------------------------------------------------------------------
std::string PrefixoServidor(const std::string& D) {
  const size_t p = D.find(':');
  return p == std::string::npos ? D : D.substr(0, p);
}

TTipoEntrada TipoEntrada(const std::string& D) {
  if (plataforma::ArquivoExiste(D)) return TTipoEntrada::Local;
  // An absolute path here is a local file that is not there, as a drive-letter path is.
  if (!D.empty() && D[0] == plataforma::Delimitador) return TTipoEntrada::Ausente;
  return PrefixoServidor(D).size() >= 2 ? TTipoEntrada::Remoto : TTipoEntrada::Ausente;
}

std::string UltimoElementoRemoto(const std::string& D) {
  const std::string p = PrefixoServidor(D);
  std::string t = D;
  if (p.find('/') != std::string::npos && t.size() > p.size()) t = t.substr(p.size() + 1);
  size_t k = t.find('/') != std::string::npos ? t.find_last_of('/') : t.find_last_of("\\:");
  return k == std::string::npos ? t : t.substr(k + 1);
}

std::string NomeBackupReconstrucao(const std::string& D) {
  return TrocarExtensao(D, Ext(D, ".gdb") ? ".gbk" : ".fbk");
}

std::string NomeBancoVelho(const std::string& D) {
  return TrocarExtensao(D, Ext(D, ".fdb") ? "VELHO.fdb" : "VELHO.gdb");
}

std::string NomeBancoDoBackup(const std::string& D) {
  return TrocarExtensao(D, Ext(D, ".gbk") ? ".gdb" : ".fdb");
}

std::string NomeBackupRemoto(const std::string& D, const std::string& dirPrograma) {
  return NomeBackupReconstrucao(nutil::IncluirDelimitador(dirPrograma) + UltimoElementoRemoto(D));
}

std::string NomeBancoRemoto(const std::string& backup) {
  return TrocarExtensao(backup, Ext(backup, ".fbk") ? ".fdb" : ".gdb");
}

// ---- safety of renames ------------------------------------------------------------------------
void TnAssistente::ConferirLivre(const std::string& banco) {
  // A database that an engine keeps open must not be renamed under it: the engine would go on
  // writing into the renamed file while the restore creates a new one.
  if (plataforma::ArquivoEmUso(banco))
    throw ErroTornafix("O banco de dados " + banco +
                       " está aberto pelo Firebird. Desconecte os usuários (ou pare o servidor) e tente de novo.");
}

void TnAssistente::RenomearBancoDeLado(const std::string& banco) {
  if (!plataforma::ArquivoExiste(banco)) return;
  ConferirLivre(banco);
  if (!MoverDeLado(banco)) throw ErroTornafix(nutil::TextoUltimoErroWindows());
}

// ---- the rebuild ------------------------------------------------------------------------------
void TnAssistente::Reconstruir(TBotaoReconstruir botao) {
  FDesfecho = TDesfecho::Falha;
  FHabArrumar = FHabProximo = true;
  FPagina = kPaginaRecuperar;  // shown directly; the title stays
  Notificar();
  MemoResultado.Adicionar("");
  MemoResultado.Adicionar(std::string(LegendaBotao(botao)) + " " + DataHoraAtual());

  if (!VersoesCorretas()) {
    MemoResultado.Adicionar("Versão incorreta.");
    return;
  }

  const std::string D = nEditGDB;
  const TTipoEntrada tipo = TipoEntrada(D);
  if (tipo == TTipoEntrada::Ausente) {
    const std::string texto = "Arquivo não existe: " + D;
    MemoResultado.Adicionar(texto);
    Repintar();
    interacao_.Erro(texto);
    return;
  }
  const bool backup = EhArquivoBackup(D);
  const bool remoto = tipo == TTipoEntrada::Remoto;
  if (backup) {
    FGDBcp = NomeBancoDoBackup(D);
    FGBK = D;
  } else {
    FGDBcp = D;
    FGBK = remoto ? NomeBackupRemoto(D, DirPrograma) : NomeBackupReconstrucao(D);
  }
  if (remoto && backup) throw ErroTornafix("não é possível restaurar um backup remoto");

  if (backup) {
    FGDBnw = FGDBcp;
  } else {
    if (remoto) FGBK = NomeBackupRemoto(D, DirPrograma);
    MoverDeLado(FGBK);           // a failed rename shows in gbak's own report
    MoverDeLado(FGBK + ".log");
    const TComando cmd = ComandoBackup("");
    MemoResultado.Adicionar("Gbak backup. Aguarde...");
    MemoResultado.Adicionar(cmd.exibicao);
    Repintar();
    std::string r = ExecutarCapturando(cmd.linha, cmd.entrada);
    r += ErrosDoLog(FGBK + ".log");
    if (!r.empty()) {
      const std::string texto = std::string("Impossível fazer backup:") + CRLF + CRLF + r;
      MemoResultado.Adicionar("");
      MemoResultado.Adicionar(texto);
      interacao_.Erro(texto);
      return;
    }
    MemoResultado.Adicionar("");
    MemoResultado.Adicionar("Backup em " + FGBK);
  }

  // The restore target; an older file of that name is kept under a numbered name.
  if (remoto) {
    FGDBnw = NomeBancoRemoto(FGBK);
    RenomearBancoDeLado(FGDBnw);
  } else if (!backup && botao == TBotaoReconstruir::CopiaSegura) {
    FGDBnw = NomeLivre(D);
  } else if (!backup) {
    FGDBnw = NomeBancoVelho(D);
    RenomearBancoDeLado(FGDBnw);
    ConferirLivre(D);
    if (!plataforma::RenomearSemSubstituir(D, FGDBnw)) throw ErroTornafix(nutil::TextoUltimoErroWindows());
    MemoResultado.Adicionar("");
    MemoResultado.Adicionar("Arquivo original em:" + FGDBnw);
    FGDBnw = D;
  } else {
    RenomearBancoDeLado(FGDBnw);
  }
  MoverDeLado(FGDBnw + ".log");
  MemoResultado.Adicionar("");

  const TComando cmd = ComandoRestaurar(false);
  MemoResultado.Adicionar("Gbak restaurar. Aguarde...");
  MemoResultado.Adicionar(cmd.exibicao);
  Repintar();
  std::string r = ExecutarCapturando(cmd.linha, cmd.entrada);
  r += ErrosDoLog(FGDBnw + ".log");
  if (!r.empty()) {
    const std::string texto = std::string("Impossível recuperar:") + CRLF + CRLF + r;
    MemoResultado.Adicionar("");
    MemoResultado.Adicionar(texto);
    // A half-restored database must not stay under the name the users open; whatever was
    // there before is under its numbered or "VELHO" name.
    if (plataforma::ArquivoExiste(FGDBnw)) {
      ApagarComEspera(FGDBnw);
      MemoResultado.Adicionar("Restauração incompleta apagada: " + FGDBnw);
    }
    MemoResultado.Adicionar(" fim " + DataHoraAtual());
    interacao_.Erro(texto);
    return;
  }
  const std::string texto = "Banco de dados reconstruido em: " + FGDBnw;
  MemoResultado.Adicionar("");
  MemoResultado.Adicionar(texto);
  MemoResultado.Adicionar(" fim " + DataHoraAtual());
  FDesfecho = TDesfecho::Reconstruido;
  interacao_.Mensagem(texto);
}

}  // namespace tornafix
