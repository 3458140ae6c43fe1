#include "repair/serverconf/ModeloFirebirdConf.h"

#include <stdexcept>
#include <system_error>

#include "build_settings.h"
#include "common/Caminhos.h"
#include "common/OperacoesArquivo.h"
#include "common/Processo.h"
#include "common/Texto.h"
#include "common/firebird/FbCliente.h"
#include "common/firebird/FirebirdInstall.h"
#include "common/platform/plataforma.h"

namespace tornafix {
namespace {

constexpr int64_t kPadraoCacheClassic = 75;
constexpr int64_t kPadraoCache = 2048;
constexpr int64_t kPadraoBlockSize = 1048576;
constexpr int64_t kPadraoCacheLimit = 67108864;
constexpr int64_t kPadraoLockMemSize = 1048576;
constexpr int64_t kPadraoAfinidade = 1;
constexpr int64_t kPadraoPorta = 3050;

// The line a key was found on, if the re-read file still has that key there; otherwise the
// key is looked up again, so that a file changed since it was shown never gets a value
// written over some other line.
int32_t LinhaAtual(const nutil::TListaTextos& linhas, const std::string& chave, int32_t lembrada) {
  if (lembrada >= 0 && static_cast<size_t>(lembrada) < linhas.size()) {
    const nutil::TListaTextos uma{linhas[static_cast<size_t>(lembrada)]};
    // The test list has one line, so a match can only be index 0.
    if (LerValor(uma, chave, 0).Linha == 0) return lembrada;
  }
  // Gives -1 when the key is absent, which makes GravarValor append it.
  return LerValor(linhas, chave, 0).Linha;
}

}  // namespace

// Only sets starting values: no connection is opened and nothing is computed until an action is
// called. The decimal separator is taken from the locale here, once.
TModeloFirebirdConf::TModeloFirebirdConf()
    : SeparadorDecimal(SeparadorDecimalLocal()),
      FArquivo(std::string(CORVANE_INSTALL_DIR) + "corvane.fdb"),
      FUsuario("SYSDBA"),
      FSenha(CORVANE_ADMIN_PASSWORD),
      FVersaoFirebird("Versão: ") {}

// Index 0 stands for an unknown size and is not a number; real sizes start at index 1. LerBase,
// Calcular and AtualizarTamanhoPagina depend on that order.
const std::vector<std::string>& TModeloFirebirdConf::ItensTamanhoPagina() {
  static const std::vector<std::string> itens{"Não sei", "4096", "8192", "16384"};
  return itens;
}

bool TModeloFirebirdConf::IncluirAfinidade() const {
  // A forced choice wins, even when it is false; otherwise the platform and the Classic setting
  // decide.
  return ForcarAfinidade ? *ForcarAfinidade : IncluirAfinidadePadrao(FClassic);
}

// ---- user actions ---------------------------------------------------------------------------
namespace {
// Gives campo the value v; false when it held it already (nothing follows an unchanged value).
template <class T>
bool Trocar(T& campo, const T& v) {
  if (campo == v) return false;
  campo = v;
  return true;
}
}  // namespace

void TModeloFirebirdConf::DefinirEhServidor(bool v) {
  if (Trocar(FEhServidor, v)) AtualizarMaquina();
}

void TModeloFirebirdConf::DefinirDedicado(bool v) {
  if (Trocar(FDedicado, v)) AtualizarMaquina();
}

void TModeloFirebirdConf::DefinirMemoria(const std::string& t) {
  if (Trocar(FMemoria, t)) AtualizarMemoria();
}

void TModeloFirebirdConf::DefinirPerc(const std::string& t) {
  if (Trocar(FPerc, t)) AtualizarMemoria();
}

void TModeloFirebirdConf::DefinirQuantCPU(const std::string& t) {
  if (Trocar(FQuantCPU, t)) MontarListaCPUs();
}

void TModeloFirebirdConf::MarcarCPU(size_t indice, bool marcada) {
  // An index outside the current list is ignored. The list is not rebuilt here, so the other ticks
  // stay as the user left them.
  if (indice >= FCPUs.size()) return;
  FCPUs[indice].Marcada = marcada;
  Calcular();
}

void TModeloFirebirdConf::DefinirDirFB(const std::string& t) {
  if (Trocar(FDirFB, t)) Calcular();
}

void TModeloFirebirdConf::DefinirArqFbConf(const std::string& t) {
  if (!Trocar(FArqFbConf, t)) return;
  // Reads the file first because that sets the save flag by the file's existence; Calcular then
  // sets it again by whether a proposal exists.
  LerConfiguracaoAtual();
  Calcular();
}

void TModeloFirebirdConf::SairCampoConexao() {
  // Needs no check for a change: LerBase returns early when the connection is the same and a page
  // size is already known.
  LerBase();
  Calcular();
}

void TModeloFirebirdConf::DefinirArquivo(const std::string& t) {
  if (!Trocar(FArquivo, t)) return;
  LerBase();
  Calcular();
}

void TModeloFirebirdConf::DefinirClassic(bool v) {
  // Classic changes which processors are ticked, so the ticks are redone before the computation.
  if (Trocar(FClassic, v)) RemarcarCPUs();
}

void TModeloFirebirdConf::DefinirQuantUsuario(const std::string& t) {
  if (Trocar(FQuantUsuario, t)) Calcular();
}

void TModeloFirebirdConf::EscolherTamanhoPagina(int indice) {
  // -1 means nothing selected and is allowed. Choosing the same entry again is not skipped, so
  // picking index 0 repeatedly asks the database each time.
  if (indice < -1 || indice >= static_cast<int>(ItensTamanhoPagina().size())) return;
  FIndiceTamanhoPagina = indice;
  AtualizarTamanhoPagina();
}

// ---- what follows a change -----------------------------------------------------------------

void TModeloFirebirdConf::AtualizarMaquina() {
  // LerMaquina goes first because it can set the server and port with which LerBase connects. On
  // another machine nothing is read; only the ticks and the proposal are renewed.
  if (FEhServidor) {
    LerMaquina();
    LerBase();
  }
  MarcarCPUs();
  Calcular();
}

void TModeloFirebirdConf::AtualizarMemoria() {
  Calcular();
  // The label accepts whole numbers only, while Calcular also takes a share with decimals, so the
  // label can be empty beside a valid proposal.
  FMemoriaFirebird = TextoMemoriaFirebird(FMemoria, FPerc);
}

void TModeloFirebirdConf::MontarListaCPUs() {
  FCPUs.clear();
  int64_t n = 0;
  // Text that is not a number, zero or a negative count leaves the list empty, and an empty list
  // yields no proposal.
  if (!LerInteiro64(FQuantCPU, n)) n = 0;
  if (n > kMaximoCPUs) n = kMaximoCPUs;
  // Names count from 1 while mask bits count from 0: "CPU 1" is entry 0 and bit 0.
  for (int64_t i = 1; i <= n; ++i) FCPUs.push_back({"CPU " + std::to_string(i), false});
  MarcarCPUs();
  Calcular();
}

void TModeloFirebirdConf::RemarcarCPUs() {
  MarcarCPUs();
  Calcular();
}

void TModeloFirebirdConf::AtualizarTamanhoPagina() {
  // With index 0 the database is asked and LerBase may replace the index by the size it finds. A
  // size picked by hand has no database behind it, so the label is cleared.
  if (FIndiceTamanhoPagina == 0) LerBase();
  else FTextoBase.clear();
  Calcular();
}

// ---- operations -----------------------------------------------------------------------------

void TModeloFirebirdConf::MarcarCPUs() {
  // Overwrites ticks made by hand. The qualified name is needed because the member of the same
  // name hides the free function; the same count goes in, so both lists have equal length.
  const auto marcadas = tornafix::MarcarCPUs(static_cast<int>(FCPUs.size()), FClassic, FDedicado);
  for (size_t i = 0; i < FCPUs.size(); ++i) FCPUs[i].Marcada = marcadas[i];
}

void TModeloFirebirdConf::LerMaquina() {
  // From bytes to whole MB. Going through the setter also refreshes the label and the proposal.
  DefinirMemoria(std::to_string(plataforma::MemoriaFisica() / 1024 / 1024));
  DefinirPerc(FDedicado ? "80" : "50");

  nutil::TFirebirdInstall fb;
  try {
    fb = nutil::LocalizarFirebird(RaizFirebird);
  } catch (const nutil::TErroInstalacaoFirebird&) {
    // The installation that was asked for is not there: no other one is read in its place.
    FVersaoFirebird = "Versão: Firebird não encontrado.";
    // The exception passes on through AtualizarMaquina and skips its remaining steps, so the
    // processor count is set before it leaves.
    DefinirQuantCPU(std::to_string(plataforma::ProcessadoresLogicos()));
    throw;
  }
  if (!fb.Encontrada()) {
    FVersaoFirebird = "Versão: Firebird não encontrado.";
  } else {
    std::string f = nutil::SubstituirTodos(fb.pasta, "//", "/");
    FServidor = "LocalHost";
    DefinirDirFB(f);
    nutil::TTipoServidor tipo = fb.tipo;
    // Asks further only when the search did not settle the type. If it is still unknown, the
    // Classic setting stays as it was.
    if (tipo == nutil::TTipoServidor::Desconhecido) tipo = nutil::LerTipoServidor(fb);
    // SuperClassic keeps one page cache per attachment, as Classic does, so it is computed
    // as Classic.
    if (tipo == nutil::TTipoServidor::SuperServer) DefinirClassic(false);
    else if (tipo == nutil::TTipoServidor::Classic || tipo == nutil::TTipoServidor::SuperClassic)
      DefinirClassic(true);
    DefinirArqFbConf(fb.firebirdConf.empty() ? nutil::IncluirDelimitador(f) + "firebird.conf"
                                             : fb.firebirdConf);
    // The setter above does nothing when the path is unchanged, so this call makes sure that
    // changes inside the file are seen too.
    LerConfiguracaoAtual();
  }
  DefinirQuantCPU(std::to_string(plataforma::ProcessadoresLogicos()));
}

// Server "LocalHost" and port "3050" give "LocalHost/3050:" before the file path; with neither,
// the path stands alone.
std::string TModeloFirebirdConf::NomeConexao() const {
  std::string n = FServidor;
  if (!FPorta.empty()) n += "/" + FPorta;
  if (!n.empty()) n += ":";
  return n + FArquivo;
}

void TModeloFirebirdConf::LerBase() {
  const std::string n = NomeConexao();
  // Keeps what is known while a page size is selected and the connection is the same. Index 0 or
  // -1 goes on to connect, since the page size is then still wanted.
  if (FIndiceTamanhoPagina >= 1 && nutil::IguaisSemCaixa(FConexaoNome, n) &&
      nutil::IguaisSemCaixa(FConexaoUsuario, FUsuario) && nutil::IguaisSemCaixa(FConexaoSenha, FSenha))
    return;
  FTextoConectados.clear();
  FTextoBase.clear();
  FInfoConexao.clear();
  // -1 means not known, as opposed to 0 for nobody else connected.
  FOutrosConectados = -1;

  // Remembered before the attempt, so a failed one counts as well: once a page size is selected,
  // the same connection is not tried again and its error text stays.
  FConexaoNome = n;
  FConexaoUsuario = FUsuario;
  FConexaoSenha = FSenha;
  nutil::TParametrosConexao p;
  p.servidor = FServidor;
  // The port is passed only together with a server name.
  p.porta = FServidor.empty() ? std::string() : FPorta;
  p.base = FArquivo;
  p.usuario = FUsuario;
  p.senha = FSenha;
  p.tempoLimiteSegundos = 10;  // an unreachable host must not freeze the window for minutes
  try {
    // The connection lives only inside this block: it is closed before the labels are set.
    nutil::TFbConexao c(p);
    const auto usuarios = c.UsuariosConectados();
    // Takes off one for this connection itself: three users give 2 others. The test for an empty
    // list keeps the unsigned subtraction from wrapping.
    FOutrosConectados = usuarios.empty() ? 0 : static_cast<int>(usuarios.size() - 1);
    FTextoConectados =
        usuarios.size() < 2 ? std::string() : "Agora tem: " + std::to_string(usuarios.size() - 1);
    const std::string pagina = std::to_string(c.TamanhoPagina());
    // A page size missing from the list, such as 32768, leaves -1, and Calcular then makes no
    // proposal.
    FIndiceTamanhoPagina = -1;
    const auto& itens = ItensTamanhoPagina();
    for (size_t i = 0; i < itens.size(); ++i)
      if (itens[i] == pagina) FIndiceTamanhoPagina = static_cast<int>(i);
    FVersaoFirebird = "Versão: " + c.VersaoServidor();
  } catch (const std::exception& e) {
    FInfoConexao = e.what();
    return;
  }
  // Reached only after a complete read, so a filled FTextoBase names the database the values came
  // from.
  FTextoBase = n;
}

void TModeloFirebirdConf::Calcular() {
  // Clears the old proposal first, so that each early return below leaves an empty memo and the
  // save disabled.
  FLinhasConf.clear();
  FSalvarHabilitado = false;
  FResultado.reset();

  TEntradaCalculo e;
  if (!LerInteiro64(FMemoria, e.MemoriaMB)) return;
  if (!LerDecimal(FPerc, SeparadorDecimal, e.Percentual)) return;
  // The index test comes first: -1 must not reach the list, and entry 0 is text.
  if (FIndiceTamanhoPagina < 1 ||
      !LerInteiro64(ItensTamanhoPagina()[static_cast<size_t>(FIndiceTamanhoPagina)], e.TamanhoPagina))
    return;
  if (!LerInteiro64(FQuantUsuario, e.Usuarios)) return;
  e.Classic = FClassic;
  for (const auto& c : FCPUs) e.CPUs.push_back(c.Marcada);
  e.IncluirAfinidade = IncluirAfinidade();

  auto r = tornafix::Calcular(e);
  if (!r) return;
  FResultado = r;
  FLinhasConf = LinhasMemo(*r);
  FSalvarHabilitado = true;
}

void TModeloFirebirdConf::LerConfiguracaoAtual() {
  FSalvarHabilitado = plataforma::ArquivoExiste(FArqFbConf);
  // With no file, the text and line positions of the last read stay. LinhaAtual checks such
  // positions again before they are used.
  if (!FSalvarHabilitado) return;
  const TArquivoConf arquivo = LerArquivoConf(FArqFbConf);
  const auto& l = arquivo.Linhas;
  FConfiguracaoAtual.clear();

  // Stores the value and line of one key in the given members and returns the text to show.
  auto ler = [&](const std::string& chave, int64_t padrao, int64_t& ant, int32_t& fix) {
    TValorConf v = LerValor(l, chave, padrao);
    ant = v.Valor;
    fix = v.Linha;
    return v.Texto;
  };
  // The default shown for an absent key depends on the server type: 75 pages for Classic, 2048
  // otherwise.
  std::string texto = ler(kDefaultDbCachePages, FClassic ? kPadraoCacheClassic : kPadraoCache,
                          FAntDefaultDbCachePages, FixDefaultDbCachePages);
  texto += "\n" + ler(ChaveTempBlockSize(), kPadraoBlockSize, FAntSortMemBlockSize, FixSortMemBlockSize);
  texto += "\n" + ler(ChaveTempCacheLimit(), kPadraoCacheLimit, FAntSortMemUpperLimit, FixSortMemUpperLimit);
  texto += "\n" + ler(kLockMemSize, kPadraoLockMemSize, FAntLockMemSize, FixLockMemSize);
  if (IncluirAfinidade()) {
    texto += "\n" + ler(kCpuAffinityMask, kPadraoAfinidade, FAntCpuAffinityMask, FixCpuAffinityMask);
    texto += " #" + ListaCPUs(FAntCpuAffinityMask);
  }
  FConfiguracaoAtual = texto;

  FServidor = "LocalHost";
  // Called only for what it stores; the returned text is dropped, so the port does not appear
  // among the shown settings. An absent key gives 3050.
  ler(kRemoteServicePort, kPadraoPorta, FAntRemoteServicePort, FixRemoteServicePort);
  FPorta = std::to_string(FAntRemoteServicePort);
}

void TModeloFirebirdConf::Salvar(std::chrono::system_clock::time_point agora) {
  if (!FResultado) throw std::runtime_error("Não há configuração calculada para salvar.");
  const TResultadoCalculo r = *FResultado;
  const std::string copia = NomeCopiaBackup(FArqFbConf, agora);
  if (!nutil::CopiarArquivo(FArqFbConf, copia, true))
    throw std::runtime_error("Impossível copiar " + FArqFbConf + " para " + copia + ": " +
                             nutil::TextoUltimoErroSistema() + ". Nada foi gravado.");
  // The dated copy is the file as it was: its owner and group too (the server's group reads it).
  if (const auto dono = plataforma::LerDono(FArqFbConf); dono) plataforma::AplicarDono(copia, *dono);

  TArquivoConf arquivo;
  try {
    arquivo = LerArquivoConf(FArqFbConf);
    auto& l = arquivo.Linhas;
    GravarValor(l, kDefaultDbCachePages, LinhaAtual(l, kDefaultDbCachePages, FixDefaultDbCachePages),
                r.FDefaultDbCachePages);
    GravarValor(l, ChaveTempBlockSize(), LinhaAtual(l, ChaveTempBlockSize(), FixSortMemBlockSize),
                r.FSortMemBlockSize);
    GravarValor(l, ChaveTempCacheLimit(), LinhaAtual(l, ChaveTempCacheLimit(), FixSortMemUpperLimit),
                r.FSortMemUpperLimit);
    GravarValor(l, kLockMemSize, LinhaAtual(l, kLockMemSize, FixLockMemSize), r.fLockMemSize);
    if (r.IncluirAfinidade)
      GravarValor(l, kCpuAffinityMask, LinhaAtual(l, kCpuAffinityMask, FixCpuAffinityMask),
                  r.FCpuAffinityMask);
    GravarArquivoConf(FArqFbConf, arquivo);
  } catch (const std::system_error& e) {
    throw std::runtime_error("Impossível gravar " + FArqFbConf + ": " +
                             nutil::TextoErroSistema(e.code().value()) +
                             ". A cópia de antes ficou em: " + copia);
  }
  LerConfiguracaoAtual();
}

}  // namespace tornafix
