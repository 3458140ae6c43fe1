// The database step of a run: tool alignment, gbak backups, restores and the notices of an
// unattended run.
#include <cerrno>

#include "backup/run/Execucao.h"
#include "backup/run/SalvoraAviso.h"
#include "build_settings.h"
#include "common/firebird/FbCliente.h"
#include "common/firebird/FirebirdInstall.h"
#include "common/nUtilConfig.h"
#include "common/nUtilMini.h"
#include "common/nUtilProcesso.h"
#include "common/nUtilVersao.h"
#include "common/platform/plataforma.h"

namespace velbrak {

using nutil::AdicionarTexto;

namespace {

constexpr const char* kMarcadorPausa = "CorvaneBakcup.pausado";

std::string Minusculas(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// What a gbak call needs: the text that is shown and logged (password masked), and the
// arguments that really run. The password travels on the child's standard input.
struct ChamadaGbak {
  std::string texto;
  std::vector<std::string> argumentos;
  std::string senha;
};

std::string ConexaoSemOpcoes(const TfraFbBase& e) {
  std::string r = e.EditServidor;
  if (!e.EditPorta.empty()) r += "/" + e.EditPorta;
  if (!e.EditBase.empty()) {
    if (!r.empty()) r += ":";
    r += e.EditBase;
  }
  return r;
}

// The user and password options of a gbak call, as the entry's connection text asks for them.
void Credenciais(const TfraFbBase& e, std::string& opcaoUsuario, std::string& opcaoSenha,
                 std::vector<std::string>& argsUsuario, std::string& senha) {
  const std::string comSenha = Minusculas(e.AsText(true));
  opcaoUsuario.clear();
  opcaoSenha.clear();
  if (!e.EditUser.empty()) {
    argsUsuario = {"-USER", e.EditUser};
  } else if (comSenha.find("-user") == std::string::npos) {
    opcaoUsuario = " -USER SYSDBA ";
    argsUsuario = {"-USER", "SYSDBA"};
  }
  senha = e.Senha();
  if (senha.empty()) {
    opcaoSenha = std::string(" -PAS ") + CORVANE_ADMIN_PASSWORD + " ";
    senha = CORVANE_ADMIN_PASSWORD;
  }
}

ChamadaGbak MontarBackup(const TfraFbBase& e, const std::string& backup, const std::string& log) {
  ChamadaGbak c;
  std::string opU, opS;
  std::vector<std::string> argsU;
  Credenciais(e, opU, opS, argsU, c.senha);
  c.texto = "gbak.exe -Backup -z " + e.AsText(true) + " \"" + backup + "\" " + opU + opS + " -v -y \"" + log + "\"";
  c.texto = MascararSenhas(c.texto);
  c.argumentos = {"-Backup", "-z", ConexaoSemOpcoes(e), backup};
  c.argumentos.insert(c.argumentos.end(), argsU.begin(), argsU.end());
  c.argumentos.insert(c.argumentos.end(), {"-v", "-y", log, "-fetch_password", "stdin"});
  return c;
}

ChamadaGbak MontarRestore(const TfraFbBase& e, const std::string& backup, const std::string& log) {
  ChamadaGbak c;
  std::string opU, opS;
  std::vector<std::string> argsU;
  Credenciais(e, opU, opS, argsU, c.senha);
  // gbak 3 refuses a second "-v", so verbose is asked for once.
  c.texto = "gbak.exe -c -v \"" + backup + "\" " + e.AsText(true) + " " + opU + opS + " -y \"" + log + "\"";
  c.texto = MascararSenhas(c.texto);
  c.argumentos = {"-c", "-v", backup, ConexaoSemOpcoes(e)};
  c.argumentos.insert(c.argumentos.end(), argsU.begin(), argsU.end());
  c.argumentos.insert(c.argumentos.end(), {"-y", log, "-fetch_password", "stdin"});
  return c;
}

std::string Erro(int codigo) { return nutil::TextoErroWindows(codigo); }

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

std::string CaminhoBaseVelha(const std::string& base) {
  std::string m = nutil::MaiusculasAscii(base);
  auto p = m.find(".FDB");
  if (p == std::string::npos) return base;
  return base.substr(0, p) + "velho.fdb" + base.substr(p + 4);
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

void TExecucao::RegistrarSaidaGBak(const std::string& linha) {
  if (!linha.empty()) AdicionarTexto(tn_.FLogGBak, linha, "\r\n", false);
}

void TExecucao::GravarAviso(const std::string& titulo, const std::string& mensagem) {
  TfraFbBase& e = tn_.Job.Bases.at(0);
  e.MostrarSenha();
  try {
    TSalvoraAviso::GravarErro(e.EditServidor, e.EditPorta, e.EditBase, e.EditUser, e.Senha(), titulo, mensagem);
  } catch (...) {
    e.OcultarSenha();
    throw;
  }
  e.OcultarSenha();
}

void TExecucao::AlinharFerramentas() {
  const std::string dirProg = nutil::ConfigGlobal().DirPrograma();
  const std::string vc = nutil::VersaoArquivo("fbclient.dll");
  auto alinhar = [&](const std::string& ferramenta) {
    const std::string vg = nutil::VersaoArquivo(dirProg + ferramenta);
    if (nutil::IguaisSemCaixa(vc, vg)) return;
    std::string copia = nutil::LocalizarVersaoAproximada(vc, dirProg + ferramenta);
    if (!copia.empty()) nutil::RenomearArqVerAproximada(dirProg + ferramenta, copia);
  };
  alinhar("gbak.exe");
  // The server's message file: the installation's, or the one in the folder above the program.
  nutil::FirebirdInstall fb = nutil::LocalizarFirebird();
  std::string msg = fb.firebirdMsg;
  if (msg.empty()) msg = nutil::ExtrairPasta(nutil::ExcluirDelimitador(dirProg)) + "firebird.msg";
  const std::string vm = nutil::VersaoArquivoMsg(msg);
  if (!vm.empty() && !nutil::IguaisSemCaixa(vc.substr(0, vm.size()), vm)) {
    std::string copia = nutil::LocalizarVersaoAproximada(vc, dirProg + "firebird.msg");
    if (!copia.empty()) nutil::RenomearArqVerAproximada(msg, copia);
  }
  alinhar("gfix.exe");
}

std::vector<std::string> TExecucao::BackupFirebird() {
  std::vector<std::string> resultado;
  const std::string pasta = tn_.FDirDestino + "Firebird/";
  if (!plataforma::CriarCaminho(pasta))
    throw ErroExecucao(Erro(plataforma::UltimoErro()) + " (" + pasta + ")");
  tn_.Interacao().Progresso(0, static_cast<int>(tn_.Job.Bases.size()));
  if (tn_.Job.Bases.empty()) return resultado;
  AlinharFerramentas();
  for (size_t i = 0; i < tn_.Job.Bases.size(); ++i) {
    TfraFbBase& e = tn_.Job.Bases[i];
    tn_.Interacao().Status("GBAK: " + e.EditBase);
    const std::string backup = pasta + NomeArquivoBackup(e.AsText(true));
    const std::string log = backup + ".log";
    plataforma::ApagarArquivo(log);
    ChamadaGbak c = MontarBackup(e, backup, log);
    tn_.FLogCmd.clear();
    tn_.FLogGBak.clear();
    nutil::OpcoesExecucao op;
    op.entrada = c.senha + "\n";
    std::string linha = "gbak.exe";
    for (const auto& a : c.argumentos) linha += " " + nutil::CitarArgumento(a);
    int32_t r = nutil::ExecutarProcesso(linha, "", [this](const std::string& l, bool&) { RegistrarSaidaGBak(l); }, op);
    if (r != 0) {
      std::string falha = "Backup:\r\nError cod: " + std::to_string(r) + "\r\n" + e.AsText(false) + "\r\n" +
                          (tn_.FLogGBak.empty() ? "gbak.exe não Encontrado." : tn_.FLogGBak);
      if (!tn_.FModoAutomatico) throw ErroExecucao(falha);
      FalhaEmEntrada = true;
      GravarAviso("Falha ao realizar o backup Automático",
                  "Ocorreu uma falha ao realizar o backup Automático do sistema: \r\n" + falha);
    } else if (tn_.Job.CheckBoxRestore) {
      Restaurar(i, backup);
    } else if (tn_.FModoAutomatico) {
      GravarAviso("Backup realizado com sucesso",
                  "O Backup Automático do sistema foi realizado com sucesso, nenhum problema encontrado. ");
    }
    resultado.push_back(backup);
    tn_.Interacao().Progresso(static_cast<int>(i + 1), static_cast<int>(tn_.Job.Bases.size()));
  }
  return resultado;
}

bool TExecucao::Restaurar(size_t i, const std::string& backup) {
  TfraFbBase& e = tn_.Job.Bases[i];
  const std::string base = e.EditBase;
  const std::string velha = CaminhoBaseVelha(base);
  const bool pausa = nutil::ConfigGlobal().Ligado(kMarcadorPausa, false);
  if (pausa) tn_.Interacao().Mensagem("Criar Base velha " + velha);

  // The database is moved aside by a rename in its folder. Linux renames a file that a server
  // holds open and replaces an existing target, where the original system refused both, so both
  // are checked first; the rename never destroys an older copy or a database in use.
  if (!plataforma::ArquivoExiste(base)) throw ErroExecucao(Erro(ENOENT) + " (" + base + ")");
  if (velha == base || plataforma::CaminhoExiste(velha)) throw ErroExecucao(Erro(EEXIST) + " (" + velha + ")");
  if (plataforma::ArquivoEmUso(base))
    throw ErroExecucao("A base " + base + " está em uso por um processo do Firebird; o restore não foi feito.");
  if (!plataforma::RenomearSemSubstituir(base, velha))
    throw ErroExecucao(Erro(plataforma::UltimoErro()) + " (" + base + " -> " + velha + ")");

  const std::string log = base + ".log";
  plataforma::ApagarArquivo(log);
  ChamadaGbak c = MontarRestore(e, backup, log);
  tn_.FLogCmd.clear();
  tn_.FLogGBak.clear();
  if (pausa) tn_.Interacao().Mensagem("Restaurar \r\nBase: " + backup + "\r\nBackup: " + c.texto);
  nutil::OpcoesExecucao op;
  op.entrada = c.senha + "\n";
  std::string linha = "gbak.exe";
  for (const auto& a : c.argumentos) linha += " " + nutil::CitarArgumento(a);
  int32_t r = nutil::ExecutarProcesso(linha, "", [this](const std::string& l, bool&) { RegistrarSaidaGBak(l); }, op);

  std::string motivo;
  if (r == 0) {
    // gbak has reported success for databases that could not be used afterwards: the new
    // database must attach and be online before the old copy goes.
    try {
      nutil::ParametrosConexao p;
      p.servidor = e.EditServidor;
      p.porta = e.EditPorta;
      p.base = e.EditBase;
      p.usuario = e.EditUser.empty() ? "SYSDBA" : e.EditUser;
      p.senha = c.senha;
      nutil::FbConexao conexao(p);
      auto modo = conexao.ValorUnico("select mon$shutdown_mode from mon$database");
      if (auto v = std::get_if<int64_t>(&modo); v && *v != 0)
        motivo = "A base restaurada ficou fora de linha (shutdown).";
    } catch (const std::exception& ex) {
      motivo = std::string("A base restaurada não abre: ") + ex.what();
    }
  }
  if (r != 0 || !motivo.empty()) {
    if (plataforma::ArquivoExiste(base) && !plataforma::ApagarArquivo(base))
      throw ErroExecucao(Erro(plataforma::UltimoErro()) + " (" + base + ")");
    if (!plataforma::MoverArquivo(velha, base))
      throw ErroExecucao(Erro(plataforma::UltimoErro()) + " (" + velha + " -> " + base + ")");
    std::string detalhe = tn_.FLogGBak.empty() ? "gbak.exe não Encontrado." : tn_.FLogGBak;
    if (!motivo.empty()) detalhe = motivo + (tn_.FLogGBak.empty() ? "" : "\r\n" + tn_.FLogGBak);
    std::string falha = "Restore:\r\nError cod: " + std::to_string(r) + "\r\n" + e.AsText(false) + "\r\n" + detalhe;
    if (!tn_.FModoAutomatico) throw ErroExecucao(falha);
    FalhaEmEntrada = true;
    GravarAviso("Falha ao realizar o Restore Automático",
                "Ocorreu uma falha ao realizar o Restore Automático do sistema: \r\n" + falha);
    return false;
  }
  plataforma::ApagarArquivo(velha);
  if (tn_.FModoAutomatico)
    GravarAviso("Backup e restauração realizados com sucesso",
                "O Backup e restauração Automáticos do sistema foram realizados com sucesso, nenhum problema "
                "encontrado. ");
  return true;
}

}  // namespace velbrak
