/*
 * Takes a backup session from its arguments to its close. Abrir settles the job path and caption,
 * loads Job and, in automatic mode, runs it through Iniciar and the Executar hook before
 * returning. The editing operations work directly on Job and raise Alterado, which Fechar reads to
 * decide whether to ask about saving. Editing never lowers that flag, even when a value is set
 * back; a successful save clears it, and Abrir replaces it with the result of the load.
 */
#include "backup/job/SessaoBackup.h"

#include <stdexcept>

#include "backup/job/ArquivoJob.h"
#include "backup/job/Cripto.h"
#include "backup/job/RegistrarExtensao.h"
#include "common/Caminhos.h"
#include "common/PaginasAjuda.h"
#include "common/Texto.h"
#include "common/platform/plataforma.h"

namespace velbrak {

// ---- command-line rules ---------------------------------------------------------------------

std::string NomeBaseArgumento(const std::string& argumento) {
  size_t p = argumento.find_last_of("\\/:");
  std::string nome = p == std::string::npos ? argumento : argumento.substr(p + 1);
  size_t ponto = nome.find_last_of('.');
  return ponto == std::string::npos ? nome : nome.substr(0, ponto);
}

namespace {

// An index past the end answers false, so callers can probe positions without checking how many
// arguments came.
bool BaseTerminaCom(const std::vector<std::string>& args, size_t indice, std::string_view sufixo) {
  return indice < args.size() && nutil::TerminaComSemCaixa(NomeBaseArgumento(args[indice]), sufixo);
}

}  // namespace

// Position 0 is the job file itself, so "NightAuto.vqx" alone starts automatic mode. As "/"
// separates names, "/auto" in position 1 works too.
bool ArgumentosModoAutomatico(const std::vector<std::string>& a) {
  return BaseTerminaCom(a, 0, "auto") || BaseTerminaCom(a, 1, "auto");
}

// Position 0 is left out, so a job file named "restore.vqx" does not ask for a restore. Two
// positions are tried because "auto" may be part of the job's name or an argument of its own.
bool ArgumentosRestore(const std::vector<std::string>& a) {
  return BaseTerminaCom(a, 1, "restore") || BaseTerminaCom(a, 2, "restore");
}

std::string NomeArquivoJob(const std::vector<std::string>& a, const std::string& caminhoPrograma) {
  // An empty first argument counts as none given.
  if (!a.empty() && !a[0].empty()) return a[0];
  return nutil::TrocarExtensao(caminhoPrograma, ".vqx");
}

std::string NomePaginaAjuda(const std::string& Pagina) {
  std::string ext = nutil::ExtrairExtensao(Pagina);
  // The extension goes before the dots are replaced, while it can still be matched: "a.b.htm"
  // becomes "a.b", then "a_b.html".
  std::string nome = nutil::SubstituirTodos(Pagina, ext, "");
  return nutil::SubstituirTodos(nome, ".", "_") + ".html";
}

// ---- TSessaoBackup ---------------------------------------------------------------------------------

TSessaoBackup::TSessaoBackup(nutil::TInteracao& interacao, nutil::TConfig& config)
    : CaminhoDoPrograma(plataforma::CaminhoPrograma()),
      AbrirDocumento(plataforma::AbrirComAplicativoPadrao),
      interacao_(&interacao),
      config_(&config) {}

void TSessaoBackup::RegistrarTipoArquivo() {
  try {
    RegistrarExtensao("", "Salvora", CaminhoDoPrograma, "vqx", "");
  } catch (const std::exception&) {
    // Typically missing rights or tools; the program works without the registration.
  }
}

TSessaoBackup::TInicio TSessaoBackup::Abrir(const std::vector<std::string>& argumentos) {
  ModoAutomatico = false;
  CaminhoJob = NomeArquivoJob(argumentos, CaminhoDoPrograma);
  Caption = std::string(kCaption) + " [" + CaminhoJob + "]";
  if (!ArgumentosModoAutomatico(argumentos)) {
    // Change events raised while loading are forgotten: only a conversion counts as a change.
    Alterado = CarregarArquivo(CaminhoJob);
    return TInicio::Interativo;
  }

  // An unattended run needs its job: a missing file, or one that is no job file, stops it
  // before anything is made (never a run of the built-in defaults).
  ModoAutomatico = true;
  try {
    ExigirArquivoJob(CaminhoJob);
    Alterado = CarregarArquivo(CaminhoJob);
  } catch (const std::exception& e) {
    Interacao().Erro(e.what());
    return TInicio::AutomaticoFalhou;
  }
  // Set after the load so that the arguments decide: without "restore" it becomes false, whatever
  // Job held.
  Job.RestaurarAposBackup = ArgumentosRestore(argumentos);
  Interacao().ProcessarMensagens();
  Interacao().ProcessarMensagens();
  // The specific exception types derive from std::exception, so their handlers must come before
  // the general one, which would show an error box for them as well.
  try {
    Iniciar();
  } catch (const TParadaSilenciosa&) {
    return TInicio::AutomaticoFalhou;
  } catch (const TExecucaoCancelada& e) {
    // Stopped by the user at the window: its line, no error box.
    Interacao().Status(e.what());
    return TInicio::AutomaticoFalhou;
  } catch (const std::exception& e) {
    Interacao().Erro(e.what());
    return TInicio::AutomaticoFalhou;
  }
  return TInicio::AutomaticoConcluido;
}

bool TSessaoBackup::Fechar() {
  if (ModoAutomatico || !Alterado) return true;
  return PerguntarGravar();
}

std::string TSessaoBackup::PastaAjuda() const { return nutil::ExtrairPasta(CaminhoDoPrograma); }

void TSessaoBackup::AbrirAjuda(const std::string& Pagina) {
  std::string pagina = nutil::LocalizarPaginaAjuda(PastaAjuda(), "velbrak", NomePaginaAjuda(Pagina));
  if (pagina.empty()) throw std::runtime_error("Arquivo de ajuda não encontrado!");
  // Calling an empty std::function would throw std::bad_function_call; the first test gives it the
  // same message as an opener that fails.
  if (!AbrirDocumento || !AbrirDocumento(pagina))
    throw std::runtime_error("Não foi possível abrir a ajuda: " + pagina);
}

void TSessaoBackup::AbrirAjudaPrincipal() {
  try {
    AbrirAjuda("Salvora.htm");
  } catch (const std::exception& e) {
    Interacao().Erro(e.what());
  }
}

bool TSessaoBackup::DefinirCampo(std::string_view nome, const std::string& valor) {
  const auto* c = CampoJob(nome);
  if (!c) return false;
  // Checked before anything is written, so a refused password leaves Job untouched.
  if (c->Tipo == TTipoCampo::Senha && !CabeEmWin1252(valor)) return false;
  std::string antes = ValorCampo(Job, *c);
  // The qualification is needed: inside the class the plain name finds the member functions and
  // hides the free one.
  if (!velbrak::DefinirCampo(Job, *c, valor)) return false;
  // Compares the stored value, not the text passed in, so a write that ends in the same value
  // marks nothing.
  if (c->MarcaAlteracao && ValorCampo(Job, *c) != antes) Alterado = true;
  return true;
}

bool TSessaoBackup::DefinirCampoBase(size_t i, std::string_view nome, const std::string& valor) {
  if (i >= Job.Bases.size()) return false;
  TEntradaBase& b = Job.Bases[i];
  const auto* c = CampoBase(nome);
  // An unknown name only skips this check; refusing it is left to Valor and Definir below.
  if (c && c->Tipo == TTipoCampo::Senha && !CabeEmWin1252(valor)) return false;
  auto antes = b.Valor(nome);
  if (!antes || !b.Definir(nome, valor)) return false;
  if (*b.Valor(nome) != *antes) Alterado = true;
  return true;
}

// Use the returned reference at once: a later insertion or removal in Bases may move the entries
// and leave it dangling.
TEntradaBase& TSessaoBackup::NovaEntrada() { return Job.Bases.emplace_back(); }

void TSessaoBackup::AdicionarBase() {
  NovaEntrada();
  Alterado = true;
}

bool TSessaoBackup::RemoverBase(size_t i) {
  if (i >= Job.Bases.size()) return false;
  Job.Bases.erase(Job.Bases.begin() + static_cast<std::ptrdiff_t>(i));
  Alterado = true;
  return true;
}

bool TSessaoBackup::MoverBase(size_t de, size_t para) {
  if (de >= Job.Bases.size() || para >= Job.Bases.size()) return false;
  if (de == para) return true;
  TEntradaBase b = std::move(Job.Bases[de]);
  // Position para counts in the finished list, so the entry is erased before it is inserted. With
  // A B C D, de 0 and para 2, the erase leaves B C D and the insert gives B C A D. For the last
  // position the insert point is end(), which is valid.
  Job.Bases.erase(Job.Bases.begin() + static_cast<std::ptrdiff_t>(de));
  Job.Bases.insert(Job.Bases.begin() + static_cast<std::ptrdiff_t>(para), std::move(b));
  Alterado = true;
  return true;
}

void TSessaoBackup::EscolherPastaDestino() {
  std::string pasta = Interacao().EscolherPasta("Selecione o Diretório/Pasta:", "");
  if (pasta.empty()) return;
  pasta = nutil::ExcluirDelimitador(pasta);
  const std::string& destino = Job.PastasDestino;
  size_t fim = destino.find_first_of("\r\n");
  // The text from the first line break on is kept, break included: "/a", CR LF, "/b" with "/c"
  // chosen gives "/c", CR LF, "/b".
  DefinirCampo("EditDestino", fim == std::string::npos ? pasta : pasta + destino.substr(fim));
}

void TSessaoBackup::OcultarSenha(size_t i) {
  if (i >= Job.Bases.size()) return;
  Job.Bases[i].OcultarSenha();
  Alterado = true;
}

void TSessaoBackup::MostrarSenha(size_t i) {
  // An entry that is not masked is left alone, so the job is not marked changed for nothing.
  if (i >= Job.Bases.size() || !Job.Bases[i].Mascarada()) return;
  Job.Bases[i].MostrarSenha();
  Alterado = true;
}

std::string TSessaoBackup::ListarBases() const {
  std::string r;
  for (const auto& b : Job.Bases) r += b.AsText(false) + "\r\n";
  return r;
}

std::string TSessaoBackup::NomePelaMascara() { return NomePelaMascara(DataHoraAtual()); }

std::string TSessaoBackup::NomePelaMascara(const TDataHora& quando) {
  // A name with a "/" would write the archive into folders of its own: the picture is invalid.
  if (auto r = FormatarDataHora(Job.MascaraNome, quando); r && NomeDeArquivoValido(*r)) return *r;
  DefinirCampo("EditMascara", "Mascara inválida: " + Job.MascaraNome);
  // EditMascara now holds the message instead of a picture, so the name comes from this fixed one.
  return *FormatarDataHora("YYMMDDHHNN", quando);
}

void TSessaoBackup::Iniciar() {
  // In automatic mode Abrir catches this and ends as a failed run.
  if (!Executar)
    throw std::runtime_error("A execução do backup não está disponível nesta versão do programa.");
  Executar(*this);
}

// Leaves Alterado alone; Abrir stores the answer there.
bool TSessaoBackup::CarregarArquivo(const std::string& nome) { return velbrak::CarregarArquivo(Job, nome); }

void TSessaoBackup::SalvarArquivo(const std::string& nome) {
  velbrak::SalvarArquivo(Job, nome);
  Alterado = false;
}

bool TSessaoBackup::PerguntarGravar() {
  if (ModoAutomatico) return true;
  // True means the window may close, not that the job was saved: declining here or cancelling the
  // file dialog also gives true, and Alterado stays set.
  if (!Interacao().SimNao("Gravar Origem/Destino?\r\n" + CaminhoJob)) return true;
  std::string destino = CaminhoJob;
  // A "no" here leads to saving under another name, not to giving up the save.
  if (!Interacao().SimNao("Sobrescrever arquivo?\r\n" + CaminhoJob)) {
    destino = Interacao().EscolherArquivoSalvar("Salvar como", CaminhoJob, "All files (*.*)|*.*");
    if (destino.empty()) return true;
    // "job" becomes "job.vqx", while "job.bak" stays as typed.
    if (nutil::ExtrairExtensao(destino).empty()) destino += ".vqx";  // the dialog's default extension
    // Changed before the save, so after a failed one the next questions name the new path.
    CaminhoJob = destino;
  }
  try {
    SalvarArquivo(destino);
  } catch (const std::exception& e) {
    Interacao().Erro(e.what());
    return false;
  }
  return true;
}

}  // namespace velbrak
