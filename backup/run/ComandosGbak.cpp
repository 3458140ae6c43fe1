// The gbak command lines of a database entry.
#include "backup/run/ComandosGbak.h"

#include "backup/run/Execucao.h"
#include "build_settings.h"
#include "common/Texto.h"
#include "common/firebird/FirebirdInstall.h"
#include "common/platform/plataforma.h"

namespace velbrak {

// Turns one database entry into a gbak call held in two forms: a masked text to show and log, and
// the argument list to run, with the password in a field of its own. MontarGbak first takes user
// and password from Credenciais, then builds both forms for backup or restore. A service name,
// such as ServicoLocal returns, changes how the base is addressed.
std::string ConexaoSemOpcoes(const TEntradaBase& e) {
  std::string r = e.Servidor;
  // Without a server, the port is kept only if PortaValida accepts it. Server "srv", port "3050"
  // and base "/d/a.fdb" give "srv/3050:/d/a.fdb"; with only the base set, no colon is added.
  if (!e.Porta.empty() && (!e.Servidor.empty() || PortaValida(e.Porta))) r += "/" + e.Porta;
  if (!e.Banco.empty()) {
    if (!r.empty()) r += ":";
    r += e.Banco;
  }
  return r;
}

nutil::TParametrosConexao ConexaoDaEntrada(const TEntradaBase& e, const std::string& senha) {
  return {.servidor = e.Servidor,
          .porta = e.Porta,
          .base = e.Banco,
          .usuario = e.Usuario.empty() ? std::string("SYSDBA") : e.Usuario,
          .senha = senha};
}

void Credenciais(const TEntradaBase& e, std::string& opcaoUsuario, std::string& opcaoSenha,
                 std::vector<std::string>& argsUsuario, std::string& senha) {
  // Lower case lets the search below find "-USER" however the entry spells it.
  const std::string comSenha = nutil::MinusculasAscii(e.AsText(true));
  opcaoUsuario.clear();
  opcaoSenha.clear();
  // argsUsuario is not cleared here, unlike the two text options, so the caller must pass it
  // empty.
  if (!e.Usuario.empty()) {
    argsUsuario = {"-USER", e.Usuario};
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

TChamadaGbak MontarGbak(TOperacaoGbak operacao, const TEntradaBase& e, const std::string& backup,
                        const std::string& log, const std::string& servico, const std::string& origemSenha) {
  TChamadaGbak c;
  std::string opU, opS;
  std::vector<std::string> argsU;
  Credenciais(e, opU, opS, argsU, c.senha);
  // With a service, "-se" already carries the host and port, so the argument is the bare database
  // path.
  const std::string conexao = servico.empty() ? ConexaoSemOpcoes(e) : e.Banco;
  const std::string se = servico.empty() ? std::string() : " -se " + servico;
  if (operacao == TOperacaoGbak::Backup) {
    c.texto = "gbak -Backup -z " + e.AsText(true) + " \"" + backup + "\"" + se + " " + opU + opS +
              " -v -y \"" + log + "\"";
    c.argumentos = {"-Backup", "-z", conexao, backup};
  } else {
    c.texto =
        "gbak -c -v \"" + backup + "\" " + e.AsText(true) + se + " " + opU + opS + " -y \"" + log + "\"";
    c.argumentos = {"-c", "-v", backup, conexao};
  }
  // Masking comes after both branches, because the entry's text and opS can each carry the
  // password.
  c.texto = MascararSenhas(c.texto);
  if (!servico.empty()) c.argumentos.insert(c.argumentos.end(), {"-se", servico});
  c.argumentos.insert(c.argumentos.end(), argsU.begin(), argsU.end());
  // A restore already has its "-v" among its first arguments.
  if (operacao == TOperacaoGbak::Backup) c.argumentos.push_back("-v");
  // The log named after -y in the text is written by the run from gbak's output (ChamarGbak).
  c.argumentos.insert(c.argumentos.end(), {"-fetch_password", origemSenha});
  return c;
}

std::string ServicoLocal(const TEntradaBase& e) {
  if (e.Servidor.empty() || e.Banco.empty() || !plataforma::EnderecoLocal(e.Servidor)) return {};
  // Server "localhost" with port "3050" gives "localhost/3050:service_mgr"; an empty port drops
  // the slash too.
  return e.Servidor + (e.Porta.empty() ? std::string() : "/" + e.Porta) + ":service_mgr";
}

std::string ProgramaGbak(nutil::TConfig& config) {
  std::string proprio = config.DirPrograma() + "gbak";
  if (!plataforma::LocalizarPrograma(proprio, false).empty()) return proprio;
  const nutil::TFirebirdInstall fb = nutil::LocalizarFirebird();
  return fb.gbak.empty() ? std::string("gbak") : fb.gbak;
}

}  // namespace velbrak
