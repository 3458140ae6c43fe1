// The smaller steps of a run: destination lines, command lines, backup sets, copies, summary.
#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <clocale>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "backup/run/Execucao.h"
#include "backup/run/Interrupcao.h"
#include "common/Andamento.h"
#include "common/Caminhos.h"
#include "common/Cronometro.h"
#include "common/OperacoesArquivo.h"
#include "common/Processo.h"
#include "common/SaidaPrograma.h"
#include "common/Texto.h"
#include "common/platform/plataforma.h"

namespace velbrak {

TBackupItem ItemDaLinha(const std::string& linha) {
  TBackupItem item;
  item.FileName = linha;
  auto p = linha.find_last_of('/');
  if (p == std::string::npos) {
    item.Dir = "";
  } else {
    item.Dir = linha.substr(0, p + 1);
    item.Dir = nutil::ExcluirDelimitador(item.Dir);
  }
  return item;
}

void TExecucao::AjustarDestinos() {
  auto linhas = DividirLinhas(sessao_.Job.PastasDestino);
  bool mudou = false;
  for (auto& l : linhas) {
    std::string ajustada = nutil::IncluirDelimitador(l);
    if (ajustada != l) {
      l = ajustada;
      mudou = true;
    }
  }
  if (mudou) {
    sessao_.Job.PastasDestino = JuntarLinhas(linhas);
    sessao_.Alterado = true;
  }
}

std::string ProgramaDaLinha(const std::string& nome) {
  if (nome.empty()) return {};
  if (nome.find('/') != std::string::npos) {
    std::string c = nome[0] == '/' ? nome : plataforma::PastaAtual() + "/" + nome;
    return plataforma::CaminhoExiste(c) ? c : std::string();
  }
  // PATH unset: the folders a login shell would search (systemd's default).
  std::string path = plataforma::VariavelAmbiente("PATH");
  if (!plataforma::VariavelDefinida("PATH"))
    path = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
  size_t i = 0;
  for (;;) {
    const size_t f = path.find(':', i);
    std::string pasta = path.substr(i, f == std::string::npos ? std::string::npos : f - i);
    if (pasta.empty()) pasta = plataforma::PastaAtual();  // an empty entry is the current folder
    std::string c = nutil::IncluirDelimitador(pasta) + nome;
    if (plataforma::ArquivoExecutavel(c)) return c;
    if (f == std::string::npos) break;
    i = f + 1;
  }
  return {};
}

void TExecucao::ExecutarLinhasComando() {
  for (const auto& linha : DividirLinhas(sessao_.Job.LinhasComando)) {
    if (linha.empty()) continue;
    // The program is the quoted text, or the text up to the first blank; it runs in its own
    // folder with the whole line as its command line.
    std::string programa;
    if (linha[0] == '"') {
      auto f = linha.find('"', 1);
      programa = linha.substr(1, f == std::string::npos ? std::string::npos : f - 1);
    } else {
      programa = linha.substr(0, linha.find(' '));
    }
    if (programa.empty()) continue;
    // As a shell finds it: a name with a "/" is that file (from the current folder when
    // relative), a bare name is looked up on PATH.
    const std::string nome = programa;
    programa = ProgramaDaLinha(nome);
    if (programa.empty()) {
      sessao_.Interacao().Relatar("Linha de comando: " + MascararSenhas(linha) +
                                      ": não iniciou (programa \"" + nome + "\" não encontrado" +
                                      (nome.find('/') == std::string::npos ? " no PATH" : "") + ")",
                                  nutil::TNivel::Aviso);
      continue;
    }
    std::vector<std::string> args = nutil::DividirLinhaComando(linha);
    if (!args.empty()) args.erase(args.begin());
    plataforma::TOpcoesProcesso op;
    op.pastaTrabalho = nutil::ExtrairPasta(programa);
    op.prioridadeAlta = true;
    plataforma::TProcesso p;
    // The line's outcome never changes the run's: the console says what it was.
    const std::string mostrada = "Linha de comando: " + MascararSenhas(linha);
    if (!p.Iniciar(programa, args, op)) {
      sessao_.Interacao().Relatar(
          mostrada + ": não iniciou (" + plataforma::TextoSistemaErro(plataforma::UltimoErro()) + ")",
          nutil::TNivel::Aviso);
      continue;
    }
    sessao_.Interacao().Relatar(mostrada, nutil::TNivel::Info);
    char buf[4096];
    // The child's output is not shown; it is drained so the child never blocks on it.
    while (p.Ler(buf, sizeof buf) > 0) {
    }
    const int codigo = p.Aguardar();
    const int sinal = p.SinalTermino();
    const std::string fim = sinal ? "terminou pelo sinal " + std::to_string(sinal)
                                  : "terminou com o código " + std::to_string(codigo);
    sessao_.Interacao().Relatar(mostrada + ": " + fim,
                                codigo == 0 && !sinal ? nutil::TNivel::Info : nutil::TNivel::Aviso);
  }
}

std::string TExecucao::ExtensaoBackup() const { return ExtensaoDoArquivador(sessao_.Job.Usar7Zip); }

void TExecucao::MontarConjuntos(TListaConjuntos& conjuntos) {
  const std::string data = Relogio ? sessao_.NomePelaMascara(Relogio()) : sessao_.NomePelaMascara();
  const auto linhas = DividirLinhas(sessao_.Job.PastasOrigem);
  size_t atual = 0;
  size_t indice = 0;
  while (indice < linhas.size()) {
    std::string prefixo;
    bool novo = false;
    while (indice < linhas.size()) {
      const std::string& l = linhas[indice++];
      if (l.empty()) continue;
      if (l[0] == '_') {
        prefixo = l.substr(0, l.find(';'));
        conjuntos[atual].Prefix = prefixo;
        novo = true;
        break;
      }
      conjuntos[atual].BackupItems.push_back(ItemDaLinha(l));
    }
    // An archive of the same name from an earlier run stays until the new one is complete.
    std::string nome = data + prefixo + ExtensaoBackup();
    conjuntos[atual].FileBackup.push_back(nome);
    if (novo) {
      conjuntos.emplace_back();
      atual = conjuntos.size() - 1;
    }
  }
  // Set 0 may hold only database backups and no source line: it still gets its name.
  if (linhas.empty() && conjuntos[0].FileBackup.empty()) {
    std::string nome = data + ExtensaoBackup();
    conjuntos[0].FileBackup.push_back(nome);
  }
}

std::string TExecucao::MostrarResumo(const TListaConjuntos& conjuntos, nutil::TCronometro& cronometro) {
  int64_t total = 0;
  for (const auto& c : conjuntos)
    for (const auto& nome : c.FileBackup) {
      // An older file of the same name that this run did not replace is not counted.
      if (!Pronto(nome)) continue;
      int64_t t = nutil::TamanhoArquivo(contexto_.DirDestino + nome);
      if (t > 0) total += t / 1024;
    }
  // Two decimals with the user's decimal separator.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%" PRId64 ".00", total);
  std::string numero = buf;
  const char* sep = std::localeconv() ? std::localeconv()->decimal_point : ".";
  if (sep && *sep && std::string(sep) != ".") numero.replace(numero.find('.'), 1, sep);
  resumo_ =
      "Backup Finalizado! Com " + numero + " kb Em " + TextoDuracaoResumo(nutil::TextoCronometro(cronometro));
  if (!ApagadosPelaRetencao.empty())
    resumo_ +=
        "; " + std::to_string(ApagadosPelaRetencao.size()) + " arquivo(s) antigo(s) apagado(s) pela retenção";
  for (const auto& t : TestesRestauro) resumo_ += "; " + t.Item + ": " + TextoTeste(t);
  if (!ResumoFinal || !sessao_.ModoAutomatico) sessao_.Interacao().Status(LinhaDoFim());
  return resumo_;
}

TResultadoExecucao TExecucao::Resultado() const {
  return (!Falhas.empty() || FalhaEmEntrada) ? TResultadoExecucao::ComFalhas : TResultadoExecucao::Sucesso;
}

std::string TExecucao::LinhaDoFim() const {
  return resumo_ + " — " + TextoDesfecho(Resultado(), Falhas.size());
}

std::string TextoDesfecho(TResultadoExecucao resultado, size_t falhas) {
  if (resultado == TResultadoExecucao::Sucesso) return nutil::SignificadoSaida(nutil::kSaidaOk);
  // An entry that failed left its record: at least one.
  falhas = std::max<size_t>(falhas, 1);
  return "com " + std::to_string(falhas) + (falhas == 1 ? " falha" : " falhas") + " (código " +
         std::to_string(nutil::kSaidaComFalhas) + ")";
}

std::string TextoDuracaoResumo(const std::string& textoTempo) {
  // The stopwatch's text hides with "#" the digits finer than its precision: they go, and so
  // does a separator left with nothing after it.
  std::string r = textoTempo;
  while (!r.empty() && r.back() == '#') r.pop_back();
  while (!r.empty() && (r.back() == '.' || r.back() == ',')) r.pop_back();
  return r;
}

void CancelarExecucao(TSessaoBackup& sessao) {
  {
    std::lock_guard<std::mutex> trava(sessao.TravaExecucao);
    if (!sessao.ExecucaoAtual) return;
  }
  // The run goes on while the question waits; what it is doing is looked at again once the
  // user said Yes.
  if (!sessao.Interacao().SimNao("Cancelar Salvora?")) return;
  std::lock_guard<std::mutex> trava(sessao.TravaExecucao);
  TContextoExecucao* c = sessao.ExecucaoAtual;
  if (!c) return;  // the run ended meanwhile
  c->Cancelamento.Cancelar();
}

}  // namespace velbrak
