// The database step of a run: tool alignment, the gbak backups and the notices of an unattended
// run (the archive written while gbak writes is in ArquivoEmFluxo.cpp, the restore in
// RestauroExecucao.cpp).
#include <cstdio>
#include <system_error>

#include "backup/run/AvisoProduto.h"
#include "backup/run/ComandosGbak.h"
#include "backup/run/Execucao.h"
#include "backup/run/Interrupcao.h"
#include "backup/run/ProcessoGbak.h"
#include "backup/run/Restauro.h"
#include "backup/run/TesteAoLado.h"
#include "build_settings.h"
#include "common/Caminhos.h"
#include "common/CopiasVersao.h"
#include "common/LinhasGuardadas.h"
#include "common/Marcadores.h"
#include "common/Processo.h"
#include "common/Texto.h"
#include "common/firebird/FbCliente.h"
#include "common/firebird/FirebirdInstall.h"
#include "common/platform/plataforma.h"

namespace velbrak {

using nutil::AdicionarTexto;

namespace {

std::string Minusculas(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

std::string Erro(int codigo) { return nutil::TextoErroSistema(codigo); }

// What a backup's failure says when gbak's log cannot be read, with the system's reason.
std::string TextoLogIlegivel(const std::string& log, const std::exception& ex) {
  const auto* sistema = dynamic_cast<const std::system_error*>(&ex);
  return "O log do gbak (" + log +
         ") não pôde ser lido: " + (sistema ? Erro(sistema->code().value()) : std::string(ex.what())) + ".";
}

constexpr const char* kPeloServico = " (gbak pelo serviço do servidor)";
constexpr const char* kServicoRecusou = " (o serviço do servidor recusou; gbak pela conexão da entrada)";

}  // namespace

std::string NomeArquivoBackup(const std::string& asTextComSenha) {
  std::string nome = asTextComSenha;
  for (auto& c : nome)
    if (c == '\\' || c == '/' || c == ':') c = '_';
  nome = nome.substr(0, nome.find(' '));
  std::string ext;
  auto p = nome.find_last_of('.');
  if (p != std::string::npos) ext = nome.substr(p);
  if (ext.size() == 4) nome.erase(p);
  return nome + (nutil::MaiusculasAscii(ext) == ".GDB" ? ".GBK" : ".FBK");
}

std::vector<std::string> NomesArquivosBackup(const std::vector<TEntradaBase>& bases) {
  std::vector<std::string> nomes;
  nomes.reserve(bases.size());
  for (const auto& e : bases) nomes.push_back(NomeArquivoBackup(e.AsText(true)));
  auto repetido = [&](size_t i) {
    for (size_t k = 0; k < nomes.size(); ++k)
      if (k != i && nutil::IguaisSemCaixa(NomeArquivoBackup(bases[k].AsText(true)),
                                          NomeArquivoBackup(bases[i].AsText(true))))
        return true;
    return false;
  };
  std::vector<std::string> r = nomes;
  for (size_t i = 0; i < nomes.size(); ++i) {
    if (!repetido(i)) continue;
    // FNV-1a of the connection text without user and password: the same entry gets the same
    // name in every run, whatever the order of the entries.
    const std::string chave = ConexaoSemOpcoes(bases[i]);
    uint32_t h = 2166136261u;
    for (unsigned char c : chave) h = (h ^ c) * 16777619u;
    char hex[16];
    std::snprintf(hex, sizeof hex, "_%08x", h);
    const size_t ponto = nomes[i].size() - 4;  // ".FBK" or ".GBK"
    r[i] = nomes[i].substr(0, ponto) + hex + nomes[i].substr(ponto);
  }
  // The same database twice: the later entries are numbered.
  for (size_t i = 0; i < r.size(); ++i) {
    int n = 1;
    for (size_t k = 0; k < i; ++k)
      if (nutil::IguaisSemCaixa(r[k], r[i])) {
        const size_t ponto = r[i].size() - 4;
        r[i] = r[i].substr(0, ponto) + "_" + std::to_string(++n) + r[i].substr(ponto);
        k = static_cast<size_t>(-1);
      }
  }
  return r;
}

bool LogGbakCompleto(const std::string& texto) {
  size_t fim = texto.find_last_not_of(" \r\n\t");
  if (fim == std::string::npos) return false;
  size_t ini = texto.find_last_of("\r\n", fim);
  ini = ini == std::string::npos ? 0 : ini + 1;
  return texto.substr(ini, fim + 1 - ini).find("closing file, committing, and finishing") !=
         std::string::npos;
}

std::string ErrosDoLogGbak(const std::string& texto) {
  std::string r;
  size_t i = 0;
  while (i < texto.size()) {
    size_t f = texto.find('\n', i);
    std::string l = texto.substr(i, f == std::string::npos ? std::string::npos : f - i);
    i = f == std::string::npos ? texto.size() : f + 1;
    while (!l.empty() && (l.back() == '\r' || l.back() == ' ')) l.pop_back();
    if (l.find("ERROR:") != std::string::npos) AdicionarTexto(r, l, "\r\n", false);
  }
  return r;
}

std::string MascararSenhas(const std::string& linha) {
  std::string r = linha;
  std::string m = Minusculas(linha);
  size_t p = 0;
  while ((p = m.find("-pas", p)) != std::string::npos) {
    size_t f = m.find(' ', p);
    if (f == std::string::npos) break;
    size_t ini = f;
    while (ini < r.size() && r[ini] == ' ') ++ini;
    size_t fim = r.find(' ', ini);
    if (fim == std::string::npos) fim = r.size();
    size_t n = 0;
    for (size_t k = ini; k < fim; ++k)
      if ((static_cast<unsigned char>(r[k]) & 0xC0) != 0x80) ++n;
    r.replace(ini, fim - ini, std::string(n, '*'));
    m = Minusculas(r);
    p = ini + n;
  }
  return r;
}

void TExecucao::GravarAviso(const std::string& titulo, const std::string& mensagem) {
  TEntradaBase& e = sessao_.Job.Bases.at(0);
  e.MostrarSenha();
  try {
    // The connection logs in as gbak did: SYSDBA and the default administrator password
    // stand in for an empty user or password.
    std::string opU, opS, senha;
    std::vector<std::string> argsU;
    Credenciais(e, opU, opS, argsU, senha);
    TAvisoProduto::Gravar(ConexaoDaEntrada(e, senha), titulo, mensagem);
  } catch (...) {
    e.OcultarSenha();
    throw;
  }
  e.OcultarSenha();
}

void TExecucao::Avisar(const std::string& titulo, const std::string& mensagem) {
  // A site whose first database is not the product's runs without notices.
  if (!sessao_.Job.GravarAvisos) return;
  try {
    GravarAviso(titulo, mensagem);
  } catch (const std::exception& ex) {
    const std::string base = sessao_.Job.Bases.empty() ? std::string() : sessao_.Job.Bases[0].Banco;
    Falhar(TPasso::Aviso, titulo, "Aviso não gravado em " + base + " (" + titulo + "): " + ex.what());
  }
}

std::string TExecucao::FalhaGbak(const char* etapa, int32_t codigo, const TEntradaBase& e,
                                 const std::string& log) const {
  // gbak writes its errors into the -y log, not to its output.
  std::string textoLog, erroLog;
  try {
    textoLog = nutil::FimDoLog(log);
  } catch (const std::exception& ex) {
    erroLog = TextoLogIlegivel(log, ex);
  }
  std::string motivo = ErrosDoLogGbak(textoLog);
  if (motivo.empty()) motivo = contexto_.LogGbak;
  if (motivo.empty()) {
    if (codigo == -2) motivo = "gbak não Encontrado.";
    else if (codigo > 128 && codigo < 128 + 65)
      motivo = "gbak terminou pelo sinal " + std::to_string(codigo - 128) + ".";
    else if (!erroLog.empty()) motivo = erroLog;
    else if (codigo == 0)
      motivo =
          "O backup ficou incompleto: o log do gbak (" + log + ") não termina com a linha de fechamento.";
    else motivo = "gbak terminou sem informar o motivo (veja " + log + ").";
  }
  return std::string(etapa) + ":\r\nError cod: " + std::to_string(codigo) + "\r\n" + e.AsText(false) +
         "\r\n" + nutil::ResumirTexto(motivo);
}

int32_t TExecucao::ChamarGbak(const std::vector<std::string>& argumentos, const std::string& senha,
                              const std::string& log, const nutil::TProgressoGbak& progresso) {
  contexto_.Log7Zip.clear();
  return ExecutarGbak(sessao_.Config(), argumentos, senha, log, progresso, sessao_.Interacao(),
                      contexto_.LogGbak, &contexto_.Cancelamento);
}

void TExecucao::AlinharFerramentas() {
  const std::string dirProg = sessao_.Config().DirPrograma();
  const std::string vc = nutil::VersaoClienteFirebird();
  auto alinhar = [&](const std::string& ferramenta) {
    const std::string vg = nutil::VersaoArquivo(dirProg + ferramenta);
    if (nutil::IguaisSemCaixa(vc, vg)) return;
    std::string copia = nutil::LocalizarVersaoAproximada(vc, dirProg + ferramenta);
    if (!copia.empty()) nutil::RenomearArqVerAproximada(dirProg + ferramenta, copia, sessao_.Interacao());
  };
  alinhar("gbak");
  // The server's message file: the installation's, or the one in the folder above the program.
  nutil::TFirebirdInstall fb = nutil::LocalizarFirebird();
  std::string msg = fb.firebirdMsg;
  if (msg.empty()) msg = nutil::ExtrairPasta(nutil::ExcluirDelimitador(dirProg)) + "firebird.msg";
  const std::string vm = nutil::VersaoArquivoMsg(msg);
  if (!vm.empty() && !nutil::IguaisSemCaixa(vc.substr(0, vm.size()), vm)) {
    std::string copia = nutil::LocalizarVersaoAproximada(vc, dirProg + "firebird.msg");
    if (!copia.empty()) nutil::RenomearArqVerAproximada(msg, copia, sessao_.Interacao());
  }
  alinhar("gfix");
}

int32_t TExecucao::GbakDeBackup(const TEntradaBase& e, const std::string& backup, const std::string& log,
                                const std::string& servico, bool& completo, std::string& falha) {
  completo = false;
  falha.clear();
  plataforma::ApagarArquivo(log);
  // The backup holds the whole database unencrypted: gbak writes into a file that only
  // the owner may read, made before it starts (gbak keeps the mode of a file it replaces).
  plataforma::ApagarArquivo(backup);
  try {
    plataforma::GravarArquivoAtomico(backup, "", true);
  } catch (const std::exception& ex) {
    throw TErroExecucao(std::string(ex.what()) + " (" + backup + ")");
  }
  std::optional<int32_t> r;
  if (arquivoEmFluxo_) r = GbakNoArquivoEmFluxo(e, backup, log, servico, falha);
  if (!r) {
    const TChamadaGbak c = MontarGbak(TOperacaoGbak::Backup, e, backup, log, servico);
    r = ChamarGbak(c.argumentos, c.senha, log, nutil::TProgressoGbak(nutil::ExtrairNome(e.Banco)));
  }
  plataforma::DefinirSomenteDono(backup);
  if (*r == 0 && falha.empty()) {
    try {
      completo = LogGbakCompleto(nutil::FimDoLog(log));
    } catch (const std::exception& ex) {
      falha = TextoLogIlegivel(log, ex);
    }
  }
  return *r;
}

bool TExecucao::FalharEntrada(TPasso passo, const TEntradaBase& e, const std::string& falha,
                              const std::string& oQue) {
  if (!sessao_.ModoAutomatico) throw TErroExecucao(falha);
  FalhaEmEntrada = true;
  Falhar(passo, e.Banco, falha);
  Avisar("Falha ao realizar o " + oQue,
         "Ocorreu uma falha ao realizar o " + oQue + " do sistema: \r\n" + falha);
  return false;
}

bool TExecucao::BackupDaEntrada(size_t i, const std::string& backup) {
  TEntradaBase& e = sessao_.Job.Bases[i];
  const std::string servico = ServicoLocal(e);
  sessao_.Interacao().Status("GBAK: " + e.Banco + (servico.empty() ? "" : kPeloServico));
  const std::string log = backup + ".log";
  bool completo = false;
  std::string falhaArquivo;
  int32_t r = GbakDeBackup(e, backup, log, servico, completo, falhaArquivo);
  // The test restore made beside the backup, if one was: it goes with this step, whatever ends it.
  std::shared_ptr<TTesteAoLado> aoLado = std::move(testeAoLado_);
  if (!servico.empty() && (r != 0 || !completo) && !contexto_.Cancelamento.Parada()) {
    aoLado.reset();
    // The server writes the backup itself; when its service refuses (rights, an older
    // server), the entry's own connection does it as for any other server.
    sessao_.Interacao().Status("GBAK: " + e.Banco + kServicoRecusou);
    r = GbakDeBackup(e, backup, log, "", completo, falhaArquivo);
  }
  if (r != 0 || !completo) {
    // A backup gbak did not finish never goes into an archive, nor is its test restore judged.
    aoLado.reset();
    plataforma::ApagarArquivo(backup);
    VerificarInterrupcao();
    std::string falha = FalhaGbak("Backup", r, e, log);
    if (!falhaArquivo.empty())
      falha = "Backup:\r\nError cod: " + std::to_string(r) + "\r\n" + e.AsText(false) + "\r\n" + falhaArquivo;
    return FalharEntrada(TPasso::Backup, e, falha, "backup Automático");
  }
  // A backup that fails its test restore is archived all the same, but no database is
  // restored from it.
  const bool restauravel = !sessao_.Job.TestarBackups || TestarBackup(i, backup, aoLado.get());
  if (restauravel && sessao_.Job.RestaurarAposBackup) {
    Restaurar(i, backup);
  } else if (restauravel && sessao_.ModoAutomatico) {
    Avisar("Backup realizado com sucesso",
           "O Backup Automático do sistema foi realizado com sucesso, nenhum problema encontrado. ");
  }
  return true;
}

std::vector<std::string> TExecucao::BackupFirebird() {
  std::vector<std::string> resultado;
  const std::string pasta = contexto_.DirDestino + "Firebird/";
  if (!plataforma::CriarCaminho(pasta))
    throw TErroExecucao(Erro(plataforma::UltimoErro()) + " (" + pasta + ")");
  ApagarBasesDeTesteAbandonadas(pasta);
  sessao_.Interacao().Progresso(0, static_cast<int>(sessao_.Job.Bases.size()));
  if (sessao_.Job.Bases.empty()) return resultado;
  AlinharFerramentas();
  const std::vector<std::string> nomes = NomesArquivosBackup(sessao_.Job.Bases);
  IniciarArquivoEmFluxo();
  for (size_t i = 0; i < sessao_.Job.Bases.size(); ++i) {
    const std::string backup = pasta + nomes[i];
    if (BackupDaEntrada(i, backup)) resultado.push_back(backup);
    VerificarInterrupcao();
    sessao_.Interacao().Progresso(static_cast<int>(i + 1), static_cast<int>(sessao_.Job.Bases.size()));
  }
  return resultado;
}

}  // namespace velbrak
