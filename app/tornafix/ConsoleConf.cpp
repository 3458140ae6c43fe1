#include "app/tornafix/ConsoleConf.h"

#include <iostream>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "app/tornafix/ConsoleTornafix.h"
#include "common/Comandos.h"
#include "common/SaidaPrograma.h"
#include "common/platform/plataforma.h"
#include "repair/serverconf/ModeloFirebirdConf.h"
#include "repair/udf/CopiadorUdf.h"

namespace tornafix {
namespace {

// The options as typed, still text. An empty optional means the option was not given, which
// differs from a typed 0 or an empty value.
struct TOpcoesConf {
  std::optional<std::string> memoria, perc, cpus, usuarios, pageSize, base, arquivoConf;
  bool classic = false, dedicado = false, salvar = false;
};

// The ranges a value of the command line must lie in: a machine of up to 16 TiB and 1024
// processors, up to 100000 users; the percentage of the memory is above 0 and at most 100.
struct TFaixa {
  const char* opcao;
  // Both ends are allowed: for --cpus 1024 passes and 1025 is refused.
  int64_t minimo, maximo;
};
// In MB: 16 * 1024 * 1024 = 16777216. UsoComandosConf spells the ranges out as text, so a change
// here must be repeated there.
constexpr TFaixa kFaixaMemoria{"--memoria", 1, 16LL * 1024 * 1024};
constexpr TFaixa kFaixaCpus{"--cpus", 1, 1024};
constexpr TFaixa kFaixaUsuarios{"--usuarios", 0, 100000};

// The command's options: one with a value fills its text, a switch without one its flag.
struct TCampoOpcao {
  // Pointers to members, so that a row names the field it fills. LerOpcoes tests valor first and
  // uses chave without a test when valor is null, so a row must set one of them.
  std::optional<std::string> TOpcoesConf::*valor = nullptr;
  bool TOpcoesConf::*chave = nullptr;
};
const std::vector<nutil::TComando<TCampoOpcao>>& OpcoesCalculo() {
  static const std::vector<nutil::TComando<TCampoOpcao>> t = {
      {{"--memoria"}, "MB", "", {&TOpcoesConf::memoria}},
      {{"--perc"}, "P", "", {&TOpcoesConf::perc}},
      {{"--cpus"}, "N", "", {&TOpcoesConf::cpus}},
      {{"--usuarios"}, "U", "", {&TOpcoesConf::usuarios}},
      {{"--page-size"}, "4096|8192|16384", "", {&TOpcoesConf::pageSize}},
      {{"--base"}, "CONEXAO", "", {&TOpcoesConf::base}},
      {{"--arquivo-conf"}, "PATH", "", {&TOpcoesConf::arquivoConf}},
      {{"--classic"}, "", "", {nullptr, &TOpcoesConf::classic}},
      {{"--dedicado"}, "", "", {nullptr, &TOpcoesConf::dedicado}},
      {{"--salvar"}, "", "", {nullptr, &TOpcoesConf::salvar}},
  };
  return t;
}

// Takes a value from the same argument (--perc=50) or from the next one (--perc 50). A repeated
// option keeps its last value. Numbers and ranges are left to Calcular.
TOpcoesConf LerOpcoes(const std::vector<std::string>& args, const std::string& comando) {
  TOpcoesConf o;
  size_t i = (!args.empty() && args[0] == comando) ? 1 : 0;
  for (; i < args.size(); ++i) {
    std::string a = args[i];
    std::optional<std::string> valor;
    // Splits at the first '=' only, so --base=srv:/a=b gives the value srv:/a=b.
    if (const size_t igual = a.find('='); a.rfind("--", 0) == 0 && igual != std::string::npos) {
      valor = a.substr(igual + 1);
      a.erase(igual);
    }
    const auto* opcao = nutil::AcharComando(OpcoesCalculo(), a);
    if (!opcao) throw nutil::TErroUso("Argumento desconhecido: " + args[i] + "\n" + UsoComandosConf());
    if (opcao->acao.valor) {
      if (!valor) {
        if (i + 1 >= args.size()) throw nutil::TErroUso("Falta o valor de " + a + ".");
        // The next argument is consumed even when it starts with "--"; the increment keeps the
        // loop from reading it again as an option.
        valor = args[++i];
      }
      o.*opcao->acao.valor = *valor;
    } else {
      if (valor) throw nutil::TErroUso(a + " não leva valor.");
      o.*opcao->acao.chave = true;
    }
  }
  return o;
}

// servidor/porta:caminho, servidor:caminho, or a local path.
void SepararConexao(const std::string& texto, std::string& servidor, std::string& porta,
                    std::string& arquivo) {
  // Cleared first because the early return below fills only arquivo; an empty servidor is what
  // marks a local path.
  servidor.clear();
  porta.clear();
  arquivo = texto;
  const size_t dois = texto.find(':');
  // A text starting with '/' or '.' is kept whole, so /srv/a:b.fdb is not split at its colon.
  if (dois == std::string::npos || dois == 0 || texto[0] == '/' || texto[0] == '.') return;
  std::string antes = texto.substr(0, dois);
  arquivo = texto.substr(dois + 1);
  // srv/3051:/db/a.fdb gives servidor srv, porta 3051 and arquivo /db/a.fdb. Without the slash
  // porta stays empty.
  if (const size_t barra = antes.find('/'); barra != std::string::npos) {
    porta = antes.substr(barra + 1);
    antes.erase(barra);
  }
  servidor = antes;
}

// An option not given passes, since its absence is judged later. The number itself is dropped: the
// caller goes on with the text.
void ExigirInteiro(const std::optional<std::string>& valor, const TFaixa& f) {
  int64_t v;
  if (!valor) return;
  if (!LerInteiro64(*valor, v))
    throw nutil::TErroUso(std::string("Valor inválido para ") + f.opcao + ": " + *valor);
  if (v < f.minimo || v > f.maximo)
    throw nutil::TErroUso(std::string("Valor fora da faixa para ") + f.opcao + ": " + *valor + " (de " +
                          std::to_string(f.minimo) + " a " + std::to_string(f.maximo) + ")");
}

// The values of the command line checked before anything is read; the page size's index in the
// model's list (-1 when it was not given).
int ValidarOpcoes(const TOpcoesConf& o, const TModeloFirebirdConf& m) {
  ExigirInteiro(o.memoria, kFaixaMemoria);
  ExigirInteiro(o.cpus, kFaixaCpus);
  ExigirInteiro(o.usuarios, kFaixaUsuarios);
  long double p;
  if (o.perc && !LerDecimal(*o.perc, m.SeparadorDecimal, p))
    throw nutil::TErroUso("Valor inválido para --perc: " + *o.perc + " (separador decimal \"" +
                          std::string(1, m.SeparadorDecimal) + "\")");
  if (o.perc && !(p > 0 && p <= 100))
    throw nutil::TErroUso("Valor fora da faixa para --perc: " + *o.perc + " (maior que 0 e até 100)");
  int indicePagina = -1;
  if (o.pageSize) {
    const auto& itens = TModeloFirebirdConf::ItensTamanhoPagina();
    for (size_t i = 1; i < itens.size(); ++i)
      if (*o.pageSize == itens[i]) indicePagina = static_cast<int>(i);
    if (indicePagina < 0)
      throw nutil::TErroUso("Valor inválido para --page-size: " + *o.pageSize + " (4096, 8192 ou 16384)");
  }
  return indicePagina;
}

// --base: the database's page size (unless --page-size gave one) and the users attached to it
// (unless --usuarios gave them), read with the password asked on the console.
void LerBaseDoCalculo(const std::string& base, TModeloFirebirdConf& m, std::istream& entrada,
                      int& indicePagina, std::optional<int64_t>& usuarios) {
  std::string servidor, porta, arquivo;
  SepararConexao(base, servidor, porta, arquivo);
  m.DefinirServidor(servidor);
  m.DefinirPorta(porta);
  m.DefinirUsuario(plataforma::VariavelDefinida("ISC_USER") ? plataforma::VariavelAmbiente("ISC_USER")
                                                            : "SYSDBA");
  m.DefinirSenha(SenhaConsole(entrada, "Senha: "));
  m.DefinirArquivo(arquivo);
  m.LerBase();
  if (!m.InfoConexao().empty())
    throw std::runtime_error("Não foi possível ler a base " + base + ": " + m.InfoConexao());
  if (indicePagina < 0) {
    indicePagina = m.IndiceTamanhoPagina();
    if (indicePagina < 1)
      throw nutil::TErroUso("A base " + base +
                            " tem um tamanho de página que o cálculo não usa; informe --page-size.");
  }
  if (!usuarios) usuarios = m.OutrosConectados();
}

// The model's lines for these users and page size; a usage error says what keeps them from
// being calculated.
void CalcularLinhas(TModeloFirebirdConf& m, int indicePagina, const std::optional<int64_t>& usuarios) {
  if (indicePagina < 1)
    throw nutil::TErroUso("Falta o tamanho de página: informe --page-size S ou --base CONEXAO.");
  if (!usuarios)
    throw nutil::TErroUso("Falta a quantidade de usuários: informe --usuarios U ou --base CONEXAO.");
  if (m.Memoria().empty()) throw nutil::TErroUso("Falta a memória total: informe --memoria MB.");

  m.DefinirQuantUsuario(std::to_string(*usuarios));
  m.EscolherTamanhoPagina(indicePagina);
  m.LerConfiguracaoAtual();
  m.MarcarCPUs();
  m.Calcular();
  if (!m.LinhasConf().empty()) return;
  if (m.CPUs().empty()) throw nutil::TErroUso("Nenhum processador: --cpus deve ser 1 ou mais.");
  if (m.Classic() && *usuarios == 0)
    throw nutil::TErroUso(
        "Firebird Classic divide a memória pelos usuários: informe --usuarios maior que 0.");
  throw nutil::TErroUso("Os valores informados não permitem o cálculo (memória " + m.Memoria() + " MB, " +
                        m.Perc() + " %, " + std::to_string(*usuarios) + " usuários).");
}

// --salvar: the calculated values written into the firebird.conf of --arquivo-conf.
void SalvarConf(TModeloFirebirdConf& m, nutil::TInteracao& io) {
  if (m.ArqFbConf().empty())
    throw nutil::TErroUso("Falta o arquivo firebird.conf: informe --arquivo-conf PATH.");
  if (!plataforma::ArquivoExiste(m.ArqFbConf()))
    throw nutil::TErroUso("Arquivo " + m.ArqFbConf() + " não existe.");
  m.Salvar();
  io.Mensagem("Configurações salvas em " + m.ArqFbConf() +
              ". Depois de salvar é necessário reiniciar o Banco.");
}

int Calcular(const std::vector<std::string>& args, nutil::TInteracao& io, std::ostream& saida,
             std::istream& entrada) {
  for (const auto& a : args)
    if (a == "--help" || a == "-h") {
      saida << UsoComandosConf() << '\n';
      return 0;
    }
  const TOpcoesConf o = LerOpcoes(args, "--calcular-conf");
  TModeloFirebirdConf m;
  int indicePagina = ValidarOpcoes(o, m);

  // The machine as the window reads it, then every value given on the command line.
  m.DefinirDedicado(o.dedicado);
  m.LerMaquina();
  if (o.memoria) m.DefinirMemoria(*o.memoria);
  if (o.perc) m.DefinirPerc(*o.perc);
  if (o.cpus) m.DefinirQuantCPU(*o.cpus);
  if (o.classic) m.DefinirClassic(true);
  if (o.arquivoConf) m.DefinirArqFbConf(*o.arquivoConf);

  std::optional<int64_t> usuarios;
  if (o.usuarios) {
    int64_t u = 0;
    LerInteiro64(*o.usuarios, u);
    usuarios = u;
  }
  if (o.base) LerBaseDoCalculo(*o.base, m, entrada, indicePagina, usuarios);
  CalcularLinhas(m, indicePagina, usuarios);
  for (const auto& l : m.LinhasConf()) saida << l << '\n';
  saida.flush();
  if (o.salvar) SalvarConf(m, io);
  return 0;
}

}  // namespace

std::string UsoComandosConf() {
  return "Uso: tornafix --calcular-conf [--memoria MB] [--perc P] [--cpus N] [--usuarios U]\n"
         "                [--page-size 4096|8192|16384] [--classic] [--dedicado]\n"
         "                [--base CONEXAO] [--arquivo-conf PATH] [--salvar]\n"
         "     tornafix --copiar-udfs\n"
         "Faixas: --memoria de 1 a 16777216 MB, --perc maior que 0 e até 100, --cpus de 1 a 1024,\n"
         "--usuarios de 0 a 100000; um valor fora delas, ou que falta, sai com o código 64.";
}

int ComandoCalcularConf(const std::vector<std::string>& args, nutil::TInteracao& interacao) {
  return ComandoCalcularConf(args, interacao, std::cout, std::cin);
}

// TErroUso is caught ahead of the general handlers because it alone gives kSaidaUso; the others
// fall through to 1.
int ComandoCalcularConf(const std::vector<std::string>& args, nutil::TInteracao& interacao,
                        std::ostream& saida, std::istream& entrada) {
  try {
    return Calcular(args, interacao, saida, entrada);
  } catch (const nutil::TErroUso& e) {
    interacao.Erro(e.what());
    return nutil::kSaidaUso;
  } catch (const std::system_error& e) {
    interacao.Erro(e.what());
  } catch (const std::exception& e) {
    interacao.Erro(e.what());
  }
  return 1;
}

int ComandoCopiarUdfs(const std::vector<std::string>& args, nutil::TConfig& config,
                      nutil::TInteracao& interacao) {
  const size_t inicio = (!args.empty() && args[0] == "--copiar-udfs") ? 1 : 0;
  if (args.size() > inicio) {
    interacao.Erro("Argumento desconhecido: " + args[inicio] + "\n" + UsoComandosConf());
    return nutil::kSaidaUso;  // a bad command line, as the usage page says
  }
  try {
    // Building the copier settles DiretorioDestino, so the folder can be tested before anything is
    // copied.
    TCopiadorUdf u(config, interacao);
    if (u.DiretorioDestino.empty()) {
      interacao.Erro("Firebird não encontrado: não há pasta de UDF para onde copiar.");
      return 1;
    }
    // Whatever nonzero result Executar gives is reduced to 1, the code the header promises.
    return u.Executar() == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    interacao.Erro(e.what());
    return 1;
  }
}

}  // namespace tornafix
