// How the wizard runs and judges its gfix and gbak steps: the watchdog and its question, the
// checks of a backup and of a restored database, the room and rights a step needs.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "common/Andamento.h"
#include "common/Caminhos.h"
#include "common/Processo.h"
#include "common/firebird/FbCliente.h"
#include "common/platform/SemCopia.h"
#include "common/platform/plataforma.h"
#include "repair/wizard/Assistente.h"
#include "repair/wizard/Sinais.h"

namespace tornafix {

using nutil::TSeguirArquivo;

namespace {
// Runs the gbak and gfix steps under the watchdog and decides whether their results can be
// accepted. Rodar is the base: it ties the watchdog to the window, the progress line and the stop
// request. RodarGbak adds the log's errors and the reason for a bad end, and BackupJulgado and
// RestauracaoJulgada then examine what was produced; in these three an empty string means success.
// They share FTabelasBackup and FConferido, so a backup step must come before the restore that is
// measured against it. The remaining methods check folders, copy with progress and move files
// aside.
void Juntar(std::string& r, const std::string& mais) {
  if (mais.empty()) return;
  if (!r.empty() && r.substr(r.size() > 1 ? r.size() - 2 : 0) != CRLF) r += CRLF;
  r += mais;
}

// Rounds up to whole megabytes: 1 byte gives 1 MB, 1048577 bytes give 2 MB, and 0 stays 0.
std::string Megabytes(int64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB"; }

// Sets a flag for as long as it lives (a tool runs), and tells the window on both ends.
class TMarcaEnquantoVive : private plataforma::TSemCopia {
 public:
  // The flag is held by reference and must outlive this object. It changes before each
  // notification, so the window reads the new state when it is told.
  TMarcaEnquantoVive(bool& marca, std::function<void()> notificar)
      : marca_(marca), notificar_(std::move(notificar)) {
    marca_ = true;
    notificar_();
  }
  // Runs on an exception too, so a tool that cannot be started does not leave the flag set.
  ~TMarcaEnquantoVive() {
    marca_ = false;
    notificar_();
  }

 private:
  bool& marca_;
  std::function<void()> notificar_;
};

// "01:05", "1:02:03": the time a step has run.
std::string TempoDecorrido(int64_t segundos) {
  char buf[32];
  // 65 seconds give "01:05"; 3723 give "1:02:03" (3723 / 3600 = 1, 62 % 60 = 2, 3723 % 60 = 3).
  // The hours are not padded.
  if (segundos >= 3600)
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", static_cast<long long>(segundos / 3600),
                  static_cast<long long>(segundos / 60 % 60), static_cast<long long>(segundos % 60));
  else
    std::snprintf(buf, sizeof buf, "%02lld:%02lld", static_cast<long long>(segundos / 60),
                  static_cast<long long>(segundos % 60));
  return buf;
}
}  // namespace

void TAssistente::Andamento(const std::string& texto, bool fim) {
  if (!texto.empty()) interacao_.Andamento(texto, fim ? 1 : 0, fim ? 1 : 0);
  if (AoAndamento) AoAndamento(texto);
}

bool TAssistente::CopiarComAndamento(const std::string& origem, const std::string& destino) {
  const std::string oque = "Copiando " + nutil::ExtrairNome(origem) + " para " + nutil::ExtrairPasta(destino);
  const auto inicio = std::chrono::steady_clock::now();
  // One second in the past, so the first call passes the 200 ms gate and the line appears at once.
  auto ultimo = inicio - std::chrono::seconds(1);
  const bool ok = plataforma::CopiarArquivoSistema(origem, destino, true, [&](int64_t feito, int64_t total) {
    // Every block is copied at once; the line and the window at most five times a second.
    const auto agora = std::chrono::steady_clock::now();
    // The call with feito equal to total is let through whatever the time, so the line ends on the
    // complete amount.
    if (feito < total && agora - ultimo < std::chrono::milliseconds(200)) return;
    ultimo = agora;
    const std::string texto =
        nutil::TextoAndamento(oque, feito, total, std::chrono::duration<double>(agora - inicio).count());
    interacao_.Andamento(texto, feito, total);
    if (AoAndamento) AoAndamento(texto);
    interacao_.ProcessarMensagens();
  });
  if (AoAndamento) AoAndamento("");
  return ok;
}

bool TAssistente::ParadaPedida() const { return FPararPedido || SinalRecebido() != 0; }

namespace {
std::string TextoParada(const std::string& programa, bool iniciado) {
  const int sinal = SinalRecebido();
  std::string r = sinal ? "Passo interrompido pelo sinal " + std::to_string(sinal) + " (" +
                              plataforma::NomeSinal(sinal) + "): "
                        : std::string("Passo interrompido a pedido: ");
  return r + programa + (iniciado ? " foi encerrado." : " não foi iniciado.");
}
}  // namespace

TResultadoFerramenta TAssistente::RodarComRotulo(const TComando& cmd,
                                                 const std::vector<std::string>& vigiados,
                                                 const std::string& rotulo) {
  TAndamentoPasso andamento;
  andamento.rotulo = rotulo;
  return Rodar(cmd, vigiados, false, std::move(andamento));
}

TResultadoFerramenta TAssistente::Rodar(const TComando& cmd, const std::vector<std::string>& vigiados,
                                        bool somenteDono, TAndamentoPasso andamento) {
  const std::string programa = andamento.nome.empty() ? NomeDoPrograma(cmd.linha) : andamento.nome;
  if (ParadaPedida()) {
    FPararPedido = false;
    throw TParadaPedida(TextoParada(programa, false));
  }
  TVigiaFerramenta v;
  v.segundosSemProgresso = SegundosSemProgresso;
  v.arquivos = vigiados;
  v.pararPedido = [this] { return ParadaPedida(); };
  // The progress line, at most once a second: gbak's log as it grows (gbak writes it in
  // blocks) and the size of the file it writes; for gfix, which says nothing while it works,
  // what runs and for how long.
  const auto inicio = std::chrono::steady_clock::now();
  auto ultimo = inicio;
  TSeguirArquivo log(andamento.log);
  auto mostrar = [&, this](bool fim) {
    const auto agora = std::chrono::steady_clock::now();
    const double s = std::chrono::duration<double>(agora - inicio).count();
    std::string texto;
    if (andamento.gbak) {
      if (!andamento.log.empty()) andamento.gbak->Receber(log.Novo());
      texto = andamento.gbak->Texto();
      const int64_t tamanho = andamento.arquivo.empty() ? -1 : plataforma::TamanhoDe(andamento.arquivo);
      if (tamanho > 0) {
        texto += " — " + nutil::TextoBytes(tamanho);
        if (s >= 0.5)
          texto += ", " + nutil::TextoBytes(static_cast<int64_t>(static_cast<double>(tamanho) / s)) + "/s";
      }
    } else if (!andamento.rotulo.empty()) {
      texto = andamento.rotulo + " — " + TempoDecorrido(static_cast<int64_t>(s));
    }
    Andamento(texto, fim);
  };
  if (andamento.gbak || !andamento.rotulo.empty()) mostrar(false);
  v.bombear = [&, this] {
    if (const auto agora = std::chrono::steady_clock::now();
        (andamento.gbak || !andamento.rotulo.empty()) && agora - ultimo >= std::chrono::seconds(1)) {
      ultimo = agora;
      mostrar(false);
    }
    if (AoAguardarFerramenta) AoAguardarFerramenta();
    else interacao_.ProcessarMensagens();
  };
  v.continuarEsperando = [&, this] {
    return interacao_.SimNao(programa + " não mostra progresso há " + std::to_string(SegundosSemProgresso) +
                             " segundos (um dano pode ter travado o Firebird). continuar esperando?");
  };
  v.somenteDono = somenteDono;
  v.relogio = Relogio;
  v.aoLinha = andamento.aoLinha;
  TResultadoFerramenta r;
  {
    // The window's line goes with the step, however it ends.
    struct TLimpar {
      std::function<void(const std::string&)>& ao;
      ~TLimpar() {
        if (ao) ao("");
      }
    } limpar{AoAndamento};
    TMarcaEnquantoVive emCurso(FPassoEmCurso, [this] { Notificar(); });
    r = ExecutarFerramenta(cmd.linha, cmd.entrada, v);
    if (andamento.gbak || !andamento.rotulo.empty()) mostrar(true);  // where the tool got to
  }
  if (ParadaPedida()) {
    FPararPedido = false;
    throw TParadaPedida(TextoParada(programa, true));
  }
  return r;
}

TAssistente::TArquivoParcial::~TArquivoParcial() {
  if (caminho_.empty() || !plataforma::ArquivoExiste(caminho_)) return;
  // The tool that wrote it has ended: nothing holds it any more.
  if (!plataforma::ApagarArquivo(caminho_)) {
    a_.Relatorio.Adicionar("Impossível apagar o arquivo incompleto " + caminho_ + ": " +
                           nutil::TextoUltimoErroSistema());
    return;
  }
  a_.FApagados.push_back(caminho_);
  a_.Relatorio.Adicionar(oQue_ + caminho_);
}

void TAssistente::DarNomeFinal(const std::string& parcial, const std::string& final, const char* oQue) {
  if (plataforma::RenomearSemSubstituir(parcial, final)) return;
  throw TErroTornafix("Impossível dar a " + std::string(oQue) + " o nome " + final + ": " +
                      nutil::TextoUltimoErroSistema() + ". Ele ficou em: " + parcial);
}

std::string TAssistente::OndeEstao() const {
  const std::string& D = Banco;
  if (EhArquivoBackup(D)) return "O backup " + D + " não foi alterado.";
  if (!plataforma::ArquivoExiste(D) && TipoEntrada(D) == TTipoEntrada::Remoto)
    return "O banco de dados " + D + " está no servidor e não foi alterado por esta operação.";
  if (FMendFeito)
    return "O banco de dados original continua em " + D +
           ", alterado pelo gfix -mend; a cópia de antes do gfix está em: " + FCopiaAntesDoMend;
  return "O banco de dados original continua em " + D + " e não foi alterado por esta operação.";
}

void TAssistente::RelatarOndeEstao() { Relatorio.Adicionar(OndeEstao()); }

void TAssistente::RelatarParada(const std::string& motivo) {
  FSinalDaParada = SinalRecebido();
  AdicionarResultado(motivo);
  RelatarOndeEstao();
  Relatorio.Adicionar(" fim " + DataHoraAtual());
  std::string texto = motivo;
  for (const auto& a : FApagados) texto += std::string(CRLF) + "Apagado (estava incompleto): " + a;
  texto += std::string(CRLF) + OndeEstao();
  Notificar();
  interacao_.Erro(texto);
}

std::string TAssistente::RodarGbak(const TComando& cmd, const std::string& log, const std::string& arquivo,
                                   bool somenteDono, nutil::TProgressoGbak progresso) {
  TAndamentoPasso andamento;
  andamento.gbak.emplace(std::move(progresso));
  andamento.log = log;
  andamento.arquivo = arquivo;
  const TResultadoFerramenta res = Rodar(cmd, {arquivo, log}, somenteDono, std::move(andamento));
  std::string r = res.texto;
  if (plataforma::ArquivoExiste(log)) {
    try {
      Juntar(r, ErrosDoLog(log));
    } catch (const TErroTornafix&) {
      // A log that cannot be read adds nothing here: gbak's own text says why, and the check
      // of the log's last line that follows a clean end refuses the result.
    }
  }
  if (!res.Terminou()) {
    Juntar(r, res.Motivo(NomeDoPrograma(cmd.linha)));
    // gbak cannot even write its log once the disk is full: the folder says it.
    const std::string pasta = nutil::ExtrairPasta(arquivo).empty() ? "." : nutil::ExtrairPasta(arquivo);
    if (const int64_t livre = plataforma::EspacoLivre(pasta); livre >= 0 && livre < (int64_t{1} << 20))
      Juntar(r, "A pasta " + pasta + " está sem espaço (" + std::to_string(livre / 1024) +
                    " kB livres): o disco encheu.");
  }
  return r;
}

std::string TAssistente::BackupJulgado(const TComando& cmd, const std::string& parcial) {
  const std::string log = FBackup + ".log";
  FTabelasBackup = {};
  // A file of that name can only be left by a run that was killed: it is this program's own.
  if (plataforma::ArquivoExiste(parcial) && plataforma::ApagarArquivo(parcial))
    Relatorio.Adicionar("Backup incompleto de uma execução anterior apagado: " + parcial);
  TArquivoParcial gravando(*this, parcial, "Backup incompleto apagado: ");
  std::string r = RodarGbak(cmd, log, parcial, true, nutil::TProgressoGbak(nutil::ExtrairNome(FBaseOrigem)));
  if (!r.empty()) return r;
  FTabelasBackup = LerTabelasDoLog(log, false);
  if (!FTabelasBackup.terminou)
    return "O backup " + FBackup + " está incompleto: o log " + log + " não tem a linha final do gbak (\"" +
           kFimBackupGbak + "\").";
  const int64_t tamanho = plataforma::TamanhoDe(parcial);
  if (tamanho <= 0) return "O backup " + FBackup + " está vazio ou não existe.";
  if (FTabelasBackup.bytesEscritos >= 0 && tamanho != FTabelasBackup.bytesEscritos)
    return "O backup " + FBackup + " está incompleto: tem " + std::to_string(tamanho) +
           " bytes e o gbak escreveu " + std::to_string(FTabelasBackup.bytesEscritos) + ".";
  DarNomeFinal(parcial, FBackup, "o backup");
  gravando.Confirmar();
  return "";
}

std::string TAssistente::RestauracaoJulgada(const TComando& cmd, const std::string& banco,
                                            const std::string& log) {
  FConferido = {};
  // The progress line names the database being rebuilt, whose log this is, not the temporary name.
  std::string nome = nutil::ExtrairNome(log);
  if (nome.size() > 4 && nome.compare(nome.size() - 4, 4, ".log") == 0) nome.resize(nome.size() - 4);
  // The log is the owner's only, as the backup's (the engine gives the database its own 0660,
  // and the repair then the original's mode).
  std::string r = RodarGbak(cmd, log, banco, true, nutil::TProgressoGbak(nome, "GBAK restauração"));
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
    throw TErroTornafix("Não é possível gravar na pasta " + p + " (" + nutil::TextoErroSistema(e) +
                        "): o backup, o log e o banco novo ficam nela. Nada foi alterado.");
  }
  // With no known need the room is not checked, but the write test above has already been made.
  if (necessario <= 0) return;
  const int64_t livre = plataforma::EspacoLivre(p);
  Relatorio.Adicionar("Espaço necessário em " + p + ": cerca de " + Megabytes(necessario) +
                      (livre >= 0 ? " (livres: " + Megabytes(livre) + ")" : std::string()));
  // A negative livre means the free space is unknown; that does not hold up the work.
  if (livre >= 0 && livre < necessario)
    throw TErroTornafix("Espaço insuficiente em " + p + ": o trabalho precisa de cerca de " +
                        Megabytes(necessario) + " e há " + Megabytes(livre) + " livres. Nada foi alterado.");
}

