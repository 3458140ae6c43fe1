// The rebuild: one gbak backup and one gbak restore, in place, as a safe copy beside the
// database, from a backup file, or from a database on a remote server into the program's folder.
#include <optional>

#include "common/Caminhos.h"
#include "common/Processo.h"
#include "common/Texto.h"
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
  if (!MoverDeLado(banco)) throw ErroTornafix(nutil::TextoUltimoErroSistema());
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
  FTabelasBackup = {};
  FConferido = {};

  // Where the work writes, and how much: the backup beside the database (or in the program's
  // folder for a remote one) and the new database beside it.
  const bool copiaSegura = !backup && !remoto && botao == TBotaoReconstruir::CopiaSegura;
  const bool noLugar = !backup && !remoto && !copiaSegura;
  const int64_t tamanho = plataforma::TamanhoDe(D);
  ConferirPasta(nutil::ExtrairPasta(FGBK), tamanho > 0 ? (backup ? 3 * tamanho : 2 * tamanho) : 0);
  if (noLugar) ConferirLivre(D);

  if (!backup) {
    MoverDeLado(FGBK);           // a failed rename shows in gbak's own report
    MoverDeLado(FGBK + ".log");
    const TComando cmd = ComandoBackup("");
    MemoResultado.Adicionar("Gbak backup. Aguarde...");
    MemoResultado.Adicionar(cmd.exibicao);
    Repintar();
    const std::string r = BackupJulgado(cmd);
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

  // The final name of the restored database, and the file of that name that it replaces.
  std::string alvo;
  if (remoto) alvo = NomeBancoRemoto(FGBK);
  else if (copiaSegura) alvo = NomeLivre(D);
  else if (noLugar) alvo = D;
  else alvo = FGDBcp;
  const bool substitui = plataforma::ArquivoExiste(alvo);
  std::optional<plataforma::DonoArquivo> dono;
  if (!backup && !remoto) dono = plataforma::LerDono(D);
  else if (substitui) dono = plataforma::LerDono(alvo);
  if (substitui) ConferirLivre(alvo);
  // The restore goes to a new name in the same folder; the names are swapped only once the
  // new database passed its check, so a failed restore leaves everything where it was.
  const std::string ext = nutil::ExtrairExtensao(alvo);
  const std::string destino = substitui ? NomeLivre(TrocarExtensao(alvo, "_restaurando" + ext)) : alvo;
  const std::string log = alvo + ".log";
  MoverDeLado(log);
  MemoResultado.Adicionar("");

  FGDBnw = destino;
  const TComando cmd = ComandoRestaurar(false, destino, log);
  MemoResultado.Adicionar("Gbak restaurar. Aguarde...");
  MemoResultado.Adicionar(cmd.exibicao);
  Repintar();
  std::string r = RestauracaoJulgada(cmd, destino, log);
  if (r.empty() && dono && !plataforma::AplicarDono(destino, *dono))
    r = "Impossível dar ao banco restaurado o dono e as permissões de " + (substitui ? alvo : D) + ": " +
        nutil::TextoUltimoErroSistema();
  if (!r.empty()) {
    const std::string texto = std::string("Impossível recuperar:") + CRLF + CRLF + r;
    MemoResultado.Adicionar("");
    MemoResultado.Adicionar(texto);
    if (plataforma::ArquivoExiste(destino)) {
      ApagarComEspera(destino);
      MemoResultado.Adicionar("Restauração incompleta apagada: " + destino);
    }
    if (substitui) MemoResultado.Adicionar("O banco de dados original continua em: " + alvo);
    MemoResultado.Adicionar(" fim " + DataHoraAtual());
    interacao_.Erro(texto);
    return;
  }

  if (substitui) {
    // The file being replaced keeps a name of its own: "VELHO" for a rebuild in place (an
    // older "VELHO" copy is numbered), a numbered name otherwise.
    ConferirLivre(alvo);
    std::string antigo;
    if (noLugar) {
      antigo = NomeBancoVelho(D);
      RenomearBancoDeLado(antigo);
    } else {
      antigo = NomeLivre(alvo);
    }
    if (!plataforma::RenomearSemSubstituir(alvo, antigo)) {
      const std::string erro = nutil::TextoUltimoErroSistema();
      MemoResultado.Adicionar("O banco reconstruido ficou em: " + destino);
      throw ErroTornafix(erro);
    }
    MemoResultado.Adicionar("");
    MemoResultado.Adicionar(noLugar ? "Arquivo original em:" + antigo : "Banco de dados existente guardado em: " + antigo);
    if (!plataforma::RenomearSemSubstituir(destino, alvo)) {
      const std::string erro = nutil::TextoUltimoErroSistema();
      plataforma::RenomearSemSubstituir(antigo, alvo);  // the original back under its own name
      MemoResultado.Adicionar("O banco reconstruido ficou em: " + destino);
      throw ErroTornafix(erro);
    }
  }
  FGDBnw = alvo;
  MostrarContagem();
  const std::string texto = "Banco de dados reconstruido em: " + FGDBnw;
  MemoResultado.Adicionar("");
  MemoResultado.Adicionar(texto);
  MemoResultado.Adicionar(" fim " + DataHoraAtual());
  FDesfecho = TDesfecho::Reconstruido;
  interacao_.Mensagem(texto);
}

}  // namespace tornafix
