// gbak as a child process: its log, its output and its progress line as they come.
#include "backup/run/ProcessoGbak.h"

#include <utility>

#include "backup/run/ComandosGbak.h"
#include "common/Processo.h"
#include "common/Texto.h"

namespace velbrak {

TSaidaGbak::TSaidaGbak(nutil::TInteracao* interacao, nutil::TProgressoGbak progresso, std::string& saida)
    : interacao_(interacao), progresso_(std::move(progresso)), saida_(saida) {}

bool TSaidaGbak::AbrirLog(const std::string& log) { return log_.Abrir(log); }

bool TSaidaGbak::FecharLog() {
  if (!guardadas_.Vazio()) {
    std::string guardado = guardadas_.Texto("\r\n");
    guardado.resize(guardado.size() - 2);  // no break after the last line
    nutil::AdicionarTexto(saida_, guardado, "\r\n", false);
    guardadas_ = nutil::TLinhasGuardadas(nutil::kInicioMensagem, nutil::kFimMensagem);
  }
  return log_.Fechar();
}

std::string TSaidaGbak::ErroLog() const { return "Impossível gravar o log do gbak: " + log_.Erro(); }

void TSaidaGbak::Linha(const std::string& linha) {
  log_.Escrever(linha);
  // The output keeps what is not gbak's report (which is in the log) and its errors.
  if (!linha.empty() && (!nutil::LinhaDoRelatorioGbak(linha) || linha.find("ERROR:") != std::string::npos))
    guardadas_.Adicionar(nutil::CortarLinha(linha));
  if (const auto t = progresso_.Linha(linha); t && interacao_) interacao_->Andamento(*t, 0, 0);
}

void TSaidaGbak::MostrarLinha(bool fim) {
  if (interacao_) interacao_->Andamento(progresso_.Texto(), fim ? 1 : 0, fim ? 1 : 0);
}

int32_t ExecutarGbak(nutil::TConfig& config, const std::vector<std::string>& argumentos,
                     const std::string& senha, const std::string& log, const nutil::TProgressoGbak& progresso,
                     nutil::TInteracao& interacao, std::string& saida,
                     const nutil::TCancelamento* cancelamento) {
  saida.clear();
  TSaidaGbak s(&interacao, progresso, saida);
  if (!s.AbrirLog(log)) {
    saida = s.ErroLog();
    return 1;
  }
  s.MostrarLinha();
  // How far gbak is cannot be known before its end: the window's bar shows it is working.
  interacao.Progresso(0, 0);
  nutil::TOpcoesExecucao op;
  op.entrada = senha + "\n";
  // A line the console held back (it rewrites at most ten times a second) shows while gbak
  // is quiet.
  op.aoEsperar = [&s] { s.MostrarLinha(); };
  // gbak runs the Firebird engine in itself for a local database: a stop asks it to end
  // (SIGTERM) and kills it only when it has not ended after a grace.
  op.encerrarComCalma = true;
  std::string linha = nutil::CitarArgumento(ProgramaGbak(config));
  for (const auto& a : argumentos) linha += " " + nutil::CitarArgumento(a);
  const int32_t r = nutil::ExecutarProcesso(
      linha, "",
      [&s, cancelamento](const std::string& l, bool& parar) {
        s.Linha(l);
        if (cancelamento && cancelamento->Parada()) parar = true;
      },
      op);
  if (!s.FecharLog()) nutil::AdicionarTexto(saida, s.ErroLog(), "\r\n", false);
  // The line that ends the work, also where progress is a line every few seconds (a pipe, the
  // journal): the last table and its records.
  if (r == 0) s.MostrarLinha(true);
  return r;
}

}  // namespace velbrak