namespace {
// A Firebird tool that comes with gbak: beside it, else on the PATH (a program of the same name
// from another package may be there too: the names come in the order to try).
std::string AoLadoDoGbak(const std::string& gbak, std::initializer_list<const char*> nomes) {
  const std::string pasta = nutil::ExtrairPasta(gbak);
  for (const char* nome : nomes)
    if (!pasta.empty() && plataforma::ArquivoExecutavel(pasta + nome)) return pasta + nome;
  for (const char* nome : nomes)
    if (std::string p = plataforma::LocalizarPrograma(nome); !p.empty()) return p;
  return {};
}
}  // namespace

void TAssistente::TravarBanco(const std::string& banco, const std::string& pastaDaObra) {
  // The lock is the file's, whatever name leads to it (a link, a relative path).
  std::string caminho = banco;
  if (pastaDaObra.empty()) {
    caminho = plataforma::CaminhoResolvido(banco).value_or(banco);
  } else {
    caminho = nutil::IncluirDelimitador(pastaDaObra) + UltimoElementoRemoto(banco);
  }
  const std::string trava = nutil::ExtrairPasta(caminho) + "." + nutil::ExtrairNome(caminho) + ".tornafix";
  auto t = std::make_unique<plataforma::TTravaComDono>();
  int dono = 0;
  if (t->Tentar(trava, dono)) {
    FTrava = std::move(t);
    return;
  }
  const int e = plataforma::UltimoErro();
  if (e == EWOULDBLOCK || e == EAGAIN)
    throw TErroTornafix("O banco de dados " + banco + " já está sendo reparado por outro tornafix" +
                        (dono > 0 ? " (processo " + std::to_string(dono) + ")" : std::string()) +
                        ": espere ele terminar. Nada foi feito.");
  // A folder nobody may write: nothing can be changed there either (the checks of the folder
  // say so where the work needs it).
}

