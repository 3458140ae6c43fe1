/*
 * Keeps daily tasks as pairs of systemd unit files and drives them with systemctl. The unit folder
 * is the only record of which tasks exist: LocalizarTarefa scans it and decodes the task names
 * from the file names, and editing and deleting start from the TTarefa it returns. Changes keep
 * one order: write the files, reload the manager, then enable or disable the timer. Every
 * systemctl call passes through the replaceable runner held by Executor(); Conferir raises when a
 * call fails, while Gerente hands back an answer that undoing and deleting ignore.
 */
#include "backup/system/TarefaDiaria.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "backup/system/UnidadeSystemd.h"
#include "common/Processo.h"
#include "common/Texto.h"
#include "common/platform/plataforma.h"

namespace velbrak {

namespace {

// One runner for the whole process, empty until DefinirExecutorSystemctl sets it; while it is
// empty, Systemctl falls back to ExecutarSystemctl.
TExecutorSystemctl& Executor() {
  static TExecutorSystemctl executor;
  return executor;
}

TRespostaSystemctl Systemctl(const std::vector<std::string>& argumentos) {
  return Executor() ? Executor()(argumentos) : ExecutarSystemctl(argumentos);
}

// Serves error messages only; ExecutarSystemctl builds its own parameter text.
std::string TextoComando(const std::vector<std::string>& argumentos) {
  std::string t = "systemctl";
  for (const auto& a : argumentos) t += " " + nutil::CitarArgumento(a);
  return t;
}

// A call to the tasks' manager: the user's or, for system units, the system's.
std::vector<std::string> Argumentos(std::vector<std::string> a) {
  // The scope option goes in front: "daemon-reload" becomes "--user daemon-reload".
  if (!EscopoUnidades().Sistema) a.insert(a.begin(), "--user");
  return a;
}

TRespostaSystemctl Gerente(const std::vector<std::string>& argumentos) {
  return Systemctl(Argumentos(argumentos));
}

// A checked call: a failure raises with the manager's own message; a user manager that cannot
// be reached (no login session) says how to have one.
void Conferir(const std::vector<std::string>& semEscopo) {
  // Kept with the scope included, so the error names the command as it was really run.
  const std::vector<std::string> argumentos = Argumentos(semEscopo);
  TRespostaSystemctl r = Systemctl(argumentos);
  if (r.Codigo == 0) return;
  std::string mensagem = nutil::Aparar(r.Saida);
  // When systemctl did not start, the output holds the system's reason and goes in parentheses.
  // Otherwise the output itself is the message, or the exit code when there was no output.
  if (r.Codigo == nutil::kResultadoNaoIniciou)
    mensagem = "não foi possível executar o systemctl" + nutil::EnvolverSeNaoVazio(" (", mensagem, ")");
  else if (mensagem.empty()) mensagem = "terminou com o código " + std::to_string(r.Codigo);
  // Lingering concerns user managers only, so the advice is left out for system units.
  if (!EscopoUnidades().Sistema && (mensagem.find("Failed to connect to bus") != std::string::npos ||
                                    mensagem.find("XDG_RUNTIME_DIR") != std::string::npos)) {
    const std::string usuario = UsuarioAtual().empty() ? std::string("USUARIO") : UsuarioAtual();
    mensagem += " — o gerenciador de serviços do usuário " + usuario +
                " não está rodando (nenhuma sessão dele aberta): para que a tarefa diária rode também sem "
                "login, rode \"sudo loginctl enable-linger " +
                usuario + "\" e agende de novo";
  }
  throw TErroTarefa(TextoComando(argumentos) + ": " + mensagem);
}

void Recarregar() { Conferir({"daemon-reload"}); }

// A file, a link (not what it names) or an empty folder; what is not there is no fault.
void Apagar(const std::string& caminho) {
  if (!plataforma::ApagarArquivo(caminho)) plataforma::ApagarPasta(caminho);
}

void Gravar(const std::string& caminho, const std::string& texto) {
  // Translates the platform's exception, so that callers see a failed write as TErroTarefa like
  // every checked systemctl failure.
  try {
    plataforma::GravarArquivoAtomico(caminho, texto);
  } catch (const std::system_error& e) {
    throw TErroTarefa(e.what());
  }
}

// Only composes paths and looks at nothing on disk, which lets CriarTarefa use it before the files
// exist. The last path is where "systemctl enable" places its link for a timer wanted by
// timers.target.
TTarefa Montar(const std::string& nome, const std::string& unidade) {
  const std::string pasta = EscopoUnidades().Pasta;
  return TTarefa{nome, unidade, pasta + "/" + unidade + ".timer", pasta + "/" + unidade + ".service",
                 pasta + "/timers.target.wants/" + unidade + ".timer"};
}

std::string PrefixoErro(const std::string& nome) {
  return "Não foi possível criar o agendamento \"" + nome + "\": ";
}

}  // namespace

TRespostaSystemctl ExecutarSystemctl(const std::vector<std::string>& argumentos) {
  std::string parametros;
  // ExecutarProcesso takes the parameters as one text, so each argument is quoted to remain one
  // word.
  for (const auto& a : argumentos) parametros += (parametros.empty() ? "" : " ") + nutil::CitarArgumento(a);
  TRespostaSystemctl r;
  r.Codigo = nutil::ExecutarProcesso("systemctl", parametros, [&](const std::string& linha, bool&) {
    nutil::AdicionarTexto(r.Saida, linha, "\n", false);
  });
  // The system's error text fills in only when the process did not start and said nothing;
  // Conferir then shows it.
  if (r.Codigo == nutil::kResultadoNaoIniciou && r.Saida.empty()) r.Saida = nutil::TextoUltimoErroSistema();
  return r;
}

void DefinirExecutorSystemctl(TExecutorSystemctl executor) { Executor() = std::move(executor); }

std::string NomeTarefaSemJob(const std::string& NomeTarefa) {
  // The 4 is the length of ".job": "noite.JOB" gives "noite", and ".job" alone gives "", for which
  // NomeUnidadeTarefa returns no unit.
  if (nutil::TerminaComSemCaixa(NomeTarefa, ".job")) return NomeTarefa.substr(0, NomeTarefa.size() - 4);
  return NomeTarefa;
}

std::string NomeUnidadeTarefa(const std::string& NomeTarefa) {
  std::string nome = NomeTarefaSemJob(NomeTarefa);
  if (nome.empty()) return {};
  std::string unidade = kPrefixoUnidadeTarefa + EscaparNomeSystemd(nome);
  // Measured with ".service", the longer of the two suffixes, so the timer's name fits as well.
  // Escaping counts too: a space takes four characters, and "é" in UTF-8 takes eight.
  if (unidade.size() + std::string_view(".service").size() > kTamanhoMaximoUnidade) return {};
  return unidade;
}

std::optional<TTarefa> LocalizarTarefa(const std::string& NomeTarefa) {
  const std::string procurado = NomeTarefaSemJob(NomeTarefa);
  const std::string prefixo = kPrefixoUnidadeTarefa, sufixo = ".timer";
  std::vector<std::pair<std::string, std::string>> achados;  // task name, unit
  plataforma::EnumerarPasta(EscopoUnidades().Pasta, [&](const plataforma::TEntradaPasta& e) {
    const std::string& arquivo = e.nome;
    // The size test demands at least one character between prefix and suffix, so "velbrak-.timer"
    // is passed over.
    if (arquivo.size() <= prefixo.size() + sufixo.size() || arquivo.rfind(prefixo, 0) != 0 ||
        !nutil::TerminaCom(arquivo, sufixo))
      return true;
    std::string unidade = arquivo.substr(0, arquivo.size() - sufixo.size());
    // The file name is decoded, instead of the wanted name being encoded, because the comparison
    // ignores letter case. A name that does not decode is skipped.
    auto nome = DesescaparNomeSystemd(std::string_view(unidade).substr(prefixo.size()));
    if (nome && nutil::IguaisSemCaixa(*nome, procurado)) achados.emplace_back(*nome, unidade);
    return true;
  });
  if (achados.empty()) return std::nullopt;
  // Sorting makes the choice independent of the folder's order: with "Noite" and "NOITE" present,
  // a search for "noite" has no exact match and takes "NOITE".
  std::sort(achados.begin(), achados.end());
  auto exato =
      std::find_if(achados.begin(), achados.end(), [&](const auto& a) { return a.first == procurado; });
  const auto& a = exato != achados.end() ? *exato : achados.front();
  return Montar(a.first, a.second);
}

bool TarefaExiste(const std::string& NomeTarefa) { return LocalizarTarefa(NomeTarefa).has_value(); }

void CriarTarefa(const std::string& NomeTarefa, const std::string& PastaTrabalho,
                 const std::string& Aplicativo, const std::string& Parametros, const std::string& Comentario,
                 const TDataHora& Inicio, TTipoGatilho TipoGatilho, const TDetalhesGatilho& Detalhes,
                 bool AbrirPaginas, nutil::TInteracao& interacao, const TPerguntaAgendamento& pergunta) {
  (void)TipoGatilho;  // daily is the only kind
  const std::string nome = NomeTarefaSemJob(NomeTarefa);
  const std::string unidade = NomeUnidadeTarefa(nome);
  if (unidade.empty())
    throw TErroTarefa(PrefixoErro(NomeTarefa) + "o nome é vazio ou longo demais para uma unidade do systemd");
  // Has to stay ahead of the try block: the undo there deletes the files of this name, which would
  // be those of the existing task. The lookup ignores letter case, so "Noite" also blocks "noite".
  if (TarefaExiste(nome)) throw TErroTarefa(PrefixoErro(nome) + nutil::TextoErroSistema(EEXIST));
  if (std::string problema = ProblemaProgramaSystemd(Aplicativo); !problema.empty())
    throw TErroTarefa(PrefixoErro(nome) + problema + ": " + Aplicativo);
  if (Detalhes.IntervaloDias < 1 || Detalhes.IntervaloDias > kIntervaloMaximoDias)
    throw TErroTarefa(PrefixoErro(nome) +
                      "intervalo de dias inválido: " + std::to_string(Detalhes.IntervaloDias));

  // The parameters are one command-line text; the service takes them as separate words.
  std::vector<std::string> argumentos = nutil::DividirLinhaComando("x " + Parametros);
  argumentos.erase(argumentos.begin());

  TAgendamento agendamento;
  agendamento.Inicio = Inicio;
  agendamento.IntervaloDias = Detalhes.IntervaloDias;
  const TTarefa tarefa = Montar(nome, unidade);

  // Tells the undo whether the manager has already loaded the units; before that, only files need
  // removing.
  bool recarregou = false;
  try {
    const std::string pasta = EscopoUnidades().Pasta;
    if (!plataforma::CriarCaminho(pasta))
      throw TErroTarefa(pasta + ": " + plataforma::TextoSistemaErro(plataforma::UltimoErro()));
    Gravar(tarefa.ArquivoService,
           TextoService(Comentario, PastaTrabalho, Aplicativo, argumentos, UnidadeDeFalha()));
    Gravar(tarefa.ArquivoTimer, TextoTimer(agendamento, Comentario, DataHoraAtual()));
    // The manager has to read both new files before it can enable the timer.
    Recarregar();
    recarregou = true;
    Conferir({"enable", "--now", unidade + ".timer"});
  } catch (...) {
    // Undone without checking: the task must not be left half made.
    if (recarregou) Gerente({"disable", "--now", unidade + ".timer"});
    Apagar(tarefa.LigacaoHabilitada);
    Apagar(tarefa.ArquivoTimer);
    Apagar(tarefa.ArquivoService);
    if (recarregou) Gerente({"daemon-reload"});
    throw;
  }
  // Outside the try block, so an error while editing leaves the finished task in place.
  if (AbrirPaginas) EditarTarefa(nome, interacao, pergunta);
}

void ApagarTarefa(const std::string& NomeTarefa) {
  auto tarefa = LocalizarTarefa(NomeTarefa);
  // Deleting a task that does not exist is silently accepted.
  if (!tarefa) return;
  Gerente({"disable", "--now", tarefa->Unidade + ".timer"});
  Apagar(tarefa->LigacaoHabilitada);
  Apagar(tarefa->ArquivoTimer);
  Apagar(tarefa->ArquivoService);
  Gerente({"daemon-reload"});
}

TAgendamento LerAgendamento(const TTarefa& tarefa) {
  std::string texto;
  try {
    texto = plataforma::LerArquivoInteiro(tarefa.ArquivoTimer);
  } catch (const std::system_error& e) {
    throw TErroTarefa(e.what());
  }
  TDataHora padrao = DataHoraAtual();
  padrao.Hora = 12;
  padrao.Minuto = 10;
  TAgendamento a = LerAgendamentoTimer(texto, padrao);
  // Read from the link on disk, without asking systemctl, so it works with no manager running. The
  // link test also counts a link whose target is gone.
  a.Habilitada =
      plataforma::EhLigacao(tarefa.LigacaoHabilitada) || plataforma::CaminhoExiste(tarefa.LigacaoHabilitada);
  return a;
}

void GravarAgendamento(const TTarefa& tarefa, const TAgendamento& agendamento) {
  std::string comentario;
  try {
    // The description has to be fetched from the old timer before it is overwritten. If that file
    // cannot be read, the description becomes empty and saving goes on.
    comentario = DescricaoUnidade(plataforma::LerArquivoInteiro(tarefa.ArquivoTimer));
  } catch (const std::system_error&) {
  }
  Gravar(tarefa.ArquivoTimer, TextoTimer(agendamento, comentario, DataHoraAtual()));
  Recarregar();
  Conferir({agendamento.Habilitada ? "enable" : "disable", "--now", tarefa.Unidade + ".timer"});
}

void EditarTarefa(const std::string& NomeTarefa, nutil::TInteracao& interacao,
                  const TPerguntaAgendamento& pergunta) {
  auto tarefa = LocalizarTarefa(NomeTarefa);
  if (!tarefa) throw TErroTarefa("O agendamento \"" + NomeTarefaSemJob(NomeTarefa) + "\" não existe.");
  TAgendamento agendamento = LerAgendamento(*tarefa);
  TPaginaAgendamento pagina(tarefa->Nome, agendamento, UsuarioAtual());
  bool confirmada = pergunta ? pergunta(pagina, interacao) : PerguntarAgendamento(interacao, pagina);
  if (confirmada) {
    // Even a confirmed page may give no result; the schedule read above is then saved unchanged.
    if (auto r = pagina.Resultado()) agendamento = *r;
  }
  // Saved also when the page was cancelled, as it stands.
  GravarAgendamento(*tarefa, agendamento);
}

std::string UsuarioAtual() { return plataforma::NomeUsuario(); }

}  // namespace velbrak
