// The wizard's fields, pages and navigation, the verification and the recovery.
#include "repair/wizard/Assistente.h"

#include <exception>

#include "build_settings.h"
#include "common/Caminhos.h"
#include "common/Marcadores.h"
#include "common/Processo.h"
#include "common/Texto.h"
#include "common/platform/SemCopia.h"
#include "common/platform/plataforma.h"
#include "repair/wizard/DiretorioFirebird.h"
#include "repair/wizard/Sinais.h"

namespace tornafix {

using nutil::ExtrairExtensao;
using nutil::TrocarExtensao;

// The "&" marks the letter that serves as the keyboard shortcut of the caption. A value outside
// the enumeration gives an empty caption.
const char* LegendaModo(TModoReconstrucao botao) {
  switch (botao) {
    case TModoReconstrucao::Reconstruir:
      return "&Reconstruir ou restaurar";
    case TModoReconstrucao::BackupRestore:
      return "Backup/Restore";
    case TModoReconstrucao::CopiaSegura:
      return "&Copia segura";
  }
  return "";
}

std::string SemAtalho(const std::string& legenda) {
  std::string r;
  for (size_t i = 0; i < legenda.size(); ++i) {
    if (legenda[i] != '&') r += legenda[i];
    else if (i + 1 < legenda.size() && legenda[i + 1] == '&') r += legenda[++i];
  }
  return r;
}

// ---- memo -----------------------------------------------------------------------------------
void TRelatorio::Adicionar(const std::string& texto) {
  // A text with line breaks becomes one line per break, as a memo's line list does it.
  size_t i = 0;
  // Works through one line per turn, so "a\r\n\r\nb" gives "a", "" and "b", while "a\r\n" gives
  // only "a". An empty text still adds one empty line, which AdicionarResultado uses as a
  // separator.
  for (;;) {
    size_t f = texto.find_first_of("\r\n", i);
    std::string linha = texto.substr(i, f == std::string::npos ? std::string::npos : f - i);
    Linhas.push_back(linha);
    if (AoAdicionar) AoAdicionar(linha);
    if (f == std::string::npos) break;
    // A CR followed by LF is skipped as a single break of two characters; a lone CR or LF counts
    // as one break.
    i = f + ((texto[f] == '\r' && f + 1 < texto.size() && texto[f + 1] == '\n') ? 2 : 1);
    if (i >= texto.size()) break;  // a final line break ends the last line
  }
}

void TRelatorio::Definir(const std::string& texto) {
  Linhas.clear();
  // A listener has to be emptied before Adicionar sends it the new lines, or it would keep showing
  // the old ones above them.
  if (AoLimpar) AoLimpar();
  Adicionar(texto);
}

std::string TRelatorio::Texto() const {
  std::string r;
  for (size_t i = 0; i < Linhas.size(); ++i) {
    // The separator goes between lines only, so "a" and "b" give "a\r\nb" with no break at the
    // end.
    if (i) r += CRLF;
    r += Linhas[i];
  }
  return r;
}

// ---- the wizard -----------------------------------------------------------------------------
TAssistente::TAssistente(nutil::TInteracao& interacao, nutil::TConfig& config)
    : interacao_(interacao), config_(config) {
  Senha = CORVANE_ADMIN_PASSWORD;
  AtualizarTitulo();
}

// Firebird keeps ordinary user names in upper case, so "sysdba" typed here becomes "SYSDBA".
void TAssistente::DefinirUsuario(const std::string& texto) { Usuario = nutil::Maiusculas(texto); }

// Returns a reference because LocalizarArquivo writes the path it finds back into the field
// through it.
std::string& TAssistente::Campo(TCampo campo) {
  switch (campo) {
    case TCampo::Banco:
      return Banco;
    case TCampo::Gfix:
      return Gfix;
    case TCampo::Gbak:
      return Gbak;
    case TCampo::Usuario:
      return Usuario;
    case TCampo::Senha:
      return Senha;
  }
  return Banco;
}

void TAssistente::Notificar() {
  if (AoMudarEstado) AoMudarEstado();
}

void TAssistente::Repintar() { interacao_.ProcessarMensagens(); }

void TAssistente::AtualizarTitulo() {
  // FPagina must be a valid index of kPaginas, and it has to be changed before this is called.
  FTitulo = std::string("Recuperar [") + kPaginas[static_cast<size_t>(FPagina)].legenda + "]";
}

template <class F>
void TAssistente::Proteger(F&& f) {
  FPararPedido = false;  // a stop asked for an earlier operation does not end this one
  FApagados.clear();
  FSinalDaParada = 0;
  FMendFeito = false;
  FCopiaAntesDoMend.clear();
  // However the operation ends, its lock of the database goes with it.
  struct TSoltar {
    std::unique_ptr<plataforma::TTravaComDono>& t;
    ~TSoltar() { t.reset(); }
  } soltar{FTrava};
  try {
    f();
  } catch (const TParadaPedida& e) {
    FDesfecho = TDesfecho::Falha;
    RelatarParada(e.what());
  } catch (const std::exception& e) {
    FDesfecho = TDesfecho::Falha;
    // A copy broken off by a signal, or any other step it ended: the report of a stop.
    if (const int sinal = SinalRecebido()) {
      RelatarParada("Operação interrompida pelo sinal " + std::to_string(sinal) + " (" +
                    plataforma::NomeSinal(sinal) + "): " + e.what());
      return;
    }
    Notificar();
    interacao_.Erro(e.what());
  }
}

namespace {
// The pointer shows the hourglass while it lives, also when the step fails.
class TCursorOcupado {
 public:
  explicit TCursorOcupado(nutil::TInteracao& i) : i_(i) { i_.CursorOcupado(true); }
  ~TCursorOcupado() { Liberar(); }
  // Can be called early, before a message box is shown; the flag keeps the destructor from ending
  // the busy cursor a second time.
  void Liberar() {
    if (ativo_) i_.CursorOcupado(false);
    ativo_ = false;
  }