std::string TAssistente::PastaDaObraRemota() {
  std::string pasta = PastaTrabalho;
  if (PerguntarPastaTrabalho) {
    pasta =
        interacao_.EscolherPasta("Pasta de trabalho: onde ficam o backup, o banco novo e os logs de " + Banco,
                                 PastaTrabalho.empty() ? plataforma::PastaPessoal() : PastaTrabalho);
    if (pasta.empty()) {
      Relatorio.Adicionar("Nada foi feito: nenhuma pasta de trabalho foi escolhida para o banco remoto.");
      return {};
    }
    PastaTrabalho = pasta;
  }
  if (pasta.empty()) pasta = plataforma::PastaAtual();
  return nutil::IncluirDelimitador(pasta);
}

int64_t TAssistente::TamanhoRemoto(const std::string& banco) {
  try {
    nutil::TParametrosConexao p;
    p.base = banco;  // server/port:path, as the client library reads it
    p.usuario = Usuario;
    p.senha = Senha;
    p.tempoLimiteSegundos = 30;
    nutil::TFbConexao c(p);
    const auto v = c.ValorUnico("select cast(mon$pages as bigint) * mon$page_size from mon$database");
    return std::holds_alternative<int64_t>(v) ? std::get<int64_t>(v) : -1;
  } catch (const std::exception&) {
    return -1;  // gbak says why, in its own step
  }
}

