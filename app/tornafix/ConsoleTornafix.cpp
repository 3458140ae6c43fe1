// The console front-end of tornafix: the wizard's operations run from the command line, the
// memo printed line by line on standard output, messages and questions on the terminal.
#include "app/tornafix/ConsoleTornafix.h"

#include <cstdlib>
#include <iostream>

#include "app/tornafix/ConsoleConf.h"
#include "build_settings.h"
#include "common/Interacao.h"
#include "common/Texto.h"
#include "common/platform/SemCopia.h"
#include "common/platform/plataforma.h"
#include "repair/wizard/Assistente.h"
#include "repair/wizard/Contagem.h"

namespace tornafix {

// Uses find, so asking for an absent option does not create it. An option given with an empty
// value returns that empty text, not padrao.
std::string TArgsConsole::Opcao(const std::string& nome, const std::string& padrao) const {
  auto it = opcoes.find(nome);
  return it == opcoes.end() ? padrao : it->second;
}

namespace {

// Messages as the console shows them: line breaks of the terminal, not CR LF.
class TInteracaoTornafix : public nutil::TInteracaoConsole {
 public:
  TInteracaoTornafix() : nutil::TInteracaoConsole(true) {}
  void Mensagem(const std::string& t) override { TInteracaoConsole::Mensagem(Linhas(t)); }
  void Erro(const std::string& t) override { TInteracaoConsole::Erro(Linhas(t)); }
  void Aviso(const std::string& t) override { TInteracaoConsole::Aviso(Linhas(t)); }
  bool SimNao(const std::string& p) override { return TInteracaoConsole::SimNao(Linhas(p)); }

 private:
  static std::string Linhas(const std::string& t) { return nutil::SubstituirTodos(t, "\r\n", "\n"); }
};

// Turns the text of --page-size into an index of kItensTamanhoPagina: empty gives the default,
// "manter", "0" or the first item give 0, a listed size gives its position, and other text gives
// -1. AnalisarLinhaTornafix refuses -1, so the session uses the result without a test.
int IndicePageSize(const std::string& v) {
  if (v.empty()) return kTamanhoPaginaPadrao;
  if (nutil::IguaisSemCaixa(v, "manter") || v == "0" || v == kItensTamanhoPagina[0]) return 0;
  for (size_t i = 1; i < kItensTamanhoPagina.size(); ++i)
    if (v == kItensTamanhoPagina[i]) return static_cast<int>(i);
  return -1;
}

// One wizard for one console command, its fields taken from the options.
class TSessaoConsole : private plataforma::TSemCopia {
 public:
  explicit TSessaoConsole(const TArgsConsole& a) : w_(io_, config_) {
    w_.Relatorio.AoAdicionar = [this](const std::string& l) {
      io_.FecharLinha();  // the progress line of the step, on a terminal
      std::cout << l << std::endl;
    };
    w_.ProgramaContagem = plataforma::CaminhoPrograma();  // this program counts the rows
    w_.LegendasComAtalho = false;                         // "Copia segura", not "&Copia segura"
    w_.Gfix = a.Opcao("gfix", w_.Gfix);
    w_.Gbak = a.Opcao("gbak", w_.Gbak);
    w_.Iniciar(a.valor);
    if (a.opcoes.count("usuario")) w_.DefinirUsuario(a.Opcao("usuario"));
    w_.TamanhoPagina = IndicePageSize(a.Opcao("page-size"));
    if (a.opcoes.count("tempo-limite"))
      w_.SegundosSemProgresso = nutil::LerInteiro32(a.Opcao("tempo-limite")).value_or(0);
    w_.Senha = SenhaConsole(std::cin, "Senha (Enter: a senha padrão): ");
    // The work on a database on a server writes here (never into the program's folder).
    w_.PastaTrabalho = a.Opcao("pasta", plataforma::PastaAtual());
  }
  TAssistente& w() { return w_; }
  nutil::TInteracao& io() { return io_; }

