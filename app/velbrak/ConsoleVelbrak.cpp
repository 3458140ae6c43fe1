/*
 * Turns the program's command line into one action and runs it against a job file. A single table
 * ties each switch to its operand counts, its checker and its runner; the parser, the help text
 * and the executor read the same rows. Parsing comes first and throws TErroUso on a bad operand,
 * so the runners use parsed numbers and field lookups without testing them again. Execution finds
 * the command's row, loads the job if the row asks for it, runs the command, and writes the file
 * back when an editing command ends with kSaidaOk. A line without a command goes to the session's
 * own start-up instead.
 */
#include "app/velbrak/ConsoleVelbrak.h"

#include "app/velbrak/ConsoleRestauro.h"

#include <algorithm>
#include <iostream>
#include <istream>
#include <limits>
#include <ostream>

#include "backup/historico/ComandosHistorico.h"
#include "backup/historico/Verificacao.h"
#include "backup/job/ArquivoJob.h"
#include "backup/job/Cripto.h"
#include "backup/system/AgendarTarefa.h"
#include "build_settings.h"
#include "common/Comandos.h"
#include "common/PaginasAjuda.h"
#include "common/Texto.h"
#include "common/platform/plataforma.h"

namespace velbrak {

namespace {

// A bare "--" counts as an option too, so it ends an operand list and is then looked up in the
// table like any other switch. An operand can therefore not begin with two dashes.
bool EhOpcao(const std::string& a) { return a.size() >= 2 && a[0] == '-' && a[1] == '-'; }

// "-x": an option mistyped or of another program; only "-auto" and "-restore" are start-up words.
bool EhOpcaoCurta(const std::string& a) {
  // A lone "-" is too short to match and stays a plain argument. "-v" would match, but
  // AnalisarLinhaDoPrograma takes it out before the parser gets here.
  return a.size() >= 2 && a[0] == '-' && a[1] != '-' && !nutil::IguaisSemCaixa(a, "-auto") &&
         !nutil::IguaisSemCaixa(a, "-restore");
}

// The start-up reads the word after the job file for "auto" or "restore", the next for "restore";
// anything else there would be silently ignored, so it is refused.
void ConferirArgumentosDoInicio(const std::vector<std::string>& a) {
  // a[0] is the job file, so at most two start-up words may follow it.
  if (a.size() > 3)
    throw TErroUso("argumento a mais: \"" + a[3] + "\" (use: TRABALHO.vqx [/auto [/restore]])");
  // The test is on the end of the base name, as the start-up does it: "/auto" passes, and so does
  // a path whose last part merely ends in "auto".
  if (a.size() > 1 && !nutil::TerminaComSemCaixa(NomeBaseArgumento(a[1]), "auto") &&
      !nutil::TerminaComSemCaixa(NomeBaseArgumento(a[1]), "restore"))
    throw TErroUso("argumento desconhecido: \"" + a[1] +
                   "\" (depois do arquivo de trabalho: /auto ou /restore)");
  // "auto" is refused in this place, because the start-up looks for nothing but "restore" in the
  // third word.
  if (a.size() > 2 && !nutil::TerminaComSemCaixa(NomeBaseArgumento(a[2]), "restore"))
    throw TErroUso("argumento desconhecido: \"" + a[2] + "\" (depois de /auto: só /restore)");
}

// True when s holds a byte below 0x20 or the byte 0x7F. With quebrasPermitidas CR and LF pass, but
// a tab is still refused.
bool TemControle(const std::string& s, bool quebrasPermitidas) {
  // The bytes must be read as unsigned: where char is signed, the 0xC3 that begins an accented
  // UTF-8 letter would be negative, fall below 0x20 and be taken for a control character.
  for (unsigned char c : s) {
    if (quebrasPermitidas && (c == '\r' || c == '\n')) continue;
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// An entry number as the console takes it: decimal digits only, counted from 0.
size_t NumeroDaBase(const std::string& opcao, const std::string& texto) {
  // The digits test stands beside the number test to refuse spellings such as "+1". Whether the
  // job has such an entry can't be known yet, as the file is not loaded while the line is read;
  // the runners check that.
  auto n = LerInteiro(texto);
  if (!n || *n < 0 || texto.find_first_not_of("0123456789") != std::string::npos)
    throw TErroUso(opcao + " espera o número da base (a partir de 0), recebeu \"" + texto + "\"");
  // The cast can't wrap, since negative numbers were refused above.
  return static_cast<size_t>(*n);
}

// A port as the job takes it: empty (the default), or 1 to 65535 in decimal digits.
void ConferirPorta(const std::string& onde, const std::string& porta) {
  // Empty is a valid answer, not a missing one: it selects the default port, and an entry for a
  // local database is written with it.
  if (porta.empty()) return;
  if (!PortaValida(porta))
    throw TErroUso(onde + ": porta inválida \"" + porta + "\" (de 1 a 65535; vazia usa a porta padrão)");
}

// The port of a host field ("sftp://host:2222", "smtp.empresa:587", "[::1]:2121"): when the
// field names one, it must be a port.
void ConferirPortaDoHost(const std::string& campo, std::string host) {
  if (const size_t esquema = host.find("://"); esquema != std::string::npos) host.erase(0, esquema + 3);
  while (!host.empty() && (host.back() == '/' || host.back() == ' ')) host.pop_back();
  // Stays empty when the field names no port, and then nothing is checked at the end.
  std::string porta;
  // A bracketed IPv6 address has colons of its own, so the port is looked for after "]:". In
  // "[::1]:2121" that is found at 4 and the port starts at 6; "[::1]" alone names none.
  if (!host.empty() && host[0] == '[') {
    const size_t f = host.find("]:");
    // Outside brackets, a single colon is taken as the port's separator. Two or more, as in "::1",
    // mean a bare IPv6 address, which is left unchecked.
    if (f != std::string::npos) porta = host.substr(f + 2);
  } else if (const size_t p = host.find(':');
             p != std::string::npos && host.find(':', p + 1) == std::string::npos) {
    // An empty result here would look the same as "no port named" and skip the check, so "host:"
    // is given a text that can't pass as a port.
    porta = host.substr(p + 1);
    if (porta.empty()) porta = ":";  // "host:" names no port at all
  }
  if (!porta.empty()) ConferirPorta(campo, porta);
}

// The entry fields by the names the console gives them elsewhere (--adicionar-base SERVIDOR
// PORTA BASE USUARIO) or by their own names, letter case ignored.
const char* CampoDaBase(const std::string& nome) {
  // The short names are tried first, then the field table. Callers get the field's own name from
  // either way, or null for an unknown one, and so can compare it with "EditSenha" or "EditPorta"
  // whatever the user typed.
  static const std::pair<const char*, const char*> apelidos[] = {
      {"servidor", "EditServidor"}, {"porta", "EditPorta"},  {"base", "EditBase"},
      {"usuario", "EditUser"},      {"usuário", "EditUser"}, {"senha", "EditSenha"}};
  for (const auto& [apelido, campo] : apelidos)
    if (nutil::IguaisSemCaixa(nome, apelido)) return campo;
  const auto* c = CampoBase(nome);
  return c ? c->Nome : nullptr;
}

// The operands of --editar-base after the entry number: CAMPO=VALOR, or the bare word of the
// password ("senha"), which is read from the standard input.
void ConferirEdicaoDaBase(const std::string& op) {
  // Without "=", igual is npos and substr takes the whole operand as the name. The split is at the
  // first "=", so a value may hold more of them: "base=/a=b" gives "/a=b".
  const size_t igual = op.find('=');
  const std::string nome = op.substr(0, igual);
  const char* campo = CampoDaBase(nome);
  if (!campo)
    throw TErroUso("--editar-base: campo desconhecido \"" + nome +
                   "\" (servidor, porta, base, usuario, senha; ou EditServidor, EditPorta, EditBase, "
                   "EditUser, EditSenha)");
  const bool senha = std::string_view(campo) == "EditSenha";
  // The password is the one field that must come without a value, as a command line can be seen by
  // other processes and is kept in shell histories. EditarBase relies on this: an operand without
  // "=" tells it to read a password.
  if (senha && igual != std::string::npos)
    throw TErroUso("--editar-base: a senha não vai na linha de comando; escreva só \"" + nome +
                   "\" e ela é lida da entrada padrão");
  if (!senha && igual == std::string::npos)
    throw TErroUso("--editar-base: falta o valor de " + nome + " (use " + nome + "=VALOR)");
  if (TemControle(op, false))
    throw TErroUso("--editar-base: o valor de " + nome + " contém caracteres de controle");
  // igual is a real position here, because a field other than the password has passed the test for
  // a missing value. "porta=3051" splits at 5 and "3051" is checked.
  if (std::string_view(campo) == "EditPorta") ConferirPorta("--editar-base", op.substr(igual + 1));
}

// A --definir operand: the key must be a non-password key of "nfrmBackup" and the value fit it.
void ConferirAtribuicao(const std::string& op) {
  // Position 0 is refused along with a missing "=", since "=x" has no key. An empty value,
  // "CHAVE=", gets through to the field's own checks.
  size_t igual = op.find('=');
  if (igual == std::string::npos || igual == 0)
    throw TErroUso("--definir espera CHAVE=VALOR, recebeu \"" + op + "\"");
  std::string chave = op.substr(0, igual), valor = op.substr(igual + 1);
  // Messages and the checks below use c->Nome, the table's spelling, rather than the key as typed.
  const auto* c = CampoJob(chave);
  if (!c) throw TErroUso("chave desconhecida da seção " + std::string(kSecaoJob) + ": " + chave);
  if (c->Tipo == TTipoCampo::Senha)
    throw TErroUso(std::string(c->Nome) + " é uma senha: use --definir-senha " + c->Nome +
                   " (a senha é lida da entrada padrão)");
  // Flags and integers share one path and differ just in the range that is picked below.
  if (c->Tipo == TTipoCampo::Flag || c->Tipo == TTipoCampo::Inteiro) {
    auto n = LerInteiro(valor);
    if (!n)
      throw TErroUso("valor inválido para " + std::string(c->Nome) + ": \"" + valor +
                     "\" (esperado um número inteiro)");
    // The range of each integer field, and what its values mean; a check box is 0 or 1.
    struct TFaixa {
      const char* campo;
      int32_t minimo, maximo;
      const char* sentido;
    };
    static const TFaixa faixas[] = {
        {"PageControl1", 0, 1, "0 é a página FTP, 1 a página Email"},
        {"EditManterBackups", 0, 100000, "o número de backups a manter; 0 mantém todos"},
    };
    // The range starts from the field's type and is then replaced if the field has a row in
    // faixas. EditManterBackups thus goes from 0 to 100000 and not to the int32 maximum, and
    // PageControl1=2 is refused.
    TFaixa f = c->Tipo == TTipoCampo::Flag
                   ? TFaixa{c->Nome, 0, 1, "0 desmarcado, 1 marcado"}
                   : TFaixa{c->Nome, 0, std::numeric_limits<int32_t>::max(), "um número não negativo"};
    // string_view makes this a comparison of text; comparing the two const char* directly would
    // compare addresses.
    for (const auto& k : faixas)
      if (std::string_view(k.campo) == c->Nome) f = k;
    if (*n < f.minimo || *n > f.maximo)
      throw TErroUso("valor inválido para " + std::string(c->Nome) + ": " + valor + " (de " +
                     std::to_string(f.minimo) + " a " + std::to_string(f.maximo) + "; " + f.sentido + ")");
  }
  // Real line breaks pass because some fields hold several lines. The value is still as typed
  // here: an escaped break is two printable characters until Definir expands it.
  if (TemControle(valor, true)) throw TErroUso("o valor de " + chave + " contém caracteres de controle");
  // From here on come the checks that belong to single fields. They run while the line is read, so
  // a bad value in the last operand stops the command before the first one is applied.
  if (std::string_view(c->Nome) == "EditMascara")
    if (const std::string problema = ProblemaDoNomeDaMascara(valor); !problema.empty())
      throw TErroUso("máscara inválida para EditMascara: \"" + valor + "\" (" + problema + ")");
  if (std::string_view(c->Nome) == "EditHost" || std::string_view(c->Nome) == "EditEmailHost")
    ConferirPortaDoHost(c->Nome, valor);
  if (std::string_view(c->Nome) == "ComboCriptografia" && !LerCifraZip(valor))
    throw TErroUso(ProblemaCifraZip(valor));
  // LerPermissaoArquivos fills problema through its second argument, so the message thrown is the
  // one it left there.
  if (std::string problema;
      std::string_view(c->Nome) == "PermissaoArquivos" && !LerPermissaoArquivos(valor, problema))
    throw TErroUso(problema);
}

}  // namespace

// Expands the line breaks of a --definir value. Typing /srv/a/\n/srv/b/ gives two lines, while two
// backslashes and an n give a literal backslash and n. Splitting and joining again brings LF, CR
// LF and escaped breaks to one form; a break at the very end is put back by hand so that it isn't
// lost.
std::string ValorDaLinhaDeComando(const std::string& texto) {
  std::string r;
  for (size_t i = 0; i < texto.size(); ++i) {
    // The three-character form has to be tested before the shorter one. Otherwise its first
    // backslash would be copied and the remaining backslash and n read as a line break. compare
    // stops at the end of the text, so a trailing backslash is harmless and falls to the last
    // branch.
    if (texto.compare(i, 3, "\\\\n") == 0) {
      r += "\\n";
      // Two here and one from the loop skip the three characters that were read.
      i += 2;
    } else if (texto.compare(i, 2, "\\n") == 0) {
      r += '\n';
      ++i;
    } else {
      r += texto[i];
    }
  }
  // Every line break, typed or escaped, becomes the job's CR LF.
  return JuntarLinhas(DividirLinhas(r)) +
         (!r.empty() && (r.back() == '\n' || r.back() == '\r') ? "\r\n" : "");
}

namespace {

// Writes one field as text, with each further line of the value on a line of its own after a tab:
// "a" and "b" under MemoBackup give "MemoBackup=a", then a tab and "b". The tab keeps a
// continuation from being read as a new key.
std::string LinhaValor(const std::string& chave, const std::string& valor) {
  std::vector<std::string> linhas = DividirLinhas(valor);
  // An empty value may split into no lines at all, so the first one is not taken for granted.
  std::string r = chave + "=" + (linhas.empty() ? "" : linhas[0]) + "\n";
  for (size_t i = 1; i < linhas.size(); ++i) r += "\t" + linhas[i] + "\n";
  return r;
}

// Walks a field table in its own order, so the output follows the table. It is a template because
// the job and its database entries are different types with tables of different lengths.
template <class R, size_t N>
std::string TextoSecao(const R& r, const std::array<TCampo<R>, N>& tabela) {
  std::string t;
  for (const auto& c : tabela) {
    std::string v = ValorCampo(r, c);
    // An empty password stays empty, which lets the reader see that none is set. The mask has a
    // fixed length and so doesn't give away that of the password.
    if (c.Tipo == TTipoCampo::Senha) v = v.empty() ? "" : "****";
    t += LinhaValor(c.Nome, v);
  }
  return t;
}

// Compares the address of the stream: the terminal test speaks of the process's standard input and
// says nothing about another stream passed as entrada.
bool DigitadaNoTerminal(const std::istream& entrada) {
  return &entrada == &std::cin && plataforma::EntradaEhTerminal();
}

// A password for a console command, read from entrada and checked for campo: the archive
// password typed on a terminal is asked a second time (a typing error there would leave
// archives nobody can open), and the job file must be able to keep it. On kSaidaOk senha holds
// it; any other code is the command's exit code, the reason told on erro, nothing written.
int LerSenhaDoCampo(std::istream& entrada, std::ostream& erro, const std::string& campo, std::string& senha) {
  // No value means that nothing could be read, which is treated as a usage error and not as an
  // empty password.
  const auto lida = nutil::LerSenhaConsole(entrada, "Senha: ");
  if (!lida) {
    erro << "velbrak: nenhuma senha na entrada padrão; nada foi gravado\n";
    return kSaidaUso;
  }
  // Input from a pipe is asked for once, since a script makes no typing errors and a second read
  // would want a second line.
  if (campo == "EditSenhaZip" && DigitadaNoTerminal(entrada)) {
    const auto outra = nutil::LerSenhaConsole(entrada, "Confirme a senha: ");
    if (!outra || *outra != *lida) {
      erro << "velbrak: as senhas digitadas não conferem; nada foi gravado\n";
      return kSaidaUso;
    }
  }
  // This has an exit code of its own, kSaidaFalha: the line was well formed, but the job file
  // can't hold the characters.
  if (!CabeEmWin1252(*lida)) {
    erro << "velbrak: " << TextoSenhaForaDoWin1252(campo) << "\n";
    return kSaidaFalha;
  }
  // senha is assigned after the last check, so on any other return the caller's string is as it
  // was.
  senha = *lida;
  return kSaidaOk;
}

// The job file as the start-up names it, loaded. An editing command on a missing (or blank)
// file starts a new job: the defaults without any database entry, so that the entries added
// are the job's only ones. A path holding anything but a job file is refused (it is never
// overwritten); so is a missing file when the command only reads the job.
void Carregar(const TLinhaVelbrak& linha, TSessaoBackup& sessao, bool novoPermitido) {
  sessao.CaminhoJob = NomeArquivoJob(linha.Argumentos, sessao.CaminhoDoPrograma);
  sessao.Caption = std::string(TSessaoBackup::kCaption) + " [" + sessao.CaminhoJob + "]";
  // A refusal has to come as an exception, as no result is looked at. It comes before sessao.Job
  // is touched.
  if (!novoPermitido) ExigirArquivoJob(sessao.CaminhoJob);
  if (ConferirArquivoJob(sessao.CaminhoJob) != TEstadoArquivoJob::Job) {
    // The whole job is replaced, so nothing from an earlier load remains. CaminhoJob is already
    // set and is the path that ExecutarVelbrak writes the new job to after the command.
    sessao.Job = TJob();
    sessao.Alterado = false;
    return;
  }
  sessao.Alterado = sessao.CarregarArquivo(sessao.CaminhoJob);
}

// Reports an entry number outside the job and returns the usage code. As that is not kSaidaOk, the
// job file is not written afterwards, which is what the message promises.
int SemABase(size_t n, const TSessaoBackup& sessao, std::ostream& erro) {
  erro << "velbrak: não há base " << n << " (o trabalho tem " << sessao.Job.Bases.size()
       << ", numeradas a partir de 0); nada foi gravado\n";
  return kSaidaUso;
}

// Dereferences without a test, so it must be given text that NumeroDaBase has accepted while the
// line was read.
size_t NumeroLido(const std::string& operando) { return static_cast<size_t>(*LerInteiro(operando)); }

// What a command runs on.
struct TContexto {
  // All members are references: a context must not outlive the call to ExecutarVelbrak that builds
  // it.
  const TLinhaVelbrak& linha;
  TSessaoBackup& sessao;
  std::istream& entrada;
  std::ostream& saida;
  std::ostream& erro;
};

// What a command does with the job file around its work: nothing, load it (it must exist), or
// load it (a new job when there is none) and write it when the work ends with kSaidaOk.
enum class TUsoDoJob { Nenhum, Ler, Editar };

// What a row of the table does. A row with a command sets the line's command (one a line);
// one without is an option of the line. The operands are the arguments after the switch, up to
// the next option: from minimo to maximo of them.
struct TAcaoVelbrak {
  // Nenhum marks an option. The parser then takes it as no command, and its operands are dropped
  // unless ler keeps them in the line.
  TComandoConsole comando = TComandoConsole::Nenhum;
  // The parser guarantees minimo before it calls ler, so a checker may index that many operands
  // without looking at the size.
  size_t minimo = 0, maximo = 0;
  TUsoDoJob job = TUsoDoJob::Nenhum;
  // Checks the operands while the line is read (throws TErroUso) and keeps what an option says.
  void (*ler)(const std::string& chave, const std::vector<std::string>& operandos,
              TLinhaVelbrak& linha) = nullptr;
  // Runs the command; returns the exit code.
  int (*executar)(const TContexto& c) = nullptr;
  // Holds for any command and may stand anywhere, even among operands: taken out first.
  bool emQualquerLugar = false;
};

using TComandoVelbrak = nutil::TComando<TAcaoVelbrak>;

int Mostrar(const TContexto& c) {
  c.saida << TextoJob(c.sessao.Job);
  return kSaidaOk;
}

// Operands are applied in the order typed. Each is known to hold "=" and a key that exists,
// because ConferirAtribuicao has passed them all.
int Definir(const TContexto& c) {
  for (const auto& op : c.linha.Operandos) {
    const size_t igual = op.find('=');
    c.sessao.DefinirCampo(op.substr(0, igual), ValorDaLinhaDeComando(op.substr(igual + 1)));
  }
  return kSaidaOk;
}

int DefinirSenha(const TContexto& c) {
  // The lookup can't be null after LerDefinirSenha. Taking Nome from the table matters:
  // LerSenhaDoCampo compares it exactly with "EditSenhaZip" to decide whether to ask twice.
  const std::string campo = CampoJob(c.linha.Operandos[0])->Nome;
  std::string senha;
  if (const int r = LerSenhaDoCampo(c.entrada, c.erro, campo, senha); r != kSaidaOk) return r;
  c.sessao.DefinirCampo(campo, senha);
  return kSaidaOk;
}

// The password is read before the entry is created, so a failed read leaves the job without a
// half-filled entry.
int AdicionarBase(const TContexto& c) {
  std::string senha;
  if (const int r = LerSenhaDoCampo(c.entrada, c.erro, "EditSenha", senha); r != kSaidaOk) return r;
  // The size before the call is the index that the new entry gets at the end of the list.
  const size_t i = c.sessao.Job.Bases.size();
  c.sessao.AdicionarBase();
  // This order must match that of the operands, SERVIDOR PORTA BASE USUARIO. The loop relies on
  // there being exactly four, which the table row sets as both minimum and maximum.
  const char* campos[] = {"EditServidor", "EditPorta", "EditBase", "EditUser"};
  for (size_t k = 0; k < 4; ++k) c.sessao.DefinirCampoBase(i, campos[k], c.linha.Operandos[k]);
  c.sessao.DefinirCampoBase(i, "EditSenha", senha);
  return kSaidaOk;
}

int RemoverBase(const TContexto& c) {
  const size_t n = NumeroLido(c.linha.Operandos[0]);
  // The session tells by its result whether the entry existed, so there is no range test of our
  // own here.
  if (!c.sessao.RemoverBase(n)) return SemABase(n, c.sessao, c.erro);
  return kSaidaOk;
}

int EditarBase(const TContexto& c) {
  const size_t n = NumeroLido(c.linha.Operandos[0]);
  // Checked before the loop, so that nobody is asked for a password for an entry that isn't there.
  if (n >= c.sessao.Job.Bases.size()) return SemABase(n, c.sessao, c.erro);
  // Fields are changed one by one in memory. If a password read fails after "porta=3051" was
  // applied, the code returned keeps the job from being saved and the file stays unchanged.
  for (size_t k = 1; k < c.linha.Operandos.size(); ++k) {
    const std::string& op = c.linha.Operandos[k];
    const size_t igual = op.find('=');
    // CampoDaBase may return null, which std::string can't be built from; ConferirEdicaoDaBase has
    // already refused unknown names.
    const std::string campo = CampoDaBase(op.substr(0, igual));
    std::string valor;
    if (igual != std::string::npos) {
      // An empty value is kept as such: "porta=" sets the port back to the default.
      valor = op.substr(igual + 1);
    } else if (const int r = LerSenhaDoCampo(c.entrada, c.erro, campo, valor); r != kSaidaOk) {
      return r;
    }
    c.sessao.DefinirCampoBase(n, campo, valor);
  }
  return kSaidaOk;
}

int MoverBase(const TContexto& c) {
  const size_t de = NumeroLido(c.linha.Operandos[0]);
  const size_t para = NumeroLido(c.linha.Operandos[1]);
  // Both ends are checked before the move, and the message names the first one that is out of
  // range.
  if (de >= c.sessao.Job.Bases.size()) return SemABase(de, c.sessao, c.erro);
  if (para >= c.sessao.Job.Bases.size()) return SemABase(para, c.sessao, c.erro);
  c.sessao.MoverBase(de, para);
  return kSaidaOk;
}

// Passes on the job's path without loading the job, so the history can be shown even when the job
// file is gone.
int Estado(const TContexto& c) {
  return historico::ComandoEstado(NomeArquivoJob(c.linha.Argumentos, c.sessao.CaminhoDoPrograma), c.saida,
                                  c.erro);
}

int VerificarUltimo(const TContexto& c) {
  // An empty IdadeMaxima means that the option wasn't given. A given one has been parsed once by
  // LerIdadeMaxima, which is why the result of LerIdade is dereferenced directly below.
  const std::string& idade = c.linha.IdadeMaxima.empty() ? historico::kIdadePadrao : c.linha.IdadeMaxima;
  return historico::ComandoVerificarUltimo(NomeArquivoJob(c.linha.Argumentos, c.sessao.CaminhoDoPrograma),
                                           *historico::LerIdade(idade), c.saida);
}

int Agendar(const TContexto& c) { return AgendarConsole(c.linha.Argumentos, c.sessao, c.erro); }

int Listar(const TContexto& c) { return ListarArquivosConsole(c.sessao, c.linha.Json, c.saida, c.erro); }

// Copies the parsed options over. What wasn't given keeps the struct's defaults: an empty Arquivo
// asks for the newest fitting archive, and Base stays 0.
int Restaurar(const TContexto& c) {
  TOpcoesRestauroConsole o;
  if (!c.linha.Operandos.empty()) o.Arquivo = c.linha.Operandos[0];
  if (!c.linha.BaseRestauro.empty()) o.Base = NumeroLido(c.linha.BaseRestauro);
  o.Para = c.linha.Para;
  o.Extrair = c.linha.Extrair;
  o.Substituir = c.linha.Substituir;
  return RestaurarConsole(c.sessao, o, c.saida, c.erro);
}

int Ajuda(const TContexto& c) {
  c.saida << TextoAjudaVelbrak();
  return kSaidaOk;
}

int Versao(const TContexto& c) {
  c.saida << "velbrak " << CORVANE_VERSION << "\n";
  return kSaidaOk;
}

// Checks every operand before Definir applies the first, so a line with one bad assignment changes
// nothing.
void LerDefinir(const std::string&, const std::vector<std::string>& ops, TLinhaVelbrak&) {
  for (const auto& op : ops) ConferirAtribuicao(op);
}

void LerDefinirSenha(const std::string&, const std::vector<std::string>& ops, TLinhaVelbrak&) {
  const auto* c = CampoJob(ops[0]);
  if (!c || c->Tipo != TTipoCampo::Senha)
    throw TErroUso("--definir-senha: " + ops[0] +
                   " não é uma senha da seção nfrmBackup (EditSenhaZip, EditSenhaServidor, EditEmailSenha, "
                   "EditS3Segredo, SenhaChaveSSH)");
}

// ops[1] is the port and exists because the row asks for exactly four operands. Control characters
// are refused in all of them, line breaks included.
void LerAdicionarBase(const std::string&, const std::vector<std::string>& ops, TLinhaVelbrak&) {
  for (const auto& op : ops)
    if (TemControle(op, false)) throw TErroUso("--adicionar-base: um valor contém caracteres de controle");
  ConferirPorta("--adicionar-base", ops[1]);
}

// Called for the refusal alone; the numbers are dropped here and read again by NumeroLido when the
// command runs.
void LerNumerosDeBase(const std::string& chave, const std::vector<std::string>& ops, TLinhaVelbrak&) {
  for (const auto& op : ops) NumeroDaBase(chave, op);
}

void LerEditarBase(const std::string& chave, const std::vector<std::string>& ops, TLinhaVelbrak&) {
  NumeroDaBase(chave, ops[0]);
  // The row's minimum is 1 so that a line with just the entry number reaches this fuller message
  // instead of the parser's plain count.
  if (ops.size() < 2)
    throw TErroUso("--editar-base espera o número da base e ao menos um CAMPO=VALOR (ou senha)");
  for (size_t k = 1; k < ops.size(); ++k) ConferirEdicaoDaBase(ops[k]);
}

void LerConsole(const std::string&, const std::vector<std::string>&, TLinhaVelbrak& linha) {
  linha.Console = true;
}

// Keeps the text and not the parsed age, since an empty text is how the line says that the option
// is absent.
void LerIdadeMaxima(const std::string&, const std::vector<std::string>& ops, TLinhaVelbrak& linha) {
  linha.IdadeMaxima = ops[0];
  if (!historico::LerIdade(linha.IdadeMaxima))
    throw TErroUso("--max-idade: idade inválida \"" + linha.IdadeMaxima +
                   "\" (use 26h, 90m, 2d ou segundos)");
}

void LerJson(const std::string&, const std::vector<std::string>&, TLinhaVelbrak& linha) { linha.Json = true; }

// Kept as text so that "--base 0" can be told from no --base at all; ConferirOpcoesRestauro needs
// the difference to refuse it beside --extrair.
void LerBaseRestauro(const std::string& chave, const std::vector<std::string>& ops, TLinhaVelbrak& linha) {
  NumeroDaBase(chave, ops[0]);
  linha.BaseRestauro = ops[0];
}

// A path of --para or --extrair: a real path, never one with control characters.
void LerCaminhoRestauro(const std::string& chave, const std::vector<std::string>& ops, TLinhaVelbrak& linha) {
  // An empty path must be refused here, because an empty Para or Extrair later counts as the
  // option not being given.
  if (ops[0].empty() || TemControle(ops[0], false))
    throw TErroUso(chave + " espera um caminho, recebeu \"" + ops[0] + "\"");
  (chave == "--para" ? linha.Para : linha.Extrair) = ops[0];
}

void LerSubstituir(const std::string&, const std::vector<std::string>&, TLinhaVelbrak& linha) {
  linha.Substituir = true;
}

// The options of --listar and --restaurar hold only with their command; --restaurar needs where
// the database (--para) or the files (--extrair) go, one of the two.
void ConferirOpcoesRestauro(const TLinhaVelbrak& r) {
  // These checks run after the whole line is read, so an option may stand before or after its
  // command.
  if (r.Json && r.Comando != TComandoConsole::Listar) throw TErroUso("--json só vale com --listar");
  const bool restaurar = r.Comando == TComandoConsole::Restaurar;
  // Each option is paired with whether it was given, and the first one given without --restaurar
  // is named in the message.
  for (const auto& [dada, nome] :
       {std::pair{!r.BaseRestauro.empty(), "--base"}, std::pair{!r.Para.empty(), "--para"},
        std::pair{!r.Extrair.empty(), "--extrair"}, std::pair{r.Substituir, "--substituir"}})
    if (dada && !restaurar) throw TErroUso(std::string(nome) + " só vale com --restaurar");
  if (!restaurar) return;
  // Equal means both empty or both set, so this one test refuses neither and both.
  if (r.Para.empty() == r.Extrair.empty())
    throw TErroUso("--restaurar espera --para BASE (a nova base) ou --extrair PASTA, um dos dois");
  if (!r.Extrair.empty() && !r.BaseRestauro.empty())
    throw TErroUso("--base vale com --para; --extrair extrai os arquivos do conjunto inteiro");
}

// As a maximum this never ends the operand list, so such a command takes each word up to the next
// option. The job file has to come before it: in "--definir A=1 x.vqx" the last word is read as an
// assignment and refused for lacking "=".
constexpr size_t kQuantos = SIZE_MAX;
using C = TComandoConsole;

// The commands that read or edit the job file, in the order the help shows them.
std::vector<TComandoVelbrak> ComandosDoArquivoJob() {
  // The rows are filled by position: switches, operands as shown in the help, help text, then the
  // action as command, minimum, maximum, use of the job, checker and runner. The limits must agree
  // with what the checker and the runner index.
  return {
      {{"--mostrar"},
       "",
       "mostra o trabalho como o programa o lê (senhas como ****)",
       {C::Mostrar, 0, 0, TUsoDoJob::Ler, nullptr, Mostrar}},
      {{"--definir"},
       "CHAVE=VALOR...",
       "define chaves da seção nfrmBackup e grava; \"\\n\" no valor (ou uma\n"
       "quebra de linha real) separa as linhas: MemoBackup='/srv/a/\\n/srv/b/'\n"
       "(\"\\\\n\" para uma barra invertida seguida de n); as caixas\n"
       "CheckBox... valem 0 ou 1, PageControl1 0 (FTP) ou 1 (Email),\n"
       "EditManterBackups de 0 (mantém todos) a 100000, ComboCriptografia\n"
       "AES-256 (o padrão) ou Tradicional (fraca: quebra-se sem a senha),\n"
       "PermissaoArquivos em octal sem direitos para outros (0600, 0640)",
       {C::Definir, 1, kQuantos, TUsoDoJob::Editar, LerDefinir, Definir}},
      {{"--definir-senha"},
       "CHAVE",
       "lê a senha da entrada padrão e grava (EditSenhaZip,\n"
       "EditSenhaServidor, EditEmailSenha, EditS3Segredo, SenhaChaveSSH: a\n"
       "da chave SSH do SFTP); digitada no terminal, a senha do arquivo\n"
       "compactado (EditSenhaZip) é pedida duas vezes",
       {C::DefinirSenha, 1, 1, TUsoDoJob::Editar, LerDefinirSenha, DefinirSenha}},
      {{"--adicionar-base"},
       "SERVIDOR PORTA BASE USUARIO",
       "acrescenta uma base; a senha é lida da entrada padrão; PORTA de\n"
       "1 a 65535, vazia para a padrão; uma base local (embarcada, sem\n"
       "servidor): SERVIDOR e PORTA vazios:\n"
       "--adicionar-base '' '' /srv/dados/base.fdb SYSDBA",
       {C::AdicionarBase, 4, 4, TUsoDoJob::Editar, LerAdicionarBase, AdicionarBase}},
      {{"--editar-base"},
       "N CAMPO=VALOR... [senha]",
       "muda campos da base N (a partir de 0): servidor, porta, base,\n"
       "usuario (ou EditServidor, EditPorta, EditBase, EditUser);\n"
       "\"senha\" lê a nova senha da entrada padrão:\n"
       "--editar-base 0 porta=3051 usuario=BACKUP senha",
       {C::EditarBase, 1, kQuantos, TUsoDoJob::Editar, LerEditarBase, EditarBase}},
      {{"--mover-base"},
       "N M",
       "põe a base N na posição M (a base 0 recebe os avisos)",
       {C::MoverBase, 2, 2, TUsoDoJob::Editar, LerNumerosDeBase, MoverBase}},
      {{"--remover-base"},
       "N",
       "remove a base N (a partir de 0)",
       {C::RemoverBase, 1, 1, TUsoDoJob::Editar, LerNumerosDeBase, RemoverBase}},
  };
}

// The commands on the job's history and schedule, and the options, after those.
std::vector<TComandoVelbrak> OutrosComandos() {
  // Rows with C::Nenhum are options and have no runner; their checkers store what was given in the
  // line. An empty help text belongs to a switch that is explained elsewhere in the help.
  return {
      {{"--estado"},
       "",
       "mostra as últimas execuções do trabalho (do histórico em\n"
       "$XDG_STATE_HOME/velbrak/, padrão ~/.local/state/velbrak/)",
       {C::Estado, 0, 0, TUsoDoJob::Nenhum, nullptr, Estado}},
      {{"--verificar-ultimo"},
       "[--max-idade IDADE]",
       "verificação para monitoramento (Nagios, Icinga, Zabbix, cron):\n"
       "sempre uma linha na saída padrão e o código\n"
       "0 OK: a última execução teve sucesso dentro da idade (uma em\n"
       "  curso dentro da idade é dita na linha);\n"
       "1 WARNING: terminou com falhas; um backup \"não testado\"; ainda em\n"
       "  execução depois da idade; \"histórico danificado\" (a última\n"
       "  linha cortada ou ilegível);\n"
       "2 CRITICAL: parou por um erro; todas as bases falharam;\n"
       "  \"execução interrompida\" (morta por um sinal ou falta de\n"
       "  energia); nenhuma execução dentro da idade;\n"
       "3 UNKNOWN: sem histórico; histórico que não é um arquivo comum\n"
       "  ou não pôde ser gravado; \"relógio\" (fim depois de agora);\n"
       "  linha de comando inválida (uma IDADE ruim também);\n"
       "depois de \" | \": idade=Ns;MAX;MAX duracao=Ns tamanho=NB falhas=N\n"
       "(MAX: a idade em segundos); IDADE: 26h (padrão), 90m, 2d ou segundos",
       {C::VerificarUltimo, 0, 0, TUsoDoJob::Nenhum, nullptr, VerificarUltimo}},
      {{"--max-idade"},
       "IDADE",
       "",
       {C::Nenhum, 1, 1, TUsoDoJob::Nenhum, LerIdadeMaxima}},  // shown with --verificar-ultimo
      {{"--agendar"},
       "",
       "cria, recria ou edita a tarefa diária: um timer do systemd do\n"
       "sistema (/etc/systemd/system) para o root, do usuário para os\n"
       "demais (que roda sem login após \"loginctl enable-linger USUARIO\");\n"
       "uma execução perdida com a máquina desligada é feita ao ligar",
       {C::Agendar, 0, 0, TUsoDoJob::Nenhum, nullptr, Agendar}},
      {{"--listar"},
       "[--json]",
       "lista os arquivos do trabalho em todos os destinos, o mais novo\n"
       "primeiro: nome, hora, tamanho, onde há uma cópia inteira e o que o\n"
       "histórico diz da execução que o gravou (completo ou com falhas,\n"
       "testado, as bases); um destino inacessível é uma linha (código 2)\n"
       "e os demais são listados; --json: o mesmo como um array JSON",
       {C::Listar, 0, 0, TUsoDoJob::Ler, nullptr, Listar}},
      {{"--json"}, "", "", {C::Nenhum, 0, 0, TUsoDoJob::Nenhum, LerJson}},  // shown with --listar
      {{"--restaurar"},
       "[ARQUIVO] [--base N] --para BASE [--substituir]",
       "restaura o backup da base N (padrão 0) do ARQUIVO (padrão: o mais\n"
       "novo completo que o contém) numa nova BASE: uma cópia nesta\n"
       "máquina é lida onde está, senão é baixada de um destino para a\n"
       "pasta de trabalho; o backup vai, conferido (CRC, AES),\n"
       "do 7-Zip direto ao gbak -c, e a nova base é conferida (tabelas e\n"
       "registros) antes de receber o nome; BASE que existe é recusada;\n"
       "--substituir troca a base atual (recusado com o Firebird usando-a;\n"
       "a atual fica como BASEvelho.fdb até o fim e volta em qualquer falha)",
       {C::Restaurar, 0, 1, TUsoDoJob::Ler, nullptr, Restaurar}},
      {{"--extrair"},
       "PASTA",
       "com --restaurar [ARQUIVO], em vez da base: extrai os arquivos do\n"
       "conjunto (padrão: o mais novo completo do primeiro conjunto) em\n"
       "PASTA, sem gravar sobre um arquivo que exista (código 2 quando\n"
       "algum foi mantido), a não ser com --substituir",
       {C::Nenhum, 1, 1, TUsoDoJob::Nenhum, LerCaminhoRestauro}},
      {{"--base"}, "N", "", {C::Nenhum, 1, 1, TUsoDoJob::Nenhum, LerBaseRestauro}},        // with --restaurar
      {{"--para"}, "BASE", "", {C::Nenhum, 1, 1, TUsoDoJob::Nenhum, LerCaminhoRestauro}},  // with --restaurar
      {{"--substituir"}, "", "", {C::Nenhum, 0, 0, TUsoDoJob::Nenhum, LerSubstituir}},     // with --restaurar
      {{"--console"},
       "",
       "usa o console mesmo havendo tela",
       {C::Nenhum, 0, 0, TUsoDoJob::Nenhum, LerConsole}},
      {{"-v", "--verboso"},
       "",
       "mostra cada arquivo compactado (\"Arquivo: ...\")",
       {C::Nenhum, 0, 0, TUsoDoJob::Nenhum, nullptr, nullptr, true}},
      {{"--help"},
       "",
       "",
       {C::Ajuda, 0, 0, TUsoDoJob::Nenhum, nullptr, Ajuda}},  // both on the help's last line
      {{"--version"}, "", "", {C::Versao, 0, 0, TUsoDoJob::Nenhum, nullptr, Versao}},
  };
}

// The console's commands and options, in the order the help shows them.
const std::vector<TComandoVelbrak>& Tabela() {
  // Built on the first call and kept for the life of the program, so pointers to its rows stay
  // valid while the parser holds them.
  static const std::vector<TComandoVelbrak> t = [] {
    std::vector<TComandoVelbrak> todos = ComandosDoArquivoJob();
    std::vector<TComandoVelbrak> outros = OutrosComandos();
    todos.insert(todos.end(), outros.begin(), outros.end());
    return todos;
  }();
  return t;
}

// The commands that work on the job file, as a sentence: "--mostrar, ... e --remover-base".
std::string ComandosDoJob() {
  std::vector<std::string> nomes;
  // Reading counts as well as editing, so --listar and --restaurar are named too, while --estado
  // and --agendar are not. A new row appears here through its job field alone.
  for (const auto& c : Tabela())
    if (c.acao.job != TUsoDoJob::Nenhum) nomes.push_back(c.chaves[0]);
  std::string t;
  // Three names a, b and c come out as "a, b e c".
  for (size_t i = 0; i < nomes.size(); ++i)
    t += (i == 0 ? "" : i + 1 == nomes.size() ? " e " : ", ") + nomes[i];
  return t;
}

// The start-up without a command: the session opens the job, and runs it if the arguments ask for
// that. With no window to show, an interactive start ends in a hint on erro that names the job and
// the commands for editing it.
int Inicio(const TLinhaVelbrak& linha, TSessaoBackup& sessao, std::ostream& erro, bool telaDisponivel) {
  if (telaDisponivel) sessao.RegistrarTipoArquivo();
  auto r = sessao.Abrir(linha.Argumentos);
  // A failed automatic run returns at once, without going through Fechar.
  if (r == TSessaoBackup::TInicio::AutomaticoFalhou) return kSaidaFalha;
  if (r == TSessaoBackup::TInicio::Interativo)
    erro << "Trabalho: " << sessao.CaminhoJob << "\n"
         << "Sem janela: use " << ComandosDoJob()
         << " para editá-lo, ou \"/auto\" para executá-lo (velbrak --help).\n";
  // Fechar can still fail, and its answer decides the exit code of both the interactive and the
  // automatic start.
  return sessao.Fechar() ? kSaidaOk : kSaidaFalha;
}

}  // namespace

// Reads the line from left to right: plain words go to Argumentos, and each switch takes the
// operands that follow it. Rules that involve several switches wait until the loop has ended, as
// their order on the line is free.
TLinhaVelbrak AnalisarLinhaVelbrak(const std::vector<std::string>& args) {
  TLinhaVelbrak r;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Applies just to words outside an operand list. An operand such as "-x" after a switch is
    // taken below without passing this test.
    if (EhOpcaoCurta(a)) throw TErroUso("opção desconhecida: " + a);
    if (!EhOpcao(a)) {
      r.Argumentos.push_back(a);
      continue;
    }
    const TComandoVelbrak* c = nutil::AcharComando(Tabela(), a);
    // A switch that may stand anywhere should be gone by now, removed by AnalisarLinhaDoPrograma;
    // one still found here is refused like an unknown switch.
    if (!c || c->acao.emQualquerLugar) throw TErroUso("opção desconhecida: " + a);
    const TAcaoVelbrak& acao = c->acao;
    if (acao.comando != TComandoConsole::Nenhum) {
      // The second command is refused, even if it repeats the first. --agendar gets its own
      // message whichever of the two it is.
      if (r.Comando != TComandoConsole::Nenhum)
        throw TErroUso(r.Comando == TComandoConsole::Agendar || acao.comando == TComandoConsole::Agendar
                           ? std::string("--agendar toma só o arquivo de trabalho")
                           : "apenas um comando por vez (" + a + ")");
      r.Comando = acao.comando;
    }
    // Operands end at the next option, at the row's maximum or at the end of the line. Words past
    // the maximum go back to the main loop as plain arguments: after "--remover-base 1 x.vqx", the
    // "x.vqx" is the job file.
    std::vector<std::string> ops;
    while (i + 1 < args.size() && !EhOpcao(args[i + 1]) && ops.size() < acao.maximo) ops.push_back(args[++i]);
    if (ops.size() < acao.minimo)
      throw TErroUso(a + " espera " + std::to_string(acao.minimo) +
                     (acao.minimo == 1 ? " argumento" : " argumentos"));
    // The checker must run before the operands are moved into the line, since the move leaves ops
    // without its contents.
    if (acao.ler) acao.ler(a, ops, r);
    if (acao.comando != TComandoConsole::Nenhum) r.Operandos = std::move(ops);
  }
  if (!r.IdadeMaxima.empty() && r.Comando != TComandoConsole::VerificarUltimo)
    throw TErroUso("--max-idade só vale com --verificar-ultimo");
  ConferirOpcoesRestauro(r);
  if (r.Comando == TComandoConsole::Agendar && r.Argumentos.size() > 1)
    throw TErroUso("--agendar toma só o arquivo de trabalho");
  // Covers more than the name says: every command but --help and --version, read-only ones too.
  // Those two ignore extra words.
  const bool editando = r.Comando != TComandoConsole::Nenhum && r.Comando != TComandoConsole::Ajuda &&
                        r.Comando != TComandoConsole::Versao;
  if (editando && r.Argumentos.size() > 1)
    throw TErroUso("argumento a mais: \"" + r.Argumentos[1] +
                   "\" (os comandos tomam só o arquivo de trabalho)");
  // The words "auto" and "restore" have a meaning just at a start without a command; with one, a
  // second argument was refused above.
  if (r.Comando == TComandoConsole::Nenhum) ConferirArgumentosDoInicio(r.Argumentos);
  return r;
}

// Takes out the switches that are valid anywhere before the line is parsed. Left in place, "-v" in
// "--definir -v A=1" would be read as an operand and refused, and "--verboso" would end the
// operand list early.
TLinhaVelbrak AnalisarLinhaDoPrograma(std::vector<std::string> args) {
  bool verboso = false;
  // The removal and the flag share one pass; verboso stays set once any such switch was seen, so
  // repeating it changes nothing.
  std::erase_if(args, [&](const std::string& a) {
    const TComandoVelbrak* c = nutil::AcharComando(Tabela(), a);
    const bool tirar = c && c->acao.emQualquerLugar;
    verboso = verboso || tirar;
    return tirar;
  });
  TLinhaVelbrak r = AnalisarLinhaVelbrak(args);
  r.Verboso = verboso;
  return r;
}

// Looks at the raw words, so it also answers for a line that the parser refuses. That matters
// because a monitoring call reports an invalid line with code 3 instead of 64.
bool PedeVerificacao(const std::vector<std::string>& args) {
  return std::find(args.begin(), args.end(), "--verificar-ultimo") != args.end();
}

// Without a screen the console is used whatever the line says; --console has an effect only when
// there is one.
bool UsarConsole(const TLinhaVelbrak& linha, bool telaDisponivel) { return linha.Console || !telaDisponivel; }

// The command list comes from the table, so a new row shows up by itself. The start-up rules and
// exit codes around it are written by hand and must be kept in step with
// ConferirArgumentosDoInicio and the codes returned.
std::string TextoAjudaVelbrak() {
  return "Uso: velbrak [TRABALHO.vqx] [/auto [/restore]] [--console]\n"
         "       velbrak TRABALHO.vqx COMANDO\n"
         "\n"
         "Sem comando, carrega o trabalho (padrão: o caminho do programa com \".vqx\"); executa-o\n"
         "sem perguntas quando o nome base do argumento 1 ou 2 termina em \"auto\", com restore\n"
         "quando o do argumento 2 ou 3 termina em \"restore\".\n"
         "\n"
         "Um arquivo que não é um arquivo de trabalho (uma base de dados, uma pasta) nunca é\n"
         "sobrescrito; executar um trabalho que não existe é um erro.\n"
         "\n"
         "Comandos (num arquivo de trabalho que não existe, os que editam criam um trabalho novo,\n"
         "com os valores padrão e sem nenhuma base):\n" +
         nutil::TextoAjudaTabela(Tabela(), nutil::TFormatoAjuda{28, 2, true}) +
         "  --help, --version\n"
         "\n"
         "Códigos de saída: 0 concluído; 1 parou por um erro; 2 executou até o fim, mas com falhas;\n"
         "64 linha de comando inválida (nada foi feito). --verificar-ultimo segue a convenção dos\n"
         "plugins de monitoramento (0 a 3, acima), também para uma linha inválida (3 UNKNOWN).\n" +
         nutil::LinhaAjudaHtml("velbrak", "Salvora.html");
}

// Gives the job as sections: the job's own fields first, then one section per database entry,
// numbered from 0 as the commands expect.
std::string TextoJob(const TJob& job) {
  std::string t = "[" + std::string(kSecaoJob) + "]\n" + TextoSecao(job, kCamposJob);
  for (size_t i = 0; i < job.Bases.size(); ++i) {
    t += "[" + std::string(kPrefixoBase) + std::to_string(i) + "]\n";
    // A copy, so that MostrarSenha acts on it and job stays as it was. TextoSecao masks the
    // password afterwards, so what is printed is "****" or nothing.
    TEntradaBase b = job.Bases[i];
    b.MostrarSenha();
    t += TextoSecao(b, kCamposBase);
  }
  return t;
}

// Runs a parsed line and returns the exit code. Exceptions from loading, running or saving end
// here as one line on erro and kSaidaFalha, so none that derives from std::exception reaches the
// caller.
int ExecutarVelbrak(const TLinhaVelbrak& linha, TSessaoBackup& sessao, std::istream& entrada,
                    std::ostream& saida, std::ostream& erro, bool telaDisponivel) {
  try {
    // Must come before the loop: the option rows also carry Nenhum and are no match for a start
    // without a command.
    if (linha.Comando == TComandoConsole::Nenhum) return Inicio(linha, sessao, erro, telaDisponivel);
    const TContexto contexto{linha, sessao, entrada, saida, erro};
    for (const auto& c : Tabela()) {
      const TAcaoVelbrak& acao = c.acao;
      if (acao.comando != linha.Comando || !acao.executar) continue;
      // Editar doubles as the permission to start a new job when the file doesn't exist.
      if (acao.job != TUsoDoJob::Nenhum) Carregar(linha, sessao, acao.job == TUsoDoJob::Editar);
      const int r = acao.executar(contexto);
      // The single place where the console commands' edits are saved. A runner that returns
      // another code or throws leaves the file untouched, so runners may change the job in memory
      // step by step.
      if (r == kSaidaOk && acao.job == TUsoDoJob::Editar) sessao.SalvarArquivo(sessao.CaminhoJob);
      return r;
    }
    // Reached when no row of the table has a runner for the command.
    return kSaidaUso;
  } catch (const std::exception& e) {
    erro << "velbrak: " << e.what() << "\n";
    return kSaidaFalha;
  }
}

}  // namespace velbrak