std::string TAssistente::ProgramaGstat() const {
  // Debian names it fbstat; a gstat of another package may be on the PATH.
  return Gstat.empty() ? AoLadoDoGbak(Gbak, {"fbstat", "gstat"}) : Gstat;
}

std::string TAssistente::ProgramaNbackup() const {
  return Nbackup.empty() ? AoLadoDoGbak(Gbak, {"nbackup"}) : Nbackup;
}

std::string TAssistente::LerTudoComGbak(const std::string& banco) {
  // The backup goes into a named pipe of this program, read and thrown away as it comes: never
  // /dev/null, which gbak removes (as it removes any backup it could not finish) when it fails.
  std::string pasta = plataforma::VariavelAmbiente("TMPDIR");
  if (pasta.empty()) pasta = "/tmp";
  const std::string cano = NomeLivre(nutil::IncluirDelimitador(pasta) + ".tornafix-leitura-" +
                                     std::to_string(plataforma::IdProcesso()) + ".cano");
  plataforma::TCanoNomeado destino;
  if (!destino.Criar(cano))
    return "Impossível criar o cano " + cano +
           " para a leitura com o gbak: " + nutil::TextoUltimoErroSistema();
  std::thread leitor([&destino] {
    std::vector<char> buf(1 << 16);
    while (destino.Ler(buf.data(), buf.size()) > 0) {
    }
  });
  // However gbak ends (or the step is stopped), the reader ends with it.
  struct TJuntar {
    plataforma::TCanoNomeado& c;
    std::thread& t;
    ~TJuntar() {
      c.FecharEscrita();
      t.join();
    }
  } juntar{destino, leitor};
  const TComando cmd = TMontadorComando(Gbak)
                           .Texto(" -b -g ")
                           .Valor(banco)
                           .Texto(" ")
                           .Valor(cano)
                           .Texto(" -USER ")
                           .Valor(Usuario)
                           .Senha("-PAS", "-FETCH_PASSWORD", Senha)
                           .Pronto();
  AnunciarPasso("Gbak: lendo cada registro e blob (um backup que não é guardado). Aguarde...", cmd);
  const TResultadoFerramenta r = RodarComRotulo(cmd, {}, "GBAK: lendo " + nutil::ExtrairNome(banco));
  std::string motivo = r.texto;
  if (!r.Terminou()) motivo += (motivo.empty() ? "" : CRLF) + r.Motivo(NomeDoPrograma(cmd.linha));
  return motivo;
}

