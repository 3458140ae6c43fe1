// The wizard's fields, pages and navigation, the verification and the recovery.
#include "repair/wizard/Assistente.h"

#include <exception>

#include "build_settings.h"
#include "common/nUtilConfig.h"
#include "common/nUtilMini.h"
#include "common/platform/plataforma.h"
#include "repair/wizard/DiretorioFirebird.h"

namespace tornafix {

using nutil::IguaisSemCaixa;
using nutil::ExtrairExtensao;
using nutil::TrocarExtensao;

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

TComando TnAssistente::ComandoRestaurar(bool semIndices) const {
  return TMontadorComando(nEditgbak)
      .Texto(semIndices ? " -c -I " : " -c ").Valor(FGBK).Texto(" ").Valor(FGDBnw)
      .Texto(" -USER ").Valor(EditUsuario)
      .Senha("-PAS", "-FETCH_PASSWORD", EditSenha)
      .Texto(OpcaoPageSize())
      .Texto(" -v -y ").Valor(FGDBnw + ".log")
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
  const TComando cmd = ComandoVerificar();
  MemoResultado.Adicionar(cmd.exibicao);
  Repintar();
  const std::string saida = ExecutarCapturando(cmd.linha, cmd.entrada);
  cursor.Liberar();
  std::string texto;
  if (saida.empty()) {
    texto = "Nenhum erro detectado na base. Caso responda que há erro, o sistema realizará um backup e restauração.";
    RadioGroupTemErro = TTemErro::Nao;
    FDesfecho = TDesfecho::SemErro;
  } else {
    texto = std::string("Esta base está com problema. Prossiga a recuperação!") + CRLF + CRLF + saida;
    RadioGroupTemErro = TTemErro::Sim;
    FDesfecho = TDesfecho::ComErro;
  }
  Notificar();
  interacao_.Mensagem(texto);
}

// ---- recovery -------------------------------------------------------------------------------
std::string TnAssistente::TentarBackup(const std::string& opcoes) {
  plataforma::ApagarArquivo(FGBK + ".log");  // a failure shows in the next step
  const TComando cmd = ComandoBackup(opcoes);
  ++FTentativa;
  MemoResultado.Adicionar("Gbak backup tentativa(" + std::to_string(FTentativa) + "). Aguarde...");
  MemoResultado.Adicionar(cmd.exibicao);
  Repintar();
  std::string r = ExecutarCapturando(cmd.linha, cmd.entrada);
  return r + ErrosDoLog(FGBK + ".log");
}

void TnAssistente::Recuperar() {
  if (EhArquivoBackup(nEditGDB))
    throw ErroTornafix("Este recurso só funciona para base de dados, não bakcups");
  FDesfecho = TDesfecho::Falha;
  CursorOcupado cursor(interacao_);
  FTentativa = 0;
  MemoResultado.Definir(kLinhaInicialMemo);
  Repintar();

  FGBK = NomeBackupRecuperacao(nEditGDB);
  ApagarComEspera(FGBK);

  const TComando arrumar = ComandoArrumar();
  MemoResultado.Adicionar("Gfix. Aguarde...");
  MemoResultado.Adicionar(arrumar.exibicao);
  Repintar();
  ExecutarCapturando(arrumar.linha, arrumar.entrada);  // what gfix says here is not judged

  std::string r = TentarBackup("-ignore");
  if (!r.empty()) r = TentarBackup("-ignore -garbage");
  if (!r.empty()) r = TentarBackup("-ignore -garbage -limbo");
  if (!r.empty()) {
    MemoResultado.Adicionar("");
    MemoResultado.Adicionar(std::string("Impossível recuperar:") + CRLF + CRLF + r);
    return;
  }

  FGDBnw = NomeBancoNovo(nEditGDB);
  ApagarComEspera(FGDBnw);
  ApagarComEspera(FGDBnw + ".log");
  TComando cmd = ComandoRestaurar(false);
  MemoResultado.Adicionar("Gbak restaurar tentativa(1). Aguarde...");
  MemoResultado.Adicionar(cmd.exibicao);
  Repintar();
  r = ExecutarCapturando(cmd.linha, cmd.entrada);
  r += ErrosDoLog(FGDBnw + ".log");
  if (r.empty()) {
    const std::string texto = "Banco de dados restaurado em: " + FGDBnw;
    MemoResultado.Adicionar("");
    MemoResultado.Adicionar(texto);
    FDesfecho = TDesfecho::Restaurado;
    cursor.Liberar();
    interacao_.Mensagem(texto);
    return;
  }

  ApagarComEspera(FGDBnw);  // the failed new database goes
  MemoResultado.Adicionar("");
  MemoResultado.Adicionar(r);
  Repintar();
  FGDBnw = NomeBancoSemIndices(FGDBnw, nEditGDB);
  ApagarComEspera(FGDBnw);
  ApagarComEspera(FGDBnw + ".log");
  cmd = ComandoRestaurar(true);
  MemoResultado.Adicionar(
      "Gbak restaurar tentativa(2) (Índices desativados) não deverá ser utilizada em produção. Aguarde...");
  MemoResultado.Adicionar(cmd.exibicao);
  Repintar();
  r = ExecutarCapturando(cmd.linha, cmd.entrada);
  r += ErrosDoLog(FGDBnw + ".log");
  if (r.empty()) {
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
  MemoResultado.Adicionar("");
  MemoResultado.Adicionar(std::string("Impossível restaurar backup:") + CRLF + CRLF + r);
}

}  // namespace tornafix
