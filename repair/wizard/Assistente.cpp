// The wizard's fields, pages and navigation, the verification and the recovery.
#include "repair/wizard/Assistente.h"

#include <exception>

#include "build_settings.h"
#include "common/Caminhos.h"
#include "common/Marcadores.h"
#include "common/Processo.h"
#include "common/Texto.h"
#include "common/platform/plataforma.h"
#include "repair/wizard/DiretorioFirebird.h"

namespace tornafix {

using nutil::IguaisSemCaixa;
using nutil::ExtrairExtensao;
using nutil::TrocarExtensao;

namespace {
std::string NomeDoPrograma(const std::string& linha) {
  auto args = nutil::DividirLinhaComando(linha);
  return args.empty() ? std::string("a ferramenta") : nutil::ExtrairNome(args[0]);
}
}  // namespace

const char* LegendaBotao(TBotaoReconstruir botao) {
  switch (botao) {
    case TBotaoReconstruir::Reconstruir: return "&Reconstruir ou restaurar";
    case TBotaoReconstruir::BackupRestore: return "Backup/Restore";
    case TBotaoReconstruir::CopiaSegura: return "&Copia segura";
  }
  return "";
}

// ---- memo -----------------------------------------------------------------------------------
void TMemo::Adicionar(const std::string& texto) {
  // A text with line breaks becomes one line per break, as a memo's line list does it.
  size_t i = 0;
  for (;;) {
    size_t f = texto.find_first_of("\r\n", i);
    std::string linha = texto.substr(i, f == std::string::npos ? std::string::npos : f - i);
    Linhas.push_back(linha);
    if (AoAdicionar) AoAdicionar(linha);
    if (f == std::string::npos) break;
    i = f + ((texto[f] == '\r' && f + 1 < texto.size() && texto[f + 1] == '\n') ? 2 : 1);
    if (i >= texto.size()) break;  // a final line break ends the last line
  }
}

void TMemo::Definir(const std::string& texto) {
  Linhas.clear();
  if (AoLimpar) AoLimpar();
  Adicionar(texto);
}

std::string TMemo::Texto() const {
  std::string r;
  for (size_t i = 0; i < Linhas.size(); ++i) {
    if (i) r += CRLF;
    r += Linhas[i];
  }
  return r;
}

// ---- names ----------------------------------------------------------------------------------
bool EhArquivoBackup(const std::string& D) {
  const std::string e = ExtrairExtensao(D);
  return IguaisSemCaixa(e, ".gbk") || IguaisSemCaixa(e, ".fbk");
}

namespace {
bool Ext(const std::string& D, const char* e) { return IguaisSemCaixa(ExtrairExtensao(D), e); }
}  // namespace

std::string NomeBackupRecuperacao(const std::string& D) {
  return TrocarExtensao(D, Ext(D, ".fdb") ? ".fbk" : ".gbk");
}

std::string NomeBancoNovo(const std::string& D) {
  return TrocarExtensao(D, Ext(D, ".fdb") ? "NOVO.fdb" : "NOVO.gdb");
}

std::string NomeBancoSemIndices(const std::string& novo, const std::string& D) {
  return TrocarExtensao(novo, Ext(D, ".fdb") ? "SemIndices_nao_utilizar.fdb" : "SemIndices_nao_utilizar.gdb");
}

// ---- the wizard -----------------------------------------------------------------------------
TnAssistente::TnAssistente(nutil::Interacao& interacao) : interacao_(interacao) {
  EditSenha = CORVANE_ADMIN_PASSWORD;
  AtualizarTitulo();
}

void TnAssistente::DefinirUsuario(const std::string& texto) { EditUsuario = nutil::Maiusculas(texto); }

std::string& TnAssistente::Campo(TCampo campo) {
  switch (campo) {
    case TCampo::nEditGDB: return nEditGDB;
    case TCampo::nEditgfix: return nEditgfix;
    case TCampo::nEditgbak: return nEditgbak;
    case TCampo::EditUsuario: return EditUsuario;
    case TCampo::EditSenha: return EditSenha;
  }
  return nEditGDB;
}

void TnAssistente::Notificar() {
  if (AoMudarEstado) AoMudarEstado();
}

void TnAssistente::Repintar() { interacao_.ProcessarMensagens(); }

void TnAssistente::AtualizarTitulo() {
  FTitulo = std::string("Recuperar [") + kPaginas[static_cast<size_t>(FPagina)].legenda + "]";
}

template <class F>
void TnAssistente::Proteger(F&& f) {
  FPararPedido = false;  // a stop asked for an earlier operation does not end this one
  try {
    f();
  } catch (const std::exception& e) {
    FDesfecho = TDesfecho::Falha;
    Notificar();
    interacao_.Erro(e.what());
  }
}

namespace {
// The pointer shows the hourglass while it lives, also when the step fails.
class CursorOcupado {
 public:
  explicit CursorOcupado(nutil::Interacao& i) : i_(i) { i_.CursorOcupado(true); }
  ~CursorOcupado() { Liberar(); }
  void Liberar() {
    if (ativo_) i_.CursorOcupado(false);
    ativo_ = false;
  }