bool TAssistente::PorOnline(const std::string& banco) {
  const TComando cmd = TMontadorComando(Gfix)
                           .Texto(" -online ")
                           .Valor(banco)
                           .Texto(" -user ")
                           .Valor(Usuario)
                           .Senha("-password", "-fetch_password", Senha)
                           .Pronto();
  AnunciarPasso("Gfix -online. Aguarde...", cmd);
  const TResultadoFerramenta r =
      RodarComRotulo(cmd, {}, "GFIX: colocando online " + nutil::ExtrairNome(banco));
  if (!r.texto.empty()) Relatorio.Adicionar(r.texto);
  if (!r.Terminou()) Relatorio.Adicionar(r.Motivo(NomeDoPrograma(cmd.linha)));
  const TEstadoBanco e = RelatarEstado(banco);
  return r.Terminou() && e.lido && e.desligamento == TDesligamento::Nenhum;
}

bool TAssistente::ConferirEstado(const std::string& banco, bool seguirDepoisDeOnline) {
  if (!plataforma::ArquivoExiste(banco)) return true;  // on a server: the server decides
  TEstadoBanco e = RelatarEstado(banco);
  Repintar();
  if (!e.lido) return true;  // gfix and gbak tell what is wrong with a header gstat cannot read
  if (e.nbackup != TEstadoNbackup::Normal) {
    const std::string delta = banco + ".delta";
    const std::string pergunta =
        "O banco de dados " + banco +
        " está travado pelo nbackup (nbackup -L): as mudanças desde então estão em " + delta +
        ". Ele não está danificado por isso, e não é verificado, arrumado nem reconstruído assim (o que " +
        "ficasse de lado sem o .delta não abriria)." + CRLF + CRLF + "Mesclar o " + delta +
        " no banco agora (nbackup -UNLOCK)?";
    if (!interacao_.SimNao(pergunta)) {
      Relatorio.Adicionar("Nada foi feito: o banco continua travado pelo nbackup, com o " + delta + ".");
      return false;
    }
    const std::string nbackup = ProgramaNbackup();
    if (nbackup.empty())
      throw TErroTornafix("nbackup não encontrado: o " + delta + " não foi mesclado. Nada foi alterado.");
    const TComando cmd = TMontadorComando(nbackup)
                             .Texto(" -UNLOCK ")
                             .Valor(banco)
                             .Texto(" -USER ")
                             .Valor(Usuario)
                             .Senha("-PASSWORD", "-FETCH_PASSWORD", Senha)
                             .Pronto();
    AnunciarPasso("Nbackup: mesclando o .delta. Aguarde...", cmd);
    const TResultadoFerramenta r =
        RodarComRotulo(cmd, {banco, delta}, "NBACKUP: mesclando " + nutil::ExtrairNome(delta));
    if (!r.texto.empty()) Relatorio.Adicionar(r.texto);
    e = RelatarEstado(banco);
    if (!r.Terminou() || !e.lido || e.nbackup != TEstadoNbackup::Normal)
      throw TErroTornafix("O " + delta + " não foi mesclado no banco " + banco + ": " +
                          (r.Terminou() ? r.texto : r.Motivo(NomeDoPrograma(cmd.linha))) +
                          " O banco continua travado, nada mais foi feito.");
    Relatorio.Adicionar("O .delta foi mesclado: o banco " + banco + " não está mais travado.");
  }
  if (e.desligamento != TDesligamento::Nenhum) {
    const std::string pergunta = "O banco de dados " + banco + " está " + TextoDesligamento(e.desligamento) +
                                 " (gfix -shut): não está danificado por isso, e nada é arrumado." + CRLF +
                                 CRLF + "Colocar o banco online agora (gfix -online)?";
    if (!interacao_.SimNao(pergunta)) {
      Relatorio.Adicionar("Nada foi feito: o banco continua " + TextoDesligamento(e.desligamento) + ".");
      return false;
    }
    if (!PorOnline(banco))
      throw TErroTornafix("O banco de dados " + banco + " não ficou online. Nada mais foi feito.");
    Relatorio.Adicionar("O banco de dados " + banco + " está online.");
    if (!seguirDepoisDeOnline) {
      const std::string texto =
          "O banco de dados " + banco +
          " está online. Ele não foi arrumado: verifique-o antes, para saber se precisa.";
      AdicionarResultado(texto);
      FDesfecho = TDesfecho::Online;
      interacao_.Mensagem(texto);
      return false;
    }
  }
  return true;
}

