// The rebuild: one gbak backup and one gbak restore, in place, as a safe copy beside the
// database, from a backup file, or from a database on a remote server into the program's folder.
#include <optional>
#include "common/Caminhos.h"
#include "common/Processo.h"
#include "common/Texto.h"
#include "common/platform/plataforma.h"
#include "repair/wizard/Assistente.h"

namespace tornafix {

using nutil::TrocarExtensao;

// ---- safety of renames ------------------------------------------------------------------------
void TAssistente::ConferirLivre(const std::string& banco) {
  // A database that an engine keeps open must not be renamed under it: the engine would go on
  // writing into the renamed file while the restore creates a new one.
  if (plataforma::ArquivoEmUso(banco))
    throw TErroTornafix(
        "O banco de dados " + banco +
        " está aberto pelo Firebird. Desconecte os usuários (ou pare o servidor) e tente de novo.");
}

void TAssistente::RenomearBancoDeLado(const std::string& banco) {
  if (!plataforma::ArquivoExiste(banco)) return;
  ConferirLivre(banco);
  if (!MoverDeLado(banco)) throw TErroTornafix(nutil::TextoUltimoErroSistema());
}

// ---- the rebuild ------------------------------------------------------------------------------
void TAssistente::ExecutarReconstrucao(TModoReconstrucao modo) {
  FDesfecho = TDesfecho::Falha;
  FPodeArrumar = FPodeAvancar = true;
  FPagina = kPaginaRecuperar;  // shown directly; the title stays
  Notificar();
  Relatorio.Adicionar("");
  // The button's caption, with its accelerator mark where the front-end shows one.
  std::string legenda = LegendaModo(modo);
  if (!LegendasComAtalho) legenda = SemAtalho(legenda);
  Relatorio.Adicionar(legenda + " " + DataHoraAtual());

  TPlanoReconstrucao plano;
  if (!PrepararReconstrucao(modo, plano)) return;
  if (!plano.backup && !BackupDaReconstrucao()) return;
  const TDestinoRestauracao destino = DestinoDaRestauracao(plano);
  if (!RestauracaoDaReconstrucao(plano, destino)) return;
  if (destino.substitui) TrocarPeloRestaurado(plano, destino);
  else DarNomeFinal(destino.destino, destino.alvo, "o banco reconstruido");
  RelatarReconstrucao(destino.alvo);
}

bool TAssistente::PrepararReconstrucao(TModoReconstrucao modo, TPlanoReconstrucao& plano) {
  if (!VersoesCorretas()) {
    Relatorio.Adicionar("Versão incorreta.");
    return false;
  }

  const std::string D = Banco;
  const TTipoEntrada tipo = TipoEntrada(D);
  if (tipo == TTipoEntrada::Ausente) {
    const std::string texto = "Arquivo não existe: " + D;
    Relatorio.Adicionar(texto);
    Repintar();
    interacao_.Erro(texto);
    return false;
  }
  plano.banco = D;
  plano.backup = EhArquivoBackup(D);
  plano.remoto = tipo == TTipoEntrada::Remoto;
  if (plano.remoto && plano.backup) throw TErroTornafix("não é possível restaurar um backup remoto");
  // A database on a server is rebuilt into the working folder, never into the program's own.
  std::string obra;
  if (plano.remoto) {
    obra = PastaDaObraRemota();
    if (obra.empty()) {
      FDesfecho = TDesfecho::Nenhum;
      return false;
    }
  }
  // The database this work makes or replaces: a backup file is restored into its database.
  if (plano.backup) TravarBanco(NomeBancoDoBackup(D));
  else TravarBanco(D, obra);
  // A database shut down or locked by nbackup: the offer that fits first.
  if (!plano.backup && !plano.remoto && !ConferirEstado(D, true)) return false;
  if (plano.backup) {
    FBaseOrigem = NomeBancoDoBackup(D);
    FBackup = D;
  } else {
    FBaseOrigem = D;
    FBackup = plano.remoto ? NomeBackupRemoto(D, obra) : NomeBackupReconstrucao(D);
  }
  FTabelasBackup = {};
  FConferido = {};

  // Where the work writes, and how much: the backup beside the database (or in the program's
  // folder for a remote one) and the new database beside it.
  plano.copiaSegura = !plano.backup && !plano.remoto && modo == TModoReconstrucao::CopiaSegura;
  plano.noLugar = !plano.backup && !plano.remoto && !plano.copiaSegura;
  const int64_t tamanho = plano.remoto ? TamanhoRemoto(D) : plataforma::TamanhoDe(D);
  if (plano.remoto && tamanho < 0) Relatorio.Adicionar("O tamanho do banco no servidor não pôde ser lido.");
  ConferirPasta(nutil::ExtrairPasta(FBackup), tamanho > 0 ? (plano.backup ? 3 * tamanho : 2 * tamanho) : 0);
  if (plano.noLugar) ConferirLivre(D);
  return true;
}

bool TAssistente::BackupDaReconstrucao() {
  GuardarAnteriores(FBackup, "Backup anterior");
  const TComando cmd = ComandoBackup("", NomeParcial(FBackup));
  AnunciarPasso("Gbak backup. Aguarde...", cmd);
  const std::string r = BackupJulgado(cmd, NomeParcial(FBackup));
  if (!r.empty()) {
    const std::string texto = std::string("Impossível fazer backup:") + CRLF + CRLF + r;
    AdicionarResultado(texto);
    RelatarOndeEstao();
    interacao_.Erro(texto);
    return false;
  }
  AdicionarResultado("Backup em " + FBackup);
  return true;
}

TAssistente::TDestinoRestauracao TAssistente::DestinoDaRestauracao(const TPlanoReconstrucao& plano) {
  // The final name of the restored database, and the file of that name that it replaces.
  TDestinoRestauracao d;
  if (plano.remoto) d.alvo = NomeBancoRemoto(FBackup);
  else if (plano.copiaSegura) d.alvo = NomeLivre(plano.banco);
  else if (plano.noLugar) d.alvo = plano.banco;
  else d.alvo = FBaseOrigem;
  d.substitui = plataforma::ArquivoExiste(d.alvo);
  if (!plano.backup && !plano.remoto) d.dono = plataforma::LerDono(plano.banco);
  else if (d.substitui) d.dono = plataforma::LerDono(d.alvo);
  if (d.substitui) ConferirLivre(d.alvo);
  // The restore goes to a new name in the same folder, which becomes the final one only once
  // the new database passed its check: a failed or stopped restore leaves nothing under it.
  const std::string ext = nutil::ExtrairExtensao(d.alvo);
  d.destino = NomeLivre(TrocarExtensao(d.alvo, "_restaurando" + ext));
  d.log = d.alvo + ".log";
  return d;
}

bool TAssistente::RestauracaoDaReconstrucao(const TPlanoReconstrucao& plano, const TDestinoRestauracao& d) {
  // An earlier restore's log goes aside under the number its database would get.
  if (plataforma::ArquivoExiste(d.log)) {
    const std::string novo = NomeDoPar(d.alvo) + ".log";
    if (!RenomearComDelta(d.log, novo))
      throw TErroTornafix("Impossível guardar Log anterior " + d.log + ": " +
                          nutil::TextoUltimoErroSistema());
    Relatorio.Adicionar("Log anterior " + d.log + " guardado em: " + novo);
  }
  Relatorio.Adicionar("");

  FBaseNova = d.destino;
  const TComando cmd = ComandoRestaurar(false, d.destino, d.log);
  AnunciarPasso("Gbak restaurar. Aguarde...", cmd);
  std::string r;
  {
    TArquivoParcial restaurando(*this, d.destino, "Restauração incompleta apagada: ");
    r = RestauracaoJulgada(cmd, d.destino, d.log);
    if (r.empty() && d.dono && !plataforma::AplicarDono(d.destino, *d.dono))
      r = "Impossível dar ao banco restaurado o dono e as permissões de " +
          (d.substitui ? d.alvo : plano.banco) + ": " + nutil::TextoUltimoErroSistema();
    if (r.empty()) {
      restaurando.Confirmar();
      return true;
    }
    AdicionarResultado(std::string("Impossível recuperar:") + CRLF + CRLF + r);
  }
  const std::string texto = std::string("Impossível recuperar:") + CRLF + CRLF + r;
  RelatarOndeEstao();
  if (d.substitui && d.alvo != plano.banco)
    Relatorio.Adicionar("O banco de dados que ficaria no lugar continua em: " + d.alvo);
  Relatorio.Adicionar(" fim " + DataHoraAtual());
  interacao_.Erro(texto);
  return false;
}

void TAssistente::TrocarPeloRestaurado(const TPlanoReconstrucao& plano, const TDestinoRestauracao& d) {
  // The file being replaced keeps a name of its own: "VELHO" for a rebuild in place (an
  // older "VELHO" copy is numbered), a numbered name otherwise.
  ConferirLivre(d.alvo);
  std::string antigo;
  if (plano.noLugar) {
    antigo = NomeBancoVelho(plano.banco);
    RenomearBancoDeLado(antigo);
  } else {
    antigo = NomeLivre(d.alvo, {kSufixoDelta});
  }
  if (!RenomearComDelta(d.alvo, antigo)) {
    const std::string erro = nutil::TextoUltimoErroSistema();
    Relatorio.Adicionar("O banco reconstruido ficou em: " + d.destino);
    throw TErroTornafix(erro);
  }
  AdicionarResultado(plano.noLugar ? "Arquivo original em:" + antigo
                                   : "Banco de dados existente guardado em: " + antigo);
  if (!plataforma::RenomearSemSubstituir(d.destino, d.alvo)) {
    const std::string erro = nutil::TextoUltimoErroSistema();
    plataforma::RenomearSemSubstituir(antigo, d.alvo);  // the original back under its own name
    Relatorio.Adicionar("O banco reconstruido ficou em: " + d.destino);
    throw TErroTornafix(erro);
  }
}

void TAssistente::RelatarReconstrucao(const std::string& alvo) {
  FBaseNova = alvo;
  MostrarContagem();
  const std::string texto = "Banco de dados reconstruido em: " + FBaseNova;
  AdicionarResultado(texto);
  Relatorio.Adicionar(" fim " + DataHoraAtual());
  FDesfecho = TDesfecho::Reconstruido;
  interacao_.Mensagem(texto);
}

}  // namespace tornafix