 private:
  nutil::Interacao& i_;
  bool ativo_ = true;
};

bool TerminaComExe(const std::string& s) { return nutil::TerminaComSemCaixa(s, ".exe"); }
std::string SemExe(const std::string& s) { return s.substr(0, s.size() - 4); }
bool EhCampoFerramenta(TCampo c) { return c == TCampo::nEditgfix || c == TCampo::nEditgbak; }
}  // namespace

void TnAssistente::FormCreate(const std::string& argumento) {
  if (DirPrograma.empty()) DirPrograma = nutil::ConfigGlobal().DirPrograma();
  DirPrograma = nutil::IncluirDelimitador(DirPrograma);
  if (DirFerramentas.empty()) DirFerramentas = DiretorioFerramentasFirebird();
  DirFerramentas = nutil::IncluirDelimitador(DirFerramentas);
  FPagina = kPaginaArquivos;
  AtualizarTitulo();
  if (!argumento.empty()) nEditGDB = argumento;
  LocalizarArquivo(TCampo::nEditGDB);
  LocalizarArquivo(TCampo::nEditgfix);
  LocalizarArquivo(TCampo::nEditgbak);
  nEditGDBChange();
}

void TnAssistente::LocalizarArquivo(TCampo campo) {
  std::string& texto = Campo(campo);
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

bool TnAssistente::ConferirArquivo(TCampo campo) {
  const std::string& texto = Campo(campo);
  if (plataforma::ArquivoExiste(texto)) return true;
  if (EhCampoFerramenta(campo) && TerminaComExe(texto) && plataforma::ArquivoExiste(SemExe(texto)))
    return true;
  interacao_.Mensagem("Arquivo " + texto + " não existe.");
  if (AoFocar) AoFocar(campo);
  return false;
}

void TnAssistente::nEditGDBChange() {
  const bool backup = EhArquivoBackup(nEditGDB);
  FHabArrumar = FHabProximo = FHabCopiaSegura = !backup;
  Notificar();
}

// ---- navigation -----------------------------------------------------------------------------
void TnAssistente::MostrarPagina(int pagina) {
  FPagina = pagina;
  Notificar();
}

void TnAssistente::MudarPaginaGuardada(int pagina) {
  if (!nPageControl1Changing()) return;
  FPagina = pagina;
  Notificar();
  nPageControl1Change();
}

bool TnAssistente::nPageControl1Changing() {
  switch (FPagina) {
    case kPaginaArquivos:
      for (TCampo c : {TCampo::nEditGDB, TCampo::nEditgfix, TCampo::nEditgbak})
        if (!ConferirArquivo(c)) return false;
      return VersoesCorretas();
    case kPaginaVerificar:
      if (RadioGroupTemErro == TTemErro::Nenhum) return false;
      RadioGroupTemErro = TTemErro::Nenhum;
      Notificar();
      return true;
    default:
      return true;
  }
}

void TnAssistente::nPageControl1Change() {
  if (FPagina == kPaginaVerificar) Proteger([&] { Verificar(); });
  else if (FPagina == kPaginaRecuperar) Proteger([&] { Recuperar(); });
}

void TnAssistente::nButtonProximoClick() {
  FDesfecho = TDesfecho::Nenhum;
  if (FPagina == kPaginaVerificar) {
    if (RadioGroupTemErro == TTemErro::Sim) MudarPaginaGuardada(kPaginaRecuperar);
    else if (RadioGroupTemErro == TTemErro::Nao) MostrarPagina(kPaginaArquivos);
    RadioGroupTemErro = TTemErro::Nenhum;
  } else {
    MudarPaginaGuardada((FPagina + 1) % static_cast<int>(kPaginas.size()));
  }
  AtualizarTitulo();
  Notificar();
}

void TnAssistente::nButtonAnteriorClick() {
  FDesfecho = TDesfecho::Nenhum;
  if (FPagina == kPaginaRecuperar) MostrarPagina(kPaginaVerificar);
  else if (FPagina == kPaginaVerificar) MudarPaginaGuardada(kPaginaArquivos);
  AtualizarTitulo();
  Notificar();
}

void TnAssistente::ButtonRepetirClick() {
  FDesfecho = TDesfecho::Nenhum;
  nPageControl1Change();
}

void TnAssistente::ButtonArrumarClick() {
  FDesfecho = TDesfecho::Nenhum;
  Proteger([&] {
    if (EhArquivoBackup(nEditGDB))
      throw ErroTornafix("Este recurso só funciona para base de dados, não bakcups");
    FGDBcp = nEditGDB;
    RadioGroupTemErro = TTemErro::Sim;
    MostrarPagina(kPaginaRecuperar);
    Recuperar();
  });
}

void TnAssistente::ButtonReconstruirClick(TBotaoReconstruir botao) {
  FDesfecho = TDesfecho::Nenhum;
  Proteger([&] { Reconstruir(botao); });
}

// ---- command lines --------------------------------------------------------------------------
std::string TnAssistente::OpcaoPageSize() const {
  if (cBoxPageSize <= 0 || cBoxPageSize >= static_cast<int>(kItensPageSize.size())) return "";
  return std::string(" -PAGE_SIZE ") + kItensPageSize[static_cast<size_t>(cBoxPageSize)] + " ";
}

TComando TnAssistente::ComandoVerificar() const {
  return TMontadorComando(nEditgfix)
      .Texto(" -v -full ").Valor(FGDBcp)
      .Texto(" -user ").Valor(EditUsuario)
      .Senha("-password", "-fetch_password", EditSenha)
      .Pronto();
}

TComando TnAssistente::ComandoArrumar() const {
  return TMontadorComando(nEditgfix)
      .Texto(" -mend -full -ignore ").Valor(FGDBcp)
      .Texto(" -user ").Valor(EditUsuario)
      .Senha("-password", "-fetch_password", EditSenha)
      .Pronto();
}

TComando TnAssistente::ComandoBackup(const std::string& opcoes) const {
  TMontadorComando m(nEditgbak);
  m.Texto(" -backup ");
  if (!opcoes.empty()) m.Texto(opcoes).Texto(" ");
  return m.Valor(FGDBcp).Texto(" ").Valor(FGBK)
      .Texto(" -USER ").Valor(EditUsuario)
      .Senha("-PAS", "-FETCH_PASSWORD", EditSenha)
      .Texto(" -v -y ").Valor(FGBK + ".log")
      .Pronto();
}

TComando TnAssistente::ComandoRestaurar(bool semIndices, const std::string& alvo, const std::string& log) const {
  const std::string banco = alvo.empty() ? FGDBnw : alvo;
  return TMontadorComando(nEditgbak)
      .Texto(semIndices ? " -c -I " : " -c ").Valor(FGBK).Texto(" ").Valor(banco)
      .Texto(" -USER ").Valor(EditUsuario)
      .Senha("-PAS", "-FETCH_PASSWORD", EditSenha)
      .Texto(OpcaoPageSize())
      .Texto(" -v -y ").Valor(log.empty() ? banco + ".log" : log)
      .Pronto();
}

// ---- verification ---------------------------------------------------------------------------
void TnAssistente::Verificar() {
  if (EhArquivoBackup(nEditGDB))
    throw ErroTornafix("Este recurso só funciona para base de dados, não bakcups");
  CursorOcupado cursor(interacao_);
  RadioGroupTemErro = TTemErro::Nenhum;
  Notificar();
  FGDBcp = nEditGDB;
  // gfix works through its own engine: a database that a server holds is refused by it, which
  // says nothing about the database.
  if (plataforma::ArquivoEmUso(FGDBcp))
    throw ErroTornafix("O banco de dados " + FGDBcp +
                       " está aberto pelo Firebird: o gfix não o pode verificar assim. Desconecte os usuários (ou "
                       "pare o servidor) e tente de novo.");
  // gfix writes into the file it validates (its header at least), so a local database that no
  // server holds is validated on a byte-for-byte copy beside it, removed afterwards.
  // The copy goes beside it, or into the temporary folder when its own folder cannot take it
  // (a read-only folder must not make a healthy database look damaged).
  std::string copia;
  if (plataforma::ArquivoExiste(FGDBcp)) {
    const std::string pastaBanco = nutil::ExtrairPasta(FGDBcp).empty() ? "./" : nutil::ExtrairPasta(FGDBcp);
    std::string tmp = plataforma::VariavelAmbiente("TMPDIR");
    if (tmp.empty()) tmp = "/tmp";
    const int64_t tamanho = plataforma::TamanhoDe(FGDBcp);
    for (const std::string& pasta : {pastaBanco, nutil::IncluirDelimitador(tmp)}) {
      const int64_t livre = plataforma::EspacoLivre(pasta);
      if (!plataforma::PastaGravavel(pasta) || (livre >= 0 && livre <= tamanho)) continue;
      const std::string nome = NomeLivre(pasta + nutil::TrocarExtensao(nutil::ExtrairNome(FGDBcp),
                                                                        "_verificacao" + nutil::ExtrairExtensao(FGDBcp)));
      if (plataforma::CopiarExato(FGDBcp, nome)) {
        copia = nome;
        MemoResultado.Adicionar("Verificação numa cópia do banco (o original não é alterado): " + copia);
        break;
      }
    }
  }
  const std::string original = FGDBcp;
  if (!copia.empty()) FGDBcp = copia;
  const TComando cmd = ComandoVerificar();
  FGDBcp = original;
  MemoResultado.Adicionar(cmd.exibicao);
  Repintar();
  TResultadoFerramenta res;
  try {
    res = Rodar(cmd, {}, false);
  } catch (...) {
    if (!copia.empty()) plataforma::ApagarArquivo(copia);
    throw;
  }
  if (!copia.empty()) plataforma::ApagarArquivo(copia);
  cursor.Liberar();
  const std::string& saida = res.texto;
  if (saida.empty() && !res.Terminou()) {
    // No text and no clean end: gfix did not validate anything.
    throw ErroTornafix("A verificação não terminou: " + res.Motivo(NomeDoPrograma(cmd.linha)));
  }
  if (copia.empty() && !res.Terminou() && plataforma::ArquivoExiste(FGDBcp) && plataforma::SomenteLeitura(FGDBcp))
    throw ErroTornafix("A verificação não foi feita: o gfix precisa gravar no banco " + FGDBcp +
                       " e não há onde fazer uma cópia dele." + CRLF + CRLF + saida);
  std::string texto;
  if (saida.empty()) {
    texto = "Nenhum erro detectado na base. Caso responda que há erro, o sistema realizará um backup e restauração.";
    RadioGroupTemErro = TTemErro::Nao;
    FDesfecho = TDesfecho::SemErro;
  } else {
    texto = std::string("Esta base está com problema. Prossiga a recuperação!") + CRLF + CRLF + saida;
    if (!res.Terminou()) texto += CRLF + res.Motivo(NomeDoPrograma(cmd.linha));
    RadioGroupTemErro = TTemErro::Sim;
    FDesfecho = TDesfecho::ComErro;
  }
  Notificar();
  interacao_.Mensagem(texto);
}

// ---- recovery -------------------------------------------------------------------------------
std::string TnAssistente::TentarBackup(const std::string& opcoes) {
  plataforma::ApagarArquivo(FGBK + ".log");  // this attempt's own log; a failure shows in the next step
  const TComando cmd = ComandoBackup(opcoes);
  ++FTentativa;
  MemoResultado.Adicionar("Gbak backup tentativa(" + std::to_string(FTentativa) + "). Aguarde...");
  MemoResultado.Adicionar(cmd.exibicao);
  Repintar();
  return BackupJulgado(cmd);
}

void TnAssistente::Recuperar() {
  if (EhArquivoBackup(nEditGDB))
    throw ErroTornafix("Este recurso só funciona para base de dados, não bakcups");
  FDesfecho = TDesfecho::Falha;
  CursorOcupado cursor(interacao_);
  FTentativa = 0;
  FTabelasBackup = {};
  FConferido = {};
  MemoResultado.Definir(kLinhaInicialMemo);
  Repintar();

  const std::string D = nEditGDB;
  const bool local = plataforma::ArquivoExiste(D);
  // A database on a server: its backup and the new database are local files in the program's
  // folder, named from the database's file name.
  if (local) {
    FGBK = NomeBackupRecuperacao(D);
  } else {
    const std::string elemento = UltimoElementoRemoto(D);
    FGBK = NomeBackupRecuperacao(DirPrograma + elemento);
  }
  const std::string novo = local ? NomeBancoNovo(D) : NomeBancoNovo(DirPrograma + UltimoElementoRemoto(D));
  const std::string pasta = nutil::ExtrairPasta(FGBK);
  // The copy before the mend, the backup and the new database.
  ConferirPasta(pasta, local ? 3 * plataforma::TamanhoDe(D) : 0);
  if (local) ConferirLivre(D);

  // Files of an earlier attempt are kept under numbered names.
  MoverDeLadoAvisando(FGBK, "Backup anterior");
  MoverDeLadoAvisando(FGBK + ".log", "Log anterior");

  const TComando arrumar = ComandoArrumar();
  if (local) {
    const std::string copia = NomeLivre(TrocarExtensao(D, "_copia_antes_do_gfix" + ExtrairExtensao(D)));
    if (!plataforma::CopiarExato(D, copia))
      throw ErroTornafix("Impossível copiar " + D + " para " + copia + " antes do gfix -mend: " +
                         nutil::TextoUltimoErroSistema() + ". Nada foi alterado.");
    MemoResultado.Adicionar("Cópia do banco antes do gfix -mend: " + copia);
    MemoResultado.Adicionar("Gfix. Aguarde...");
    MemoResultado.Adicionar(arrumar.exibicao);
    Repintar();
    // What gfix says here is not judged (the backup that follows is); how it ended is shown.
    const TResultadoFerramenta mend = Rodar(arrumar, {D}, false);
    if (!mend.Terminou()) MemoResultado.Adicionar(mend.Motivo(NomeDoPrograma(arrumar.linha)));
  } else {
    MemoResultado.Adicionar("Gfix -mend não é feito num banco remoto (não há como copiá-lo antes); segue o backup.");
  }

  std::string r = TentarBackup("-ignore");
  if (!r.empty()) r = TentarBackup("-ignore -garbage");
  if (!r.empty()) r = TentarBackup("-ignore -garbage -limbo");
  if (!r.empty()) {
    MemoResultado.Adicionar("");
    MemoResultado.Adicionar(std::string("Impossível recuperar:") + CRLF + CRLF + r);
    return;
  }

  const auto dono = local ? plataforma::LerDono(D) : std::nullopt;
  FGDBnw = novo;
  MoverDeLadoAvisando(FGDBnw, "Banco novo anterior");
  MoverDeLadoAvisando(FGDBnw + ".log", "Log anterior");
  TComando cmd = ComandoRestaurar(false);
  MemoResultado.Adicionar("Gbak restaurar tentativa(1). Aguarde...");
  MemoResultado.Adicionar(cmd.exibicao);
  Repintar();
  r = RestauracaoJulgada(cmd, FGDBnw, FGDBnw + ".log");
  if (r.empty()) {
    if (dono) plataforma::AplicarDono(FGDBnw, *dono);
    MostrarContagem();
    const std::string texto = "Banco de dados restaurado em: " + FGDBnw;
    MemoResultado.Adicionar("");
    MemoResultado.Adicionar(texto);
    FDesfecho = TDesfecho::Restaurado;
    cursor.Liberar();
    interacao_.Mensagem(texto);
    return;
  }

  ApagarComEspera(FGDBnw);  // this attempt's failed new database goes
  MemoResultado.Adicionar("");
  MemoResultado.Adicionar(r);
  Repintar();
  FGDBnw = NomeBancoSemIndices(FGDBnw, D);
  MoverDeLadoAvisando(FGDBnw, "Banco anterior");
  MoverDeLadoAvisando(FGDBnw + ".log", "Log anterior");
  cmd = ComandoRestaurar(true);
  MemoResultado.Adicionar(
      "Gbak restaurar tentativa(2) (Índices desativados) não deverá ser utilizada em produção. Aguarde...");
  MemoResultado.Adicionar(cmd.exibicao);
  Repintar();
  r = RestauracaoJulgada(cmd, FGDBnw, FGDBnw + ".log");
  if (r.empty()) {
    MostrarContagem();
    const std::string texto = "Banco de dados poderá ser restaurado manualmente pelo suporte.";
    MemoResultado.Adicionar("");
    MemoResultado.Adicionar(texto);
    FDesfecho = TDesfecho::SomenteSemIndices;
    cursor.Liberar();
    interacao_.Mensagem(texto);
    // The database without indices only proves that the backup can be restored.
    ApagarComEspera(FGDBnw);
    return;
  }
  if (plataforma::ArquivoExiste(FGDBnw)) ApagarComEspera(FGDBnw);
  MemoResultado.Adicionar("");
  MemoResultado.Adicionar(std::string("Impossível restaurar backup:") + CRLF + CRLF + r);
}

}  // namespace tornafix