 private:
  nutil::TInteracao& i_;
  bool ativo_ = true;
};

// Removes a file (a temporary copy) when the scope ends, also by an error; "" for none.
class TApagarAoSair : private plataforma::TSemCopia {
 public:
  explicit TApagarAoSair(const std::string& caminho) : caminho_(caminho) {}
  ~TApagarAoSair() {
    if (!caminho_.empty()) plataforma::ApagarArquivo(caminho_);
  }

 private:
  std::string caminho_;
};

bool TerminaComExe(const std::string& s) { return nutil::TerminaComSemCaixa(s, ".exe"); }
// Call only after TerminaComExe has said yes: with fewer than four characters the subtraction
// would wrap around.
std::string SemExe(const std::string& s) { return s.substr(0, s.size() - 4); }
bool EhCampoFerramenta(TCampo c) { return c == TCampo::Gfix || c == TCampo::Gbak; }
}  // namespace

void TAssistente::Iniciar(const std::string& argumento) {
  // The two folders are filled in only when they are empty, so a caller may set them beforehand.
  // They need the trailing delimiter because LocalizarArquivo joins folder and name by
  // concatenation.
  if (DirPrograma.empty()) DirPrograma = config_.DirPrograma();
  DirPrograma = nutil::IncluirDelimitador(DirPrograma);
  if (DirFerramentas.empty()) DirFerramentas = DiretorioFerramentasFirebird();
  DirFerramentas = nutil::IncluirDelimitador(DirFerramentas);
  FPagina = kPaginaArquivos;
  AtualizarTitulo();
  if (!argumento.empty()) Banco = argumento;
  LocalizarArquivo(TCampo::Banco);
  LocalizarArquivo(TCampo::Gfix);
  LocalizarArquivo(TCampo::Gbak);
  // Comes after the search because the buttons depend on the final text of Banco.
  AtualizarHabilitados();
}

void TAssistente::LocalizarArquivo(TCampo campo) {
  std::string& texto = Campo(campo);
  // The tools' folder is tried before the program's folder and the first hit wins. With
  // "/opt/firebird/bin/" as the tools' folder, "gfix.exe" becomes "/opt/firebird/bin/gfix" if only
  // that file exists. When nothing is found the text stays as it was, so a full path typed by the
  // user survives.
  for (const std::string& pasta : {DirFerramentas, DirPrograma}) {
    const std::string c = pasta + texto;
    if (plataforma::ArquivoExiste(c)) {
      texto = c;
      return;
    }
    // A tool named as on Windows ("gfix.exe") is the same tool without the ending here.
    if (TerminaComExe(c) && plataforma::ArquivoExiste(SemExe(c))) {
      texto = SemExe(c);
      return;
    }
  }
}

bool TAssistente::ConferirArquivo(TCampo campo) {
  const std::string& texto = Campo(campo);
  if (plataforma::ArquivoExiste(texto)) return true;
  // The ending may be missing on disk for the two tools only; a database must exist under exactly
  // the name given.
  if (EhCampoFerramenta(campo) && TerminaComExe(texto) && plataforma::ArquivoExiste(SemExe(texto)))
    return true;
  interacao_.Mensagem("Arquivo " + texto + " não existe.");
  if (AoFocar) AoFocar(campo);
  return false;
}

void TAssistente::AtualizarHabilitados() {
  // The repair, advance and copy actions work on a database, so a backup file in Banco turns all
  // three off. Run this again whenever Banco changes.
  const bool backup = EhArquivoBackup(Banco);
  FPodeArrumar = FPodeAvancar = FPodeCopiaSegura = !backup;
  Notificar();
}

// ---- navigation -----------------------------------------------------------------------------
void TAssistente::MostrarPagina(int pagina) {
  FPagina = pagina;
  Notificar();
}

// Changes page only if the current one allows it, then starts the work of the new page.
// MostrarPagina, in contrast, neither asks nor starts anything.
void TAssistente::MudarPaginaGuardada(int pagina) {
  if (!PodeSairDaPagina()) return;
  FPagina = pagina;
  Notificar();
  ExecutarPagina();
}

bool TAssistente::PodeSairDaPagina() {
  switch (FPagina) {
    case kPaginaArquivos:
      // Stops at the first missing file, so the user sees one message at a time; the versions are
      // compared only once all three files are there.
      for (TCampo c : {TCampo::Banco, TCampo::Gfix, TCampo::Gbak})
        if (!ConferirArquivo(c)) return false;
      return VersoesCorretas();
    case kPaginaVerificar:
      // The verification page is left through here only with a verdict. The verdict is used up by
      // leaving, so coming back needs a new verification or another source for it.
      if (TemErro == TTemErro::Nenhum) return false;
      TemErro = TTemErro::Nenhum;
      Notificar();
      return true;
    default:
      return true;
  }
}

void TAssistente::ExecutarPagina() {
  // Only the verification and recovery pages have work to start; on any other page this does
  // nothing.
  if (FPagina == kPaginaVerificar) Proteger([&] { Verificar(); });
  else if (FPagina == kPaginaRecuperar) Proteger([&] { Recuperar(); });
}

void TAssistente::Avancar() {
  FDesfecho = TDesfecho::Nenhum;
  if (FPagina == kPaginaVerificar) {
    // A damaged database goes on to the recovery, which starts at once; a healthy one returns to
    // the first page, without the guard because nothing has to run there. Without a verdict the
    // page stays.
    if (TemErro == TTemErro::Sim) MudarPaginaGuardada(kPaginaRecuperar);
    else if (TemErro == TTemErro::Nao) MostrarPagina(kPaginaArquivos);
    TemErro = TTemErro::Nenhum;
  } else {
    // The remainder makes the page after the last one the first again. If the guard refuses,
    // FPagina keeps its value.
    MudarPaginaGuardada((FPagina + 1) % static_cast<int>(kPaginas.size()));
  }
  AtualizarTitulo();
  Notificar();
}

void TAssistente::Voltar() {
  FDesfecho = TDesfecho::Nenhum;
  // Going back from the recovery only shows the verification page; it does not run gfix again,
  // which Repetir does on request.
  if (FPagina == kPaginaRecuperar) MostrarPagina(kPaginaVerificar);
  else if (FPagina == kPaginaVerificar) MudarPaginaGuardada(kPaginaArquivos);
  AtualizarTitulo();
  Notificar();
}

void TAssistente::Repetir() {
  FDesfecho = TDesfecho::Nenhum;
  ExecutarPagina();
}

void TAssistente::Arrumar() {
  FDesfecho = TDesfecho::Nenhum;
  Proteger([&] {
    if (EhArquivoBackup(Banco))
      throw TErroTornafix("Este recurso só funciona para base de dados, não bakcups");
    // Recuperar does not set FBaseOrigem itself, yet the gfix and gbak commands take the database
    // from it. On the normal path Verificar has set it; this shortcut skips that page and must do
    // so here.
    FBaseOrigem = Banco;
    // Stands in for the verdict of the skipped verification: after Voltar to that page, Avancar
    // leads to the recovery again.
    TemErro = TTemErro::Sim;
    MostrarPagina(kPaginaRecuperar);
    Recuperar();
  });
}

void TAssistente::ColocarOnline() {
  FDesfecho = TDesfecho::Nenhum;
  Proteger([&] {
    FDesfecho = TDesfecho::Falha;
    if (EhArquivoBackup(Banco))
      throw TErroTornafix("Este recurso só funciona para base de dados, não bakcups");
    if (!plataforma::ArquivoExiste(Banco)) throw TErroTornafix("Arquivo não existe: " + Banco);
    TravarBanco(Banco);
    ConferirLivre(Banco);
    FBaseOrigem = Banco;
    const TEstadoBanco e = RelatarEstado(Banco);
    if (e.lido && e.desligamento == TDesligamento::Nenhum) {
      FDesfecho = TDesfecho::Online;
      interacao_.Mensagem("O banco de dados " + Banco + " já está online.");
      return;
    }
    if (!PorOnline(Banco)) throw TErroTornafix("O banco de dados " + Banco + " não ficou online.");
    FDesfecho = TDesfecho::Online;
    interacao_.Mensagem("O banco de dados " + Banco + " está online.");
  });
}

void TAssistente::Reconstruir(TModoReconstrucao modo) {
  FDesfecho = TDesfecho::Nenhum;
  Proteger([&] { ExecutarReconstrucao(modo); });
}

// ---- command lines --------------------------------------------------------------------------
std::string TAssistente::OpcaoTamanhoPagina() const {
  // Index 0 and indexes outside the list add no option, so gbak restores with the page size
  // recorded in the backup.
  if (TamanhoPagina <= 0 || TamanhoPagina >= static_cast<int>(kItensTamanhoPagina.size())) return "";
  return std::string(" -PAGE_SIZE ") + kItensTamanhoPagina[static_cast<size_t>(TamanhoPagina)] + " ";
}

// The database comes from FBaseOrigem, not from Banco, which lets Verificar aim the command at a
// temporary copy.
TComando TAssistente::ComandoGfix(const char* opcoes) const {
  return TMontadorComando(Gfix)
      .Texto(opcoes)
      .Valor(FBaseOrigem)
      .Texto(" -user ")
      .Valor(Usuario)
      .Senha("-password", "-fetch_password", Senha)
      .Pronto();
}

TComando TAssistente::ComandoVerificar() const { return ComandoGfix(" -v -full "); }

TComando TAssistente::ComandoArrumar() const { return ComandoGfix(" -mend -full -ignore "); }

TComando TAssistente::ComandoGbak(const std::string& inicio, const std::string& de, const std::string& para,
                                  const std::string& extras, const std::string& log) const {
  // Serves both directions: a backup passes the database and then the backup file, a restore the
  // backup file and then the new database. The "-v -y" pair sends gbak's detailed progress to the
  // log file.
  return TMontadorComando(Gbak)
      .Texto(inicio)
      .Valor(de)
      .Texto(" ")
      .Valor(para)
      .Texto(" -USER ")
      .Valor(Usuario)
      .Senha("-PAS", "-FETCH_PASSWORD", Senha)
      .Texto(extras)
      .Texto(" -v -y ")
      .Valor(log)
      .Pronto();
}

TComando TAssistente::ComandoBackup(const std::string& opcoes, const std::string& destino) const {
  const std::string inicio = opcoes.empty() ? std::string(" -backup ") : " -backup " + opcoes + " ";
  return ComandoGbak(inicio, FBaseOrigem, destino.empty() ? FBackup : destino, "", FBackup + ".log");
}

TComando TAssistente::ComandoRestaurar(bool semIndices, const std::string& alvo,
                                       const std::string& log) const {
  const std::string banco = alvo.empty() ? FBaseNova : alvo;
  // "-c" creates a new database and does not replace an existing one, hence the care taken to move
  // earlier files away. "-I" restores with the indexes inactive, which gets past data that an
  // index would reject.
  return ComandoGbak(semIndices ? " -c -I " : " -c ", FBackup, banco, OpcaoTamanhoPagina(),
                     log.empty() ? banco + ".log" : log);
}

// ---- the memo's steps -----------------------------------------------------------------------
void TAssistente::AnunciarPasso(const std::string& titulo, const TComando& cmd) {
  Relatorio.Adicionar(titulo);
  Relatorio.Adicionar(cmd.exibicao);
  Repintar();
}

void TAssistente::AdicionarResultado(const std::string& texto) {
  Relatorio.Adicionar("");
  Relatorio.Adicionar(texto);
}

void TAssistente::GuardarAnteriores(const std::string& caminho, const char* oQue) {
  const bool arquivo = plataforma::ArquivoExiste(caminho);
  const bool log = plataforma::ArquivoExiste(caminho + ".log");
  if (!arquivo && !log) return;
  // One number for the pair: base_1.fbk and base_1.fbk.log.
  const std::string novo = NomeDoPar(caminho);
  auto guardar = [&](const std::string& de, const std::string& para, const std::string& oQueE) {
    if (!RenomearComDelta(de, para))
      throw TErroTornafix("Impossível guardar " + oQueE + " " + de + ": " + nutil::TextoUltimoErroSistema());
    Relatorio.Adicionar(oQueE + " " + de + " guardado em: " + para);
  };
  if (arquivo) guardar(caminho, novo, oQue);
  if (log) guardar(caminho + ".log", novo + ".log", "Log anterior");
}

// ---- verification ---------------------------------------------------------------------------
// gfix writes into the file it validates (its header at least), so a local database that no
// server holds is validated on a byte-for-byte copy beside it, removed afterwards.
// The copy goes beside it, or into the temporary folder when its own folder cannot take it
// (a read-only folder must not make a healthy database look damaged). Empty: no copy.
std::string TAssistente::CopiaParaVerificar(const std::string& banco) {
  if (!plataforma::ArquivoExiste(banco)) return {};
  const std::string pastaBanco = nutil::ExtrairPasta(banco).empty() ? "./" : nutil::ExtrairPasta(banco);
  std::string tmp = plataforma::VariavelAmbiente("TMPDIR");
  if (tmp.empty()) tmp = "/tmp";
  const int64_t tamanho = plataforma::TamanhoDe(banco);
  for (const std::string& pasta : {pastaBanco, nutil::IncluirDelimitador(tmp)}) {
    const int64_t livre = plataforma::EspacoLivre(pasta);
    if (!plataforma::PastaGravavel(pasta) || (livre >= 0 && livre <= tamanho)) continue;
    std::string nome =
        NomeLivre(pasta + nutil::TrocarExtensao(nutil::ExtrairNome(banco),
                                                "_verificacao" + nutil::ExtrairExtensao(banco)));
    if (CopiarComAndamento(banco, nome)) {
      Relatorio.Adicionar("Verificação numa cópia do banco (o original não é alterado): " + nome);
      return nome;
    }
  }
  return {};
}

void TAssistente::Verificar() {
  if (EhArquivoBackup(Banco)) throw TErroTornafix("Este recurso só funciona para base de dados, não bakcups");
  TCursorOcupado cursor(interacao_);
  TemErro = TTemErro::Nenhum;
  Notificar();
  FBaseOrigem = Banco;
  // A database on a server: its verification writes nothing here, the server orders the rest.
  if (plataforma::ArquivoExiste(FBaseOrigem)) TravarBanco(FBaseOrigem);
  // gfix works through its own engine: a database that a server holds is refused by it, which
  // says nothing about the database.
  if (plataforma::ArquivoEmUso(FBaseOrigem))
    throw TErroTornafix(
        "O banco de dados " + FBaseOrigem +
        " está aberto pelo Firebird: o gfix não o pode verificar assim. Desconecte os usuários (ou "
        "pare o servidor) e tente de novo.");
  if (!ConferirEstado(FBaseOrigem, true)) return;
  const std::string copia = CopiaParaVerificar(FBaseOrigem);
  const std::string original = FBaseOrigem;
  if (!copia.empty()) FBaseOrigem = copia;
  const TComando cmd = ComandoVerificar();
  FBaseOrigem = original;
  Relatorio.Adicionar(cmd.exibicao);
  Repintar();
  TResultadoFerramenta res;
  std::string leitura;  // what speaks against reading every record and blob ("" when nothing)
  {
    TApagarAoSair apagar(copia);  // the copy goes however gfix and gbak end
    res = RodarComRotulo(cmd, {}, "GFIX: verificando " + nutil::ExtrairNome(original));
    // gfix does not read blob contents: a garbled blob page passes its validation and fails every
    // backup. A database passes only when gbak also reads every record and blob of it.
    if (res.texto.empty() && res.Terminou()) leitura = LerTudoComGbak(copia.empty() ? original : copia);
  }
  cursor.Liberar();
  const std::string& saida = res.texto;
  if (saida.empty() && !res.Terminou()) {
    // No text and no clean end: gfix did not validate anything.
    throw TErroTornafix("A verificação não terminou: " + res.Motivo(NomeDoPrograma(cmd.linha)));
  }
  if (copia.empty() && !res.Terminou() && plataforma::ArquivoExiste(FBaseOrigem) &&
      plataforma::SomenteLeitura(FBaseOrigem))
    throw TErroTornafix("A verificação não foi feita: o gfix precisa gravar no banco " + FBaseOrigem +
                        " e não há onde fazer uma cópia dele." + CRLF + CRLF + saida);
  std::string texto;
  if (saida.empty() && leitura.empty()) {
    texto =
        "Nenhum erro detectado na base. Caso responda que há erro, o sistema realizará um backup e "
        "restauração.";
    TemErro = TTemErro::Nao;
    FDesfecho = TDesfecho::SemErro;
  } else {
    texto = std::string("Esta base está com problema. Prossiga a recuperação!") + CRLF + CRLF +
            (saida.empty() ? "O gfix não achou erros, mas o gbak não consegue ler a base inteira:" +
                                 std::string(CRLF) + leitura
                           : saida);
    if (!res.Terminou()) texto += CRLF + res.Motivo(NomeDoPrograma(cmd.linha));
    TemErro = TTemErro::Sim;
    FDesfecho = TDesfecho::ComErro;
  }
  Notificar();
  interacao_.Mensagem(texto);
}

// ---- recovery -------------------------------------------------------------------------------
std::string TAssistente::TentarBackup(const std::string& opcoes) {
  plataforma::ApagarArquivo(FBackup + ".log");  // this attempt's own log; a failure shows in the next step
  const TComando cmd = ComandoBackup(opcoes, NomeParcial(FBackup));
  ++FTentativa;
  AnunciarPasso("Gbak backup tentativa(" + std::to_string(FTentativa) + "). Aguarde...", cmd);
  return BackupJulgado(cmd, NomeParcial(FBackup));
}

// A restore attempt for FBaseNova: the earlier files of that name kept aside, then gbak writes a
// name of its own, which becomes FBaseNova once the result passed its checks (the one without
// indices is only a proof and is removed).
std::string TAssistente::TentarRestauracao(bool semIndices, const char* anterior, const std::string& titulo) {
  GuardarAnteriores(FBaseNova, anterior);
  const std::string ext = ExtrairExtensao(FBaseNova);
  TArquivoParcial restaurando(*this, NomeLivre(TrocarExtensao(FBaseNova, "_restaurando" + ext)),
                              "Restauração incompleta apagada: ");
  const TComando cmd = ComandoRestaurar(semIndices, restaurando.Caminho(), FBaseNova + ".log");
  AnunciarPasso(titulo, cmd);
  std::string r = RestauracaoJulgada(cmd, restaurando.Caminho(), FBaseNova + ".log");
  if (!r.empty()) return r;
  if (semIndices) {
    ApagarComEspera(restaurando.Caminho());
  } else {
    DarNomeFinal(restaurando.Caminho(), FBaseNova, "o banco restaurado");
  }
  restaurando.Confirmar();
  return r;
}

std::string TAssistente::PrepararRecuperacao(const std::string& banco, bool local, const std::string& obra) {
  // A database on a server: its backup and the new database are local files in the working
  // folder, named from the database's file name.
  const std::string base = local ? banco : obra + UltimoElementoRemoto(banco);
  FBackup = NomeBackupRecuperacao(base);
  const std::string pasta = nutil::ExtrairPasta(FBackup);
  // The copy before the mend, the backup and the new database; on a server's database, the
  // backup and the new database.
  const int64_t tamanho = local ? plataforma::TamanhoDe(banco) : TamanhoRemoto(banco);
  if (!local && tamanho < 0) Relatorio.Adicionar("O tamanho do banco no servidor não pôde ser lido.");
  ConferirPasta(pasta, tamanho > 0 ? (local ? 3 : 2) * tamanho : 0);
  if (local) ConferirLivre(banco);

  // Files of an earlier attempt are kept under numbered names.
  GuardarAnteriores(FBackup, "Backup anterior");
  return NomeBancoNovo(base);
}

void TAssistente::ArrumarAntesDoBackup(const std::string& banco, bool local) {
  if (!local) {
    FContagemAntes = ContarTabelas(banco);
    Relatorio.Adicionar(
        "Gfix -mend não é feito num banco remoto (não há como copiá-lo antes); segue o backup.");
    return;
  }
  const TComando arrumar = ComandoArrumar();
  const std::string copia = NomeLivre(TrocarExtensao(banco, "_copia_antes_do_gfix" + ExtrairExtensao(banco)));
  if (!CopiarComAndamento(banco, copia))
    throw TErroTornafix("Impossível copiar " + banco + " para " + copia +
                        " antes do gfix -mend: " + nutil::TextoUltimoErroSistema() + ". Nada foi alterado.");
  // The copy is the original as it was: its owner, group and mode too.
  if (const auto dono = plataforma::LerDono(banco); dono) plataforma::AplicarDono(copia, *dono);
  FCopiaAntesDoMend = copia;
  Relatorio.Adicionar("Cópia do banco antes do gfix -mend: " + copia);
  // What the database holds before the mend, counted on the database itself now that its copy
  // stays byte for byte as it was: the mend changes the database anyway.
  FContagemAntes = ContarTabelas(banco);
  AnunciarPasso("Gfix. Aguarde...", arrumar);
  FMendFeito = true;  // from here on the original is no longer as it was
  // What gfix says here is not judged (the backup that follows is); what it found is kept for
  // the report, and how it ended is shown.
  const TResultadoFerramenta mend =
      RodarComRotulo(arrumar, {banco}, "GFIX: corrigindo " + nutil::ExtrairNome(banco));
  FRelatoGfix = RelatoGfix(mend.texto);
  if (!mend.Terminou()) Relatorio.Adicionar(mend.Motivo(NomeDoPrograma(arrumar.linha)));
}

// A recovery starts with nothing of the one before.
void TAssistente::ComecarRecuperacao() {
  FDesfecho = TDesfecho::Falha;
  FTentativa = 0;
  FTabelasBackup = {};
  FConferido = {};
  FContagemAntes = {};
  FRelatoGfix = {};
  FPerdas.clear();
  FMendFeito = false;
  FCopiaAntesDoMend.clear();
  Relatorio.Definir(kLinhaInicialRelatorio);
  Repintar();
}

// The outcome of a recovery whose new database was restored with its indices, and its text.
std::string TAssistente::DesfechoRestaurado() {
  RelatarPerdas();
  if (FPerdas.empty()) {
    FDesfecho = TDesfecho::Restaurado;
    return "Banco de dados restaurado em: " + FBaseNova;
  }
  std::string quais;
  for (const auto& p : FPerdas) quais += (quais.empty() ? "" : "; ") + p;
  FDesfecho = TDesfecho::RestauradoComPerdas;
  return "Banco de dados recuperado com perdas em: " + FBaseNova + CRLF + "Perdas: " + quais + ".";
}

void TAssistente::Recuperar() {
  if (EhArquivoBackup(Banco)) throw TErroTornafix("Este recurso só funciona para base de dados, não bakcups");
  TCursorOcupado cursor(interacao_);
  ComecarRecuperacao();

  const std::string D = Banco;
  const bool local = plataforma::ArquivoExiste(D);
  // A local path that is not there is no database on a server either.
  if (!local && TipoEntrada(D) == TTipoEntrada::Ausente) throw TErroTornafix("Arquivo não existe: " + D);
  const std::string obra = local ? std::string() : PastaDaObraRemota();
  if (!local && obra.empty()) {
    FDesfecho = TDesfecho::Nenhum;
    return;
  }
  TravarBanco(D, obra);
  if (local) ConferirLivre(D);
  if (!ConferirEstado(D, false)) {
    if (FDesfecho != TDesfecho::Online) FDesfecho = TDesfecho::Nenhum;
    return;
  }
  const std::string novo = PrepararRecuperacao(D, local, obra);
  ArrumarAntesDoBackup(D, local);

  std::string r = TentarBackup("-ignore");
  if (!r.empty()) r = TentarBackup("-ignore -garbage");
  if (!r.empty()) r = TentarBackup("-ignore -garbage -limbo");
  if (!r.empty()) {
    AdicionarResultado(std::string("Impossível recuperar:") + CRLF + CRLF + r);
    RelatarOndeEstao();
    return;
  }

  const auto dono = local ? plataforma::LerDono(D) : std::nullopt;
  FBaseNova = novo;
  r = TentarRestauracao(false, "Banco novo anterior", "Gbak restaurar tentativa(1). Aguarde...");
  if (r.empty()) {
    if (dono) plataforma::AplicarDono(FBaseNova, *dono);
    const std::string texto = DesfechoRestaurado();
    RelatarOndeEstao();
    AdicionarResultado(texto);
    cursor.Liberar();
    interacao_.Mensagem(texto);
    return;
  }

  AdicionarResultado(r);  // this attempt's failed new database is gone
  Repintar();
  FBaseNova = NomeBancoSemIndices(FBaseNova, D);
  r = TentarRestauracao(
      true, "Banco anterior",
      "Gbak restaurar tentativa(2) (Índices desativados) não deverá ser utilizada em produção. Aguarde...");
  if (r.empty()) {
    MostrarContagem();
    // The database without indices only proves that the backup can be restored: it is gone.
    RelatarOndeEstao();
    const std::string texto = "Banco de dados poderá ser restaurado manualmente pelo suporte.";
    AdicionarResultado(texto);
    FDesfecho = TDesfecho::SomenteSemIndices;
    cursor.Liberar();
    interacao_.Mensagem(texto);
    return;
  }
  AdicionarResultado(std::string("Impossível restaurar backup:") + CRLF + CRLF + r);
  RelatarOndeEstao();
}

}  // namespace tornafix
