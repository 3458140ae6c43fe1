// How the wizard runs and judges its gfix and gbak steps: the watchdog and its question, the
// checks of a backup and of a restored database, the room and rights a step needs.
#include <algorithm>
#include <functional>
#include <utility>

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

// Sets a flag for as long as it lives (a tool runs), and tells the window on both ends.
class MarcaEnquantoVive {
 public:
  MarcaEnquantoVive(bool& marca, std::function<void()> notificar)
      : marca_(marca), notificar_(std::move(notificar)) {
    marca_ = true;
    notificar_();
  }
  ~MarcaEnquantoVive() {
    marca_ = false;
    notificar_();
  }
  MarcaEnquantoVive(const MarcaEnquantoVive&) = delete;
  MarcaEnquantoVive& operator=(const MarcaEnquantoVive&) = delete;

 private:
  bool& marca_;
  std::function<void()> notificar_;
};
}  // namespace

TResultadoFerramenta TAssistente::Rodar(const TComando& cmd, const std::vector<std::string>& vigiados,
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
  TResultadoFerramenta r;
  {
    MarcaEnquantoVive emCurso(FPassoEmCurso, [this] { Notificar(); });
    r = ExecutarFerramenta(cmd.linha, cmd.entrada, v);
  }
  if (FPararPedido) {
    FPararPedido = false;
    throw ErroTornafix("Passo interrompido a pedido: " + programa +
                       " foi encerrado. O banco de dados original não foi alterado por esta operação.");
  }
  return r;
}

std::string TAssistente::RodarGbak(const TComando& cmd, const std::string& log, const std::string& arquivo,
                                   bool somenteDono) {
  const TResultadoFerramenta res = Rodar(cmd, {arquivo, log}, somenteDono);
  std::string r = res.texto;
  if (plataforma::ArquivoExiste(log)) {
    try {
      Juntar(r, ErrosDoLog(log));
    } catch (const ErroTornafix&) {
      // A log that cannot be read adds nothing here: gbak's own text says why, and the check
      // of the log's last line that follows a clean end refuses the result.
    }
  }
  if (!res.Terminou()) Juntar(r, res.Motivo(NomeDoPrograma(cmd.linha)));
  return r;
}

std::string TAssistente::BackupJulgado(const TComando& cmd) {
  const std::string log = FBackup + ".log";
  FTabelasBackup = {};
  const std::string r = RodarGbak(cmd, log, FBackup, true);
  if (!r.empty()) return r;
  FTabelasBackup = LerTabelasDoLog(log, false);
  if (!FTabelasBackup.terminou)
    return "O backup " + FBackup + " está incompleto: o log " + log + " não tem a linha final do gbak (\"" +
           kFimBackupGbak + "\").";
  const int64_t tamanho = plataforma::TamanhoDe(FBackup);
  if (tamanho <= 0) return "O backup " + FBackup + " está vazio ou não existe.";
  if (FTabelasBackup.bytesEscritos >= 0 && tamanho != FTabelasBackup.bytesEscritos)
    return "O backup " + FBackup + " está incompleto: tem " + std::to_string(tamanho) +
           " bytes e o gbak escreveu " + std::to_string(FTabelasBackup.bytesEscritos) + ".";
  return "";
}

std::string TAssistente::RestauracaoJulgada(const TComando& cmd, const std::string& banco,
                                            const std::string& log) {
  FConferido = {};
  const std::string r = RodarGbak(cmd, log, banco, false);
  if (!r.empty()) return r;
  const TTabelasDoLog restaurado = LerTabelasDoLog(log, true);
  if (!restaurado.terminou)
    return "A restauração em " + banco + " está incompleta: o log " + log +
           " não tem a linha final do gbak (\"" + kFimRestauracaoGbak + "\").";
  FConferido = ConferirBanco(banco, Usuario, Senha);
  if (!FConferido.abriu) return "O banco restaurado " + banco + " não abre: " + FConferido.erro;
  if (!FConferido.online) return "O banco restaurado " + banco + " não está online.";
  const size_t esperadas = std::max(FTabelasBackup.tabelas.size(), restaurado.tabelas.size());
  if (FConferido.tabelas < esperadas)
    return "O banco restaurado " + banco + " tem " + std::to_string(FConferido.tabelas) +
           " tabelas; o backup tinha " + std::to_string(esperadas) + ".";
  return "";
}

void TAssistente::ConferirPasta(const std::string& pasta, int64_t necessario) {
  const std::string p = pasta.empty() ? std::string(".") : pasta;
  if (!plataforma::PastaGravavel(p)) {
    const int e = plataforma::UltimoErro();
    throw ErroTornafix("Não é possível gravar na pasta " + p + " (" + nutil::TextoErroSistema(e) +
                       "): o backup, o log e o banco novo ficam nela. Nada foi alterado.");
  }
  if (necessario <= 0) return;
  const int64_t livre = plataforma::EspacoLivre(p);
  Relatorio.Adicionar("Espaço necessário em " + p + ": cerca de " + Megabytes(necessario) +
                      (livre >= 0 ? " (livres: " + Megabytes(livre) + ")" : std::string()));
  if (livre >= 0 && livre < necessario)
    throw ErroTornafix("Espaço insuficiente em " + p + ": o trabalho precisa de cerca de " +
                       Megabytes(necessario) + " e há " + Megabytes(livre) + " livres. Nada foi alterado.");
}

void TAssistente::MostrarContagem() {
  for (const auto& l : LinhasContagem(FTabelasBackup.linhas, FConferido.linhas)) Relatorio.Adicionar(l);
}

void TAssistente::MoverDeLadoAvisando(const std::string& caminho, const char* oQue) {
  std::string novo;
  if (!MoverDeLado(caminho, &novo))
    throw ErroTornafix("Impossível guardar " + std::string(oQue) + " " + caminho + ": " +
                       nutil::TextoUltimoErroSistema());
  if (!novo.empty()) Relatorio.Adicionar(std::string(oQue) + " " + caminho + " guardado em: " + novo);
}

}  // namespace tornafix