 private:
  // io_ and config_ are declared ahead of w_ because members are built in this order and the
  // wizard's constructor receives both.
  TInteracaoTornafix io_;
  nutil::TConfig config_;
  TAssistente w_;
};

int Saida(bool ok) { return ok ? kSaidaOk : kSaidaFalha; }
// A recovery: whole, made with losses (2), or failed.
int SaidaRecuperacao(TDesfecho d) {
  if (d == TDesfecho::Restaurado) return kSaidaOk;
  return d == TDesfecho::RestauradoComPerdas ? nutil::kSaidaComFalhas : kSaidaFalha;
}

int Verificar(const TArgsConsole& a) {
  TSessaoConsole s(a);
  TAssistente& w = s.w();
  w.Avancar();  // the checks of the first page, then the verification
  if (w.Pagina() != kPaginaVerificar) return kSaidaFalha;
  const TDesfecho verificacao = w.Desfecho();
  // Nothing verified (an error, or a database shut down or locked that stays so): no question.
  if (verificacao != TDesfecho::SemErro && verificacao != TDesfecho::ComErro) return kSaidaFalha;
  // The radio group's question; the end of the input answers "Não", so nothing is mended
  // unless someone asked for it.
  const bool recuperar = s.io().SimNao("Tem erro?? (Sim recupera a base agora)");
  w.TemErro = recuperar ? TTemErro::Sim : TTemErro::Nao;
  w.Avancar();
  if (recuperar) return SaidaRecuperacao(w.Desfecho());
  return Saida(verificacao == TDesfecho::SemErro);
}

int Recuperar(const TArgsConsole& a) {
  TSessaoConsole s(a);
  s.w().Arrumar();
  return SaidaRecuperacao(s.w().Desfecho());
}

int Reconstruir(const TArgsConsole& a) {
  TSessaoConsole s(a);
  s.w().Reconstruir(TModoReconstrucao::Reconstruir);
  return Saida(s.w().Desfecho() == TDesfecho::Reconstruido);
}

int Online(const TArgsConsole& a) {
  TSessaoConsole s(a);
  s.w().ColocarOnline();
  return Saida(s.w().Desfecho() == TDesfecho::Online);
}

// The same wizard call as Reconstruir in another mode, so the same outcome marks success.
int CopiaSegura(const TArgsConsole& a) {
  TSessaoConsole s(a);
  s.w().Reconstruir(TModoReconstrucao::CopiaSegura);
  return Saida(s.w().Desfecho() == TDesfecho::Reconstruido);
}

// Passes argumentos and not opcoes: the first element is still the command's own switch, which
// LerOpcoes skips.
int CalcularConf(const TArgsConsole& a) {
  nutil::TInteracaoConsole io(false);
  return ComandoCalcularConf(a.argumentos, io);
}

int CopiarUdfs(const TArgsConsole& a) {
  nutil::TInteracaoConsole io(false);
  nutil::TConfig config;
  return ComandoCopiarUdfs(a.argumentos, config, io);
}

// The helper the wizard starts to count a database's rows. After the engine reported damage it
// leaves without the engine's own ending, which can then hang once everything is written.
int ContagemInternaConsole(const TArgsConsole& a) {
  const int r = ContagemInterna({a.argumentos.begin() + 1, a.argumentos.end()}, std::cin, std::cout);
  if (r != kContagemSemDesanexar) return r;
  std::cout.flush();
  std::_Exit(kContagemTerminada);
}

}  // namespace

const std::vector<TComandoConsole>& ComandosConsole() {
  static const std::vector<TComandoConsole> t = {
      {{"--verificar"}, "DB", "verifica a base com gfix e pergunta se deve recuperá-la", {Verificar}},
      {{"--recuperar"},
       "DB",
       "arruma a base com gfix, faz o backup e restaura numa base nova (NOVO)",
       {Recuperar}},
      {{"--reconstruir"},
       "DB",
       "reconstrói a base no lugar (a antiga fica como VELHO); um backup (.fbk/.gbk) é restaurado",
       {Reconstruir}},
      {{"--copia-segura"},
       "DB",
       "cria uma cópia reconstruída ao lado da base; um backup (.fbk/.gbk) é restaurado",
       {CopiaSegura}},
      {{"--online"}, "DB", "coloca online uma base desligada com gfix -shut (gfix -online)", {Online}},
      // Their usage lines follow the options in the help.
      {{"--calcular-conf"}, "", "", {CalcularConf, true}},
      {{"--copiar-udfs"}, "", "", {CopiarUdfs, true}},
      // Not a user's command: the wizard's helper (no help line).
      {{kComandoContagem}, "", "", {ContagemInternaConsole, true}},
      // The options the wizard's commands share.
      {{"--gfix"}, "ARQUIVO", "o gfix a usar (padrão: o da instalação do Firebird)"},
      {{"--gbak"}, "ARQUIVO", "o gbak a usar (padrão: o da instalação do Firebird)"},
      {{"--usuario"}, "NOME", "o usuário administrador (padrão: SYSDBA)"},
      {{"--page-size"}, "TAMANHO", "tamanho da página na restauração: manter, 4096, 8192 (padrão) ou 16384"},
      {{"--pasta"},
       "PASTA",
       "onde ficam o backup, o banco novo e os logs de uma base num servidor (padrão: a pasta atual)"},
      {{"--tempo-limite"},
       "SEGUNDOS",
       "encerra o gfix/gbak que passar tanto tempo sem progresso, depois de perguntar (padrão 600; 0: sem "
       "limite)"},
  };
  return t;
}

// When the first argument is a command with options of its own, the line is handed over unparsed,
// even a --help in it. Otherwise each argument is help, a plain value, a shared option or the
// single command. Checks that need the whole line come after the loop, so options may stand on
// either side of the command. Throws TErroUso on a bad line.
TArgsConsole AnalisarLinhaTornafix(const std::vector<std::string>& args) {
  TArgsConsole r;
  if (!args.empty())
    if (const TComandoConsole* c = nutil::AcharComando(ComandosConsole(), args[0]);
        c && c->acao.opcoesProprias) {
      // Stored without the dashes, "calcular-conf", because ExecutarConsole puts "--" in front
      // again.
      r.comando = c->chaves[0].substr(2);
      r.opcoesProprias = true;
      r.argumentos = args;
      return r;
    }
  bool temValor = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      r.ajuda = true;
      continue;
    }
    // A bare "--" has size 2 and counts as a plain argument. Only one plain argument is taken, the
    // database.
    if (arg.rfind("--", 0) != 0 || arg.size() == 2) {
      if (temValor) throw TErroUso("argumento a mais: " + arg);
      r.valor = arg;
      temValor = true;
      continue;
    }
    std::string nome = arg.substr(2), valor;
    const size_t igual = nome.find('=');
    const bool valorJunto = igual != std::string::npos;
    if (valorJunto) {
      valor = nome.substr(igual + 1);
      nome = nome.substr(0, igual);
    }
    // Keeps a joined value (--gfix=/opt/gfix); otherwise takes the next argument and moves i past
    // it. It is called only for rows that need a value, so other switches leave the next argument
    // alone.
    auto pegarValor = [&]() {
      if (valorJunto) return;
      if (i + 1 >= args.size()) throw TErroUso("--" + nome + " precisa de um valor");
      valor = args[++i];
    };
    const TComandoConsole* c = nutil::AcharComando(ComandosConsole(), "--" + nome);
    // A command with options of its own stands only first.
    if (!c || c->acao.opcoesProprias) throw TErroUso("opção desconhecida: " + arg);
    if (!c->acao.executar) {
      pegarValor();
      // A repeated option keeps its last value.
      r.opcoes[nome] = valor;
      continue;
    }
    if (!r.comando.empty()) throw TErroUso("só um comando por vez: --" + r.comando + " e --" + nome);
    // The command brings its own value, which would otherwise replace the earlier argument without
    // a word.
    if (temValor) throw TErroUso("argumento antes do comando: " + r.valor);
    r.comando = nome;
    if (!c->argumentos.empty()) {
      pegarValor();
      // Catches --verificar= as well, where the value is joined but empty.
      if (valor.empty()) throw TErroUso("--" + nome + " precisa de um valor");
      r.valor = valor;
      temValor = true;
    } else if (valorJunto) {
      throw TErroUso("--" + nome + " não leva valor");
    }
  }
  // Without the option the text is empty and maps to the default, so an absent --page-size passes.
  if (IndicePageSize(r.Opcao("page-size")) < 0)
    throw TErroUso("--page-size aceita manter, 4096, 8192 ou 16384, não " + r.Opcao("page-size"));
  if (r.opcoes.count("tempo-limite")) {
    const std::string& t = r.opcoes["tempo-limite"];
    // Seven digits allow at most 9999999, well inside the 32-bit integer the session converts it
    // to.
    if (t.empty() || t.size() > 7 || t.find_first_not_of("0123456789") != std::string::npos)
      throw TErroUso("--tempo-limite aceita um número de segundos, não " + t);
  }
  // Options alone would have no effect on the window, so they are refused unless help was asked
  // for.
  if (r.comando.empty() && !r.opcoes.empty() && !r.ajuda)
    throw TErroUso("as opções precisam de um comando (--verificar, --recuperar, ...)");
  return r;
}

