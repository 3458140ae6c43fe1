#include "app/velbrak/ConsoleVelbrak.h"

#include <iostream>
#include <istream>
#include <limits>
#include <ostream>

#include "backup/historico/ComandosHistorico.h"
#include "backup/historico/Verificacao.h"
#include "backup/job/ArquivoJob.h"
#include "backup/job/Cripto.h"
#include "build_settings.h"
#include "common/PaginasAjuda.h"
#include "common/Texto.h"
#include "common/platform/plataforma.h"

namespace velbrak {

namespace {

bool EhOpcao(const std::string& a) { return a.size() >= 2 && a[0] == '-' && a[1] == '-'; }

// "-x": an option mistyped or of another program; only "-auto" and "-restore" are start-up words.
bool EhOpcaoCurta(const std::string& a) {
  return a.size() >= 2 && a[0] == '-' && a[1] != '-' && !nutil::IguaisSemCaixa(a, "-auto") &&
         !nutil::IguaisSemCaixa(a, "-restore");
}

// The start-up reads the word after the job file for "auto" or "restore", the next for "restore";
// anything else there would be silently ignored, so it is refused.
void ConferirArgumentosDoInicio(const std::vector<std::string>& a) {
  if (a.size() > 3)
    throw TErroUso("argumento a mais: \"" + a[3] + "\" (use: TRABALHO.vqx [/auto [/restore]])");
  if (a.size() > 1 && !nutil::TerminaComSemCaixa(NomeBaseArgumento(a[1]), "auto") &&
      !nutil::TerminaComSemCaixa(NomeBaseArgumento(a[1]), "restore"))
    throw TErroUso("argumento desconhecido: \"" + a[1] +
                   "\" (depois do arquivo de trabalho: /auto ou /restore)");
  if (a.size() > 2 && !nutil::TerminaComSemCaixa(NomeBaseArgumento(a[2]), "restore"))
    throw TErroUso("argumento desconhecido: \"" + a[2] + "\" (depois de /auto: só /restore)");
}

bool TemControle(const std::string& s, bool quebrasPermitidas) {
  for (unsigned char c : s) {
    if (quebrasPermitidas && (c == '\r' || c == '\n')) continue;
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// An entry number as the console takes it: decimal digits only, counted from 0.
size_t NumeroDaBase(const std::string& opcao, const std::string& texto) {
  auto n = LerInteiro(texto);
  if (!n || *n < 0 || texto.find_first_not_of("0123456789") != std::string::npos)
    throw TErroUso(opcao + " espera o número da base (a partir de 0), recebeu \"" + texto + "\"");
  return static_cast<size_t>(*n);
}

// The entry fields by the names the console gives them elsewhere (--adicionar-base SERVIDOR
// PORTA BASE USUARIO) or by their own names, letter case ignored.
const char* CampoDaBase(const std::string& nome) {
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
  const size_t igual = op.find('=');
  const std::string nome = op.substr(0, igual);
  const char* campo = CampoDaBase(nome);
  if (!campo)
    throw TErroUso("--editar-base: campo desconhecido \"" + nome +
                   "\" (servidor, porta, base, usuario, senha; ou EditServidor, EditPorta, EditBase, "
                   "EditUser, EditSenha)");
  const bool senha = std::string_view(campo) == "EditSenha";
  if (senha && igual != std::string::npos)
    throw TErroUso("--editar-base: a senha não vai na linha de comando; escreva só \"" + nome +
                   "\" e ela é lida da entrada padrão");
  if (!senha && igual == std::string::npos)
    throw TErroUso("--editar-base: falta o valor de " + nome + " (use " + nome + "=VALOR)");
  if (TemControle(op, false))
    throw TErroUso("--editar-base: o valor de " + nome + " contém caracteres de controle");
}

// A --definir operand: the key must be a non-password key of "nfrmBackup" and the value fit it.
void ConferirAtribuicao(const std::string& op) {
  size_t igual = op.find('=');
  if (igual == std::string::npos || igual == 0)
    throw TErroUso("--definir espera CHAVE=VALOR, recebeu \"" + op + "\"");
  std::string chave = op.substr(0, igual), valor = op.substr(igual + 1);
  const auto* c = CampoJob(chave);
  if (!c) throw TErroUso("chave desconhecida da seção " + std::string(kSecaoJob) + ": " + chave);
  if (c->Tipo == TTipoCampo::Senha)
    throw TErroUso(std::string(c->Nome) + " é uma senha: use --definir-senha " + c->Nome +
                   " (a senha é lida da entrada padrão)");
  if (c->Tipo == TTipoCampo::Flag || c->Tipo == TTipoCampo::Inteiro) {
    auto n = LerInteiro(valor);
    if (!n)
      throw TErroUso("valor inválido para " + std::string(c->Nome) + ": \"" + valor +
                     "\" (esperado um número inteiro)");
    // The range of each integer field, and what its values mean; a check box is 0 or 1.
    struct Faixa {
      const char* campo;
      int32_t minimo, maximo;
      const char* sentido;
    };
    static const Faixa faixas[] = {
        {"PageControl1", 0, 1, "0 é a página FTP, 1 a página Email"},
        {"EditManterBackups", 0, 100000, "o número de backups a manter; 0 mantém todos"},
    };
    Faixa f = c->Tipo == TTipoCampo::Flag
                  ? Faixa{c->Nome, 0, 1, "0 desmarcado, 1 marcado"}
                  : Faixa{c->Nome, 0, std::numeric_limits<int32_t>::max(), "um número não negativo"};
    for (const auto& k : faixas)
      if (std::string_view(k.campo) == c->Nome) f = k;
    if (*n < f.minimo || *n > f.maximo)
      throw TErroUso("valor inválido para " + std::string(c->Nome) + ": " + valor + " (de " +
                     std::to_string(f.minimo) + " a " + std::to_string(f.maximo) + "; " + f.sentido + ")");
  }
  if (TemControle(valor, true)) throw TErroUso("o valor de " + chave + " contém caracteres de controle");
}

}  // namespace

std::string ValorDaLinhaDeComando(const std::string& texto) {
  std::string r;
  for (size_t i = 0; i < texto.size(); ++i) {
    if (texto.compare(i, 3, "\\\\n") == 0) {
      r += "\\n";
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

std::string LinhaValor(const std::string& chave, const std::string& valor) {
  std::vector<std::string> linhas = DividirLinhas(valor);
  std::string r = chave + "=" + (linhas.empty() ? "" : linhas[0]) + "\n";
  for (size_t i = 1; i < linhas.size(); ++i) r += "\t" + linhas[i] + "\n";
  return r;
}

template <class R, size_t N>
std::string TextoSecao(const R& r, const std::array<TCampo<R>, N>& tabela) {
  std::string t;
  for (const auto& c : tabela) {
    std::string v = ValorCampo(r, c);
    if (c.Tipo == TTipoCampo::Senha) v = v.empty() ? "" : "****";
    t += LinhaValor(c.Nome, v);
  }
  return t;
}

bool DigitadaNoTerminal(const std::istream& entrada) {
  return &entrada == &std::cin && plataforma::EntradaEhTerminal();
}

// One line of the input, without its line end. False at the end of input. A person at the
// terminal types it without echo.
bool LerSenha(std::istream& entrada, std::string& senha, const char* pergunta = "Senha: ") {
  if (DigitadaNoTerminal(entrada)) {
    auto lida = plataforma::LerSenhaTerminal(pergunta);
    if (!lida) return false;
    senha = *lida;
  } else if (!std::getline(entrada, senha)) {
    return false;
  }
  while (!senha.empty() && (senha.back() == '\r' || senha.back() == '\n')) senha.pop_back();
  return true;
}

// The archive password typed on a terminal is asked a second time: a typing error there would
// leave archives nobody can open. False (and the reason told) when the two differ.
bool SenhaConfirmada(std::istream& entrada, const std::string& senha, std::ostream& erro) {
  if (!DigitadaNoTerminal(entrada)) return true;
  std::string outra;
  if (LerSenha(entrada, outra, "Confirme a senha: ") && outra == senha) return true;
  erro << "velbrak: as senhas digitadas não conferem; nada foi gravado\n";
  return false;
}

// The job file as the start-up names it, loaded. An editing command on a missing (or blank)
// file starts a new job: the defaults without any database entry, so that the entries added
// are the job's only ones. A path holding anything but a job file is refused (it is never
// overwritten); so is a missing file when the command only reads the job.
void Carregar(const TLinhaVelbrak& linha, TSessaoBackup& sessao, bool novoPermitido) {
  sessao.FNomeArquivo = NomeArquivoJob(linha.Argumentos, sessao.FCaminhoPrograma);
  sessao.Caption = std::string(TSessaoBackup::kCaption) + " [" + sessao.FNomeArquivo + "]";
  if (!novoPermitido) ExigirArquivoJob(sessao.FNomeArquivo);
  if (ConferirArquivoJob(sessao.FNomeArquivo) != TEstadoArquivoJob::Job) {
    sessao.Job = TJob();
    sessao.FChanged = false;
    return;
  }
  sessao.FChanged = sessao.CarregarArquivo(sessao.FNomeArquivo);
}

// A password read for a field: refused, with nothing written, when the job file cannot keep it.
bool SenhaAceita(const std::string& senha, const std::string& campo, std::ostream& erro) {
  if (CabeEmWin1252(senha)) return true;
  erro << "velbrak: " << TextoSenhaForaDoWin1252(campo) << "\n";
  return false;
}

int SemABase(size_t n, const TSessaoBackup& sessao, std::ostream& erro) {
  erro << "velbrak: não há base " << n << " (o trabalho tem " << sessao.Job.Bases.size()
       << ", numeradas a partir de 0); nada foi gravado\n";
  return kSaidaUso;
}

int Inicio(const TLinhaVelbrak& linha, TSessaoBackup& sessao, std::ostream& erro, bool telaDisponivel) {
  if (telaDisponivel) sessao.RegistrarTipoArquivo();
  auto r = sessao.Abrir(linha.Argumentos);
  if (r == TSessaoBackup::TInicio::AutomaticoFalhou) return kSaidaFalha;
  if (r == TSessaoBackup::TInicio::Interativo)
    erro << "Trabalho: " << sessao.FNomeArquivo << "\n"
         << "Sem janela: use --mostrar, --definir, --definir-senha, --adicionar-base, --editar-base,"
            " --mover-base e --remover-base para editá-lo, ou \"/auto\" para executá-lo (velbrak --help).\n";
  return sessao.Fechar() ? kSaidaOk : kSaidaFalha;
}

}  // namespace

TLinhaVelbrak AnalisarLinhaVelbrak(const std::vector<std::string>& args) {
  TLinhaVelbrak r;
  auto comando = [&](TComandoConsole c, const std::string& nome) {
    if (r.Comando != TComandoConsole::Nenhum) throw TErroUso("apenas um comando por vez (" + nome + ")");
    r.Comando = c;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (EhOpcaoCurta(a)) throw TErroUso("opção desconhecida: " + a);
    if (!EhOpcao(a)) {
      r.Argumentos.push_back(a);
      continue;
    }
    // The operands of an option are the arguments after it, up to the next option.
    auto operandos = [&](size_t minimo, size_t maximo) {
      std::vector<std::string> ops;
      while (i + 1 < args.size() && !EhOpcao(args[i + 1]) && ops.size() < maximo) ops.push_back(args[++i]);
      if (ops.size() < minimo)
        throw TErroUso(a + " espera " + std::to_string(minimo) +
                       (minimo == 1 ? " argumento" : " argumentos"));
      return ops;
    };
    if (a == "--console") {
      r.Console = true;
    } else if (a == "--help") {
      comando(TComandoConsole::Ajuda, a);
    } else if (a == "--version") {
      comando(TComandoConsole::Versao, a);
    } else if (a == "--mostrar") {
      comando(TComandoConsole::Mostrar, a);
    } else if (a == "--estado") {
      comando(TComandoConsole::Estado, a);
    } else if (a == "--verificar-ultimo") {
      comando(TComandoConsole::VerificarUltimo, a);
    } else if (a == "--max-idade") {
      r.IdadeMaxima = operandos(1, 1)[0];
      if (!historico::LerIdade(r.IdadeMaxima))
        throw TErroUso("--max-idade: idade inválida \"" + r.IdadeMaxima +
                       "\" (use 26h, 90m, 2d ou segundos)");
    } else if (a == "--definir") {
      comando(TComandoConsole::Definir, a);
      r.Operandos = operandos(1, SIZE_MAX);
      for (const auto& op : r.Operandos) ConferirAtribuicao(op);
    } else if (a == "--definir-senha") {
      comando(TComandoConsole::DefinirSenha, a);
      r.Operandos = operandos(1, 1);
      const auto* c = CampoJob(r.Operandos[0]);
      if (!c || c->Tipo != TTipoCampo::Senha)
        throw TErroUso(
            "--definir-senha: " + r.Operandos[0] +
            " não é uma senha da seção nfrmBackup (EditSenhaZip, EditSenhaServidor, EditEmailSenha)");
    } else if (a == "--adicionar-base") {
      comando(TComandoConsole::AdicionarBase, a);
      r.Operandos = operandos(4, 4);
      for (const auto& op : r.Operandos)
        if (TemControle(op, false))
          throw TErroUso("--adicionar-base: um valor contém caracteres de controle");
    } else if (a == "--remover-base") {
      comando(TComandoConsole::RemoverBase, a);
      r.Operandos = operandos(1, 1);
      NumeroDaBase(a, r.Operandos[0]);
    } else if (a == "--editar-base") {
      comando(TComandoConsole::EditarBase, a);
      r.Operandos = operandos(1, SIZE_MAX);
      NumeroDaBase(a, r.Operandos[0]);
      if (r.Operandos.size() < 2)
        throw TErroUso("--editar-base espera o número da base e ao menos um CAMPO=VALOR (ou senha)");
      for (size_t k = 1; k < r.Operandos.size(); ++k) ConferirEdicaoDaBase(r.Operandos[k]);
    } else if (a == "--mover-base") {
      comando(TComandoConsole::MoverBase, a);
      r.Operandos = operandos(2, 2);
      for (const auto& op : r.Operandos) NumeroDaBase(a, op);
    } else {
      throw TErroUso("opção desconhecida: " + a);
    }
  }
  if (!r.IdadeMaxima.empty() && r.Comando != TComandoConsole::VerificarUltimo)
    throw TErroUso("--max-idade só vale com --verificar-ultimo");
  bool editando = r.Comando != TComandoConsole::Nenhum && r.Comando != TComandoConsole::Ajuda &&
                  r.Comando != TComandoConsole::Versao;
  if (editando && r.Argumentos.size() > 1)
    throw TErroUso("argumento a mais: \"" + r.Argumentos[1] +
                   "\" (os comandos tomam só o arquivo de trabalho)");
  if (r.Comando == TComandoConsole::Nenhum) ConferirArgumentosDoInicio(r.Argumentos);
  return r;
}

bool UsarConsole(const TLinhaVelbrak& linha, bool telaDisponivel) { return linha.Console || !telaDisponivel; }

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
         "com os valores padrão e sem nenhuma base):\n"
         "  --mostrar                 mostra o trabalho como o programa o lê (senhas como ****)\n"
         "  --definir CHAVE=VALOR...  define chaves da seção nfrmBackup e grava; \"\\n\" no valor (ou uma\n"
         "                            quebra de linha real) separa as linhas: "
         "MemoBackup='/srv/a/\\n/srv/b/'\n"
         "                            (\"\\\\n\" para uma barra invertida seguida de n); as caixas\n"
         "                            CheckBox... valem 0 ou 1, PageControl1 0 (FTP) ou 1 (Email),\n"
         "                            EditManterBackups de 0 (mantém todos) a 100000\n"
         "  --definir-senha CHAVE     lê a senha da entrada padrão e grava (EditSenhaZip,\n"
         "                            EditSenhaServidor, EditEmailSenha); digitada no terminal, a\n"
         "                            senha do arquivo compactado (EditSenhaZip) é pedida duas vezes\n"
         "  --adicionar-base SERVIDOR PORTA BASE USUARIO\n"
         "                            acrescenta uma base; a senha é lida da entrada padrão\n"
         "  --editar-base N CAMPO=VALOR... [senha]\n"
         "                            muda campos da base N (a partir de 0): servidor, porta, base,\n"
         "                            usuario (ou EditServidor, EditPorta, EditBase, EditUser);\n"
         "                            \"senha\" lê a nova senha da entrada padrão:\n"
         "                            --editar-base 0 porta=3051 usuario=BACKUP senha\n"
         "  --mover-base N M          põe a base N na posição M (a base 0 recebe os avisos)\n"
         "  --remover-base N          remove a base N (a partir de 0)\n"
         "  --estado                  mostra as últimas execuções do trabalho (do histórico em\n"
         "                            $XDG_STATE_HOME/velbrak/, padrão ~/.local/state/velbrak/)\n"
         "  --verificar-ultimo [--max-idade IDADE]\n"
         "                            verificação para monitoramento (Nagios, Icinga, Zabbix, cron):\n"
         "                            uma linha e o código 0 OK (a última execução teve sucesso dentro\n"
         "                            da idade), 1 WARNING (terminou com falhas), 2 CRITICAL (parou por\n"
         "                            um erro, ou nenhuma execução dentro da idade), 3 UNKNOWN (sem\n"
         "                            histórico); IDADE: 26h (padrão), 90m, 2d ou segundos\n"
         "  --agendar                 cria, recria ou edita a tarefa diária (timer do systemd do usuário)\n"
         "  --console                 usa o console mesmo havendo tela\n"
         "  -v, --verboso             mostra cada arquivo compactado (\"Arquivo: ...\")\n"
         "  --help, --version\n"
         "\n"
         "Códigos de saída: 0 concluído; 1 parou por um erro; 2 executou até o fim, mas com falhas;\n"
         "64 linha de comando inválida (nada foi feito). --verificar-ultimo segue a convenção dos\n"
         "plugins de monitoramento (0 a 3, acima), e 64 para uma linha inválida.\n" +
         nutil::LinhaAjudaHtml("velbrak", "Salvora.html");
}

std::string TextoJob(const TJob& job) {
  std::string t = "[" + std::string(kSecaoJob) + "]\n" + TextoSecao(job, kCamposJob);
  for (size_t i = 0; i < job.Bases.size(); ++i) {
    t += "[" + std::string(kPrefixoBase) + std::to_string(i) + "]\n";
    TEntradaBase b = job.Bases[i];
    b.MostrarSenha();
    t += TextoSecao(b, kCamposBase);
  }
  return t;
}

int ExecutarVelbrak(const TLinhaVelbrak& linha, TSessaoBackup& sessao, std::istream& entrada,
                    std::ostream& saida, std::ostream& erro, bool telaDisponivel) {
  try {
    switch (linha.Comando) {
      case TComandoConsole::Ajuda:
        saida << TextoAjudaVelbrak();
        return kSaidaOk;
      case TComandoConsole::Versao:
        saida << "velbrak " << CORVANE_VERSION << "\n";
        return kSaidaOk;
      case TComandoConsole::Nenhum:
        return Inicio(linha, sessao, erro, telaDisponivel);
      case TComandoConsole::Estado:
        return historico::ComandoEstado(NomeArquivoJob(linha.Argumentos, sessao.FCaminhoPrograma), saida,
                                        erro);
      case TComandoConsole::VerificarUltimo:
        return historico::ComandoVerificarUltimo(
            NomeArquivoJob(linha.Argumentos, sessao.FCaminhoPrograma),
            *historico::LerIdade(linha.IdadeMaxima.empty() ? historico::kIdadePadrao : linha.IdadeMaxima),
            saida);
      case TComandoConsole::Mostrar:
        Carregar(linha, sessao, false);
        saida << TextoJob(sessao.Job);
        return kSaidaOk;
      case TComandoConsole::Definir:
        Carregar(linha, sessao, true);
        for (const auto& op : linha.Operandos) {
          size_t igual = op.find('=');
          std::string valor = ValorDaLinhaDeComando(op.substr(igual + 1));
          sessao.DefinirCampo(op.substr(0, igual), valor);
        }
        break;
      case TComandoConsole::DefinirSenha: {
        Carregar(linha, sessao, true);
        std::string senha;
        if (!LerSenha(entrada, senha)) {
          erro << "velbrak: nenhuma senha na entrada padrão; nada foi gravado\n";
          return kSaidaUso;
        }
        const std::string campo = CampoJob(linha.Operandos[0])->Nome;
        if (campo == "EditSenhaZip" && !SenhaConfirmada(entrada, senha, erro)) return kSaidaUso;
        if (!SenhaAceita(senha, campo, erro)) return kSaidaFalha;
        sessao.DefinirCampo(campo, senha);
        break;
      }
      case TComandoConsole::AdicionarBase: {
        Carregar(linha, sessao, true);
        std::string senha;
        if (!LerSenha(entrada, senha)) {
          erro << "velbrak: nenhuma senha na entrada padrão; nada foi gravado\n";
          return kSaidaUso;
        }
        if (!SenhaAceita(senha, "EditSenha", erro)) return kSaidaFalha;
        size_t i = sessao.Job.Bases.size();
        sessao.AdicionarBase();
        const char* campos[] = {"EditServidor", "EditPorta", "EditBase", "EditUser"};
        for (size_t k = 0; k < 4; ++k) sessao.DefinirCampoBase(i, campos[k], linha.Operandos[k]);
        sessao.DefinirCampoBase(i, "EditSenha", senha);
        break;
      }
      case TComandoConsole::RemoverBase: {
        Carregar(linha, sessao, true);
        size_t n = static_cast<size_t>(*LerInteiro(linha.Operandos[0]));
        if (!sessao.RemoverBase(n)) return SemABase(n, sessao, erro);
        break;
      }
      case TComandoConsole::EditarBase: {
        Carregar(linha, sessao, true);
        const size_t n = static_cast<size_t>(*LerInteiro(linha.Operandos[0]));
        if (n >= sessao.Job.Bases.size()) return SemABase(n, sessao, erro);
        for (size_t k = 1; k < linha.Operandos.size(); ++k) {
          const std::string& op = linha.Operandos[k];
          const size_t igual = op.find('=');
          const std::string campo = CampoDaBase(op.substr(0, igual));
          std::string valor;
          if (igual != std::string::npos) {
            valor = op.substr(igual + 1);
          } else {
            if (!LerSenha(entrada, valor)) {
              erro << "velbrak: nenhuma senha na entrada padrão; nada foi gravado\n";
              return kSaidaUso;
            }
            if (!SenhaAceita(valor, campo, erro)) return kSaidaFalha;
          }
          sessao.DefinirCampoBase(n, campo, valor);
        }
        break;
      }
      case TComandoConsole::MoverBase: {
        Carregar(linha, sessao, true);
        const size_t de = static_cast<size_t>(*LerInteiro(linha.Operandos[0]));
        const size_t para = static_cast<size_t>(*LerInteiro(linha.Operandos[1]));
        if (de >= sessao.Job.Bases.size()) return SemABase(de, sessao, erro);
        if (para >= sessao.Job.Bases.size()) return SemABase(para, sessao, erro);
        sessao.MoverBase(de, para);
        break;
      }
    }
    sessao.SalvarArquivo(sessao.FNomeArquivo);
    return kSaidaOk;
  } catch (const std::exception& e) {
    erro << "velbrak: " << e.what() << "\n";
    return kSaidaFalha;
  }
}

}  // namespace velbrak