TEstadoBanco TAssistente::RelatarEstado(const std::string& banco) {
  TEstadoBanco e = LerEstado(banco);
  Relatorio.Adicionar("Cabeçalho de " + banco + ": " + DescreverEstado(e));
  return e;
}

TEstadoBanco TAssistente::LerEstado(const std::string& banco) {
  TEstadoBanco e;
  const std::string gstat = ProgramaGstat();
  if (gstat.empty()) {
    e.erro = "gstat (fbstat) não encontrado";
    return e;
  }
  // gstat reads the header page as a file: the database is not opened, nothing is written.
  const TComando cmd = TMontadorComando(gstat).Texto(" -h ").Valor(banco).Pronto();
  const TResultadoFerramenta r =
      RodarComRotulo(cmd, {}, "GSTAT: lendo o cabeçalho de " + nutil::ExtrairNome(banco));
  e = EstadoDoGstat(r.texto);
  if (!e.lido && !r.Terminou()) e.erro = r.Motivo(NomeDoPrograma(cmd.linha));
  return e;
}

TContagemBanco TAssistente::ContarTabelas(const std::string& banco) {
  TLeitorContagem leitor;
  if (ProgramaContagem.empty() || !plataforma::ArquivoExecutavel(ProgramaContagem)) {
    TContagemBanco r;
    r.erro = ProgramaContagem.empty()
                 ? "o programa de contagem não foi indicado"
                 : "o programa de contagem " + ProgramaContagem + " não pode ser executado";
    return r;
  }
  Relatorio.Adicionar("Contando as linhas de cada tabela e lendo os blobs de " + banco + "...");
  Repintar();
  for (;;) {
    const size_t desde = leitor.ProximaTabela();
    TComando cmd = TMontadorComando(ProgramaContagem)
                       .Texto(std::string(" ") + kComandoContagem + " ")
                       .Valor(banco)
                       .Texto(" --usuario ")
                       .Valor(Usuario)
                       .Texto(" --desde " + std::to_string(desde))
                       .Pronto();
    cmd.entrada = Senha + "\n";  // the helper reads the password as the tools do
    TAndamentoPasso andamento;
    andamento.rotulo = "Contando as linhas de " + nutil::ExtrairNome(banco);
    andamento.nome = "A contagem das linhas";
    andamento.aoLinha = [&leitor](const std::string& l) { leitor.Linha(l); };
    const TResultadoFerramenta r = Rodar(cmd, {}, false, std::move(andamento));
    if (leitor.Fim() || !leitor.Resultado().erro.empty()) break;
    // The helper hung or fell on a table: that one is not countable, the next helper goes on.
    const std::string motivo = r.parado  ? std::string("a contagem parou de avançar e foi interrompida")
                               : r.sinal ? "a contagem terminou pelo sinal " + std::to_string(r.sinal) +
                                               " (" + plataforma::NomeSinal(r.sinal) + ")"
                                         : "a contagem terminou com o código " + std::to_string(r.codigo);
    leitor.HelperTerminou(motivo);
    if (leitor.ProximaTabela() == desde) {
      TContagemBanco falha = leitor.Resultado();
      if (falha.erro.empty()) falha.erro = motivo + (r.texto.empty() ? "" : ": " + r.texto.substr(0, 300));
      return falha;
    }
  }
  return leitor.Resultado();
}

void TAssistente::RelatarPerdas() {
  TComparacaoContagem c = CompararContagem(FContagemAntes, FConferido.linhas);
  for (const auto& l : c.linhas) Relatorio.Adicionar(l);
  if (!FMendFeito) {
    // A database on a server is not mended.
  } else if (FRelatoGfix.linhas.empty()) {
    Relatorio.Adicionar("O gfix -mend não relatou erros.");
  } else {
    Relatorio.Adicionar("O gfix -mend relatou (o que ele não pôde ler foi removido):");
    for (const auto& l : FRelatoGfix.linhas) Relatorio.Adicionar("  " + l);
    if (FRelatoGfix.removeu) c.perdas.push_back("o que o gfix -mend removeu");
  }
  FPerdas = c.perdas;
}

// Uses what the last judged backup and restore left, so it belongs after RestauracaoJulgada.
void TAssistente::MostrarContagem() {
  for (const auto& l : LinhasContagem(FTabelasBackup.linhas, FConferido.linhas)) Relatorio.Adicionar(l);
}

}  // namespace tornafix