void MostrarAjuda(std::ostream& s) {
  const nutil::TFormatoAjuda formato{24, 1, false};
  s << "Uso: tornafix [BANCO]                  abre o assistente (precisa de uma tela)\n"
       "      tornafix --COMANDO VALOR [OPÇÕES]  executa um passo do assistente no console\n\n"
       "Comandos:\n"
    << nutil::TextoAjudaTabela(ComandosConsole(), formato,
                               [](const TComandoConsole& c) { return c.acao.executar; })
    << "\nOpções:\n"
    << nutil::TextoAjudaTabela(ComandosConsole(), formato,
                               [](const TComandoConsole& c) { return !c.acao.executar; })
    << "  --help                ajuda\n"
       "  --version             versão do programa\n\n"
       "DB é o caminho de uma base ou de um backup, ou servidor/porta:caminho.\n"
       "A senha vem de ISC_PASSWORD; sem ela, da primeira linha da entrada padrão (no terminal é\n"
       "pedida sem eco); vazia, vale a senha padrão do administrador. As perguntas seguintes são\n"
       "respondidas nas linhas seguintes da entrada; o fim da entrada responde Não.\n\n"
       "Saída: 0 sucesso, 1 falha, 2 recuperado com perdas (um banco novo foi feito, mas faltam dados\n"
       "nele, ou não há como confirmar que está inteiro), 64 linha de comando inválida.\n";
}

// Expects comando without its dashes. An unknown name, or a row that is only an option, gives
// kSaidaUso.
int ExecutarConsole(const TArgsConsole& args) {
  const TComandoConsole* c = nutil::AcharComando(ComandosConsole(), "--" + args.comando);
  return c && c->acao.executar ? c->acao.executar(args) : kSaidaUso;
}

// A defined ISC_PASSWORD is returned as it is and the input is left unread. The built-in default
// applies only when the line read is missing or empty.
std::string SenhaConsole(std::istream& entrada, const std::string& pergunta) {
  if (plataforma::VariavelDefinida("ISC_PASSWORD")) return plataforma::VariavelAmbiente("ISC_PASSWORD");
  const auto lida = nutil::LerSenhaConsole(entrada, pergunta);
  return lida && !lida->empty() ? *lida : std::string(CORVANE_ADMIN_PASSWORD);
}

}  // namespace tornafix
