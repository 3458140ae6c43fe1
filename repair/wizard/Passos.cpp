// How the wizard runs and judges its gfix and gbak steps: the watchdog and its question, the
// checks of a backup and of a restored database, the room and rights a step needs.
#include <algorithm>

#include "common/Caminhos.h"
#include "common/Processo.h"
#include "common/platform/plataforma.h"
#include "repair/wizard/Assistente.h"

namespace tornafix {

namespace {
void Juntar(std::string& r, const std::string& mais) {
  if (mais.empty()) return;
  if (!r.empty() && r.substr(r.size() > 1 ? r.size() - 2 : 0) != CRLF) r += CRLF;
  r += mais;
}

std::string Megabytes(int64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB"; }

std::string NomeDoPrograma(const std::string& linha) {
  auto args = nutil::DividirLinhaComando(linha);
  return args.empty() ? std::string("a ferramenta") : nutil::ExtrairNome(args[0]);
}
}  // namespace

TResultadoFerramenta TnAssistente::Rodar(const TComando& cmd, const std::vector<std::string>& vigiados,
                                         bool somenteDono) {
  const std::string programa = NomeDoPrograma(cmd.linha);
  TVigiaFerramenta v;
  v.segundosSemProgresso = SegundosSemProgresso;
  v.arquivos = vigiados;
  v.pararPedido = [this] { return FPararPedido; };
  v.bombear = [this] {
    if (AoAguardarFerramenta) AoAguardarFerramenta();
    else interacao_.ProcessarMensagens();
  };
  v.continuarEsperando = [&, this] {
    return interacao_.SimNao(programa + " não mostra progresso há " + std::to_string(SegundosSemProgresso) +
                             " segundos (um dano pode ter travado o Firebird). continuar esperando?");
  };
  v.somenteDono = somenteDono;
  FPassoEmCurso = true;
  Notificar();
  TResultadoFerramenta r;
  try {
    r = ExecutarFerramenta(cmd.linha, cmd.entrada, v);
  } catch (...) {
    FPassoEmCurso = false;
    Notificar();
    throw;
  }
  FPassoEmCurso = false;
  Notificar();
  if (FPararPedido) {
    FPararPedido = false;
    throw ErroTornafix("Passo interrompido a pedido: " + programa +
                       " foi encerrado. O banco de dados original não foi alterado por esta operação.");
  }
  return r;
}

std::string TnAssistente::BackupJulgado(const TComando& cmd) {
  const std::string log = FGBK + ".log";
  FTabelasBackup = {};
  const TResultadoFerramenta res = Rodar(cmd, {FGBK, log}, true);
  std::string r = res.texto;
  if (plataforma::ArquivoExiste(log)) {
    try {
      Juntar(r, ErrosDoLog(log));
    } catch (const ErroTornafix&) {
      // gbak's own text says why its log is missing or unreadable.
    }
  }
  if (!res.Terminou()) Juntar(r, res.Motivo(NomeDoPrograma(cmd.linha)));
  if (!r.empty()) return r;
  FTabelasBackup = LerTabelasDoLog(log, false);
  if (!FTabelasBackup.terminou)
    return "O backup " + FGBK + " está incompleto: o log " + log + " não tem a linha final do gbak (\"" +
           kFimBackupGbak + "\").";
  const int64_t tamanho = plataforma::TamanhoDe(FGBK);
  if (tamanho <= 0) return "O backup " + FGBK + " está vazio ou não existe.";
  if (FTabelasBackup.bytesEscritos >= 0 && tamanho != FTabelasBackup.bytesEscritos)
    return "O backup " + FGBK + " está incompleto: tem " + std::to_string(tamanho) + " bytes e o gbak escreveu " +
           std::to_string(FTabelasBackup.bytesEscritos) + ".";
  return "";
}

std::string TnAssistente::RestauracaoJulgada(const TComando& cmd, const std::string& banco, const std::string& log) {
  FConferido = {};
  const TResultadoFerramenta res = Rodar(cmd, {banco, log}, false);
  std::string r = res.texto;
  if (plataforma::ArquivoExiste(log)) {
    try {
      Juntar(r, ErrosDoLog(log));
    } catch (const ErroTornafix&) {
    }
  }
  if (!res.Terminou()) Juntar(r, res.Motivo(NomeDoPrograma(cmd.linha)));
  if (!r.empty()) return r;
  const TTabelasDoLog restaurado = LerTabelasDoLog(log, true);
  if (!restaurado.terminou)
    return "A restauração em " + banco + " está incompleta: o log " + log + " não tem a linha final do gbak (\"" +
           kFimRestauracaoGbak + "\").";
  FConferido = ConferirBanco(banco, EditUsuario, EditSenha);
  if (!FConferido.abriu) return "O banco restaurado " + banco + " não abre: " + FConferido.erro;
  if (!FConferido.online) return "O banco restaurado " + banco + " não está online.";
  const size_t esperadas = std::max(FTabelasBackup.tabelas.size(), restaurado.tabelas.size());
  if (FConferido.tabelas < esperadas)
    return "O banco restaurado " + banco + " tem " + std::to_string(FConferido.tabelas) +
           " tabelas; o backup tinha " + std::to_string(esperadas) + ".";
  return "";
}

void TnAssistente::ConferirPasta(const std::string& pasta, int64_t necessario) {
  const std::string p = pasta.empty() ? std::string(".") : pasta;
  if (!plataforma::PastaGravavel(p)) {
    const int e = plataforma::UltimoErro();
    throw ErroTornafix("Não é possível gravar na pasta " + p + " (" + nutil::TextoErroSistema(e) +
                       "): o backup, o log e o banco novo ficam nela. Nada foi alterado.");
  }
  if (necessario <= 0) return;
  const int64_t livre = plataforma::EspacoLivre(p);
  MemoResultado.Adicionar("Espaço necessário em " + p + ": cerca de " + Megabytes(necessario) +
                          (livre >= 0 ? " (livres: " + Megabytes(livre) + ")" : std::string()));
  if (livre >= 0 && livre < necessario)
    throw ErroTornafix("Espaço insuficiente em " + p + ": o trabalho precisa de cerca de " + Megabytes(necessario) +
                       " e há " + Megabytes(livre) + " livres. Nada foi alterado.");
}

void TnAssistente::MostrarContagem() {
  for (const auto& l : LinhasContagem(FTabelasBackup.linhas, FConferido.linhas)) MemoResultado.Adicionar(l);
}

void TnAssistente::MoverDeLadoAvisando(const std::string& caminho, const char* oQue) {
  std::string novo;
  if (!MoverDeLado(caminho, &novo))
    throw ErroTornafix("Impossível guardar " + std::string(oQue) + " " + caminho + ": " +
                       nutil::TextoUltimoErroSistema());
  if (!novo.empty()) MemoResultado.Adicionar(std::string(oQue) + " " + caminho + " guardado em: " + novo);
}

}  // namespace tornafix
