// The restore of a backup that arrives on a pipe.
#include "backup/run/RestauroFluxo.h"

#include <cerrno>
#include <exception>
#include <variant>

#include "backup/run/ComandosGbak.h"
#include "backup/run/Execucao.h"
#include "backup/run/ProcessoGbak.h"
#include "backup/run/Restauro.h"
#include "backup/run/TesteRestauro.h"
#include "common/Caminhos.h"
#include "common/Processo.h"
#include "common/Texto.h"
#include "common/firebird/FbCliente.h"
#include "common/firebird/ProgressoGbak.h"

namespace velbrak {

namespace {

// The line gbak -v writes into a restore's log once the database is complete.
constexpr const char* kFimRestauroGbak = "finishing, closing, and going home";
// The descriptor gbak reads its password from.
constexpr int kDescritorSenha = 3;
// Free room under which a failed restore is taken for a full disk.
constexpr int64_t kQuaseCheio = 1 << 20;

bool LogRestauroCompleto(const std::string& texto) {
  return texto.find(kFimRestauroGbak) != std::string::npos;
}

std::string Erro(int codigo) { return nutil::TextoErroSistema(codigo); }

}  // namespace

std::string TRestauroFluxo::NomeBaseTemporaria(const std::string& base) {
  const std::string pasta = nutil::ExtrairPasta(base);
  const std::string nome = nutil::ExtrairNome(base);
  const std::string ext = nutil::ExtrairExtensao(nome);
  // A name that is hidden already gets no second dot: Firebird takes a name beginning with ".."
  // for the folder above and writes the database there.
  return pasta + (nome.starts_with(".") ? "" : ".") + nome.substr(0, nome.size() - ext.size()) + "-" +
         std::to_string(plataforma::IdProcesso()) + ".parcial" + (ext.empty() ? std::string(".fdb") : ext);
}

TRestauroFluxo::TRestauroFluxo(nutil::TConfig& config, TDestinoRestauro destino, nutil::TInteracao* interacao)
    : config_(config), destino_(std::move(destino)), interacao_(interacao) {}

TRestauroFluxo::~TRestauroFluxo() {
  if (gbak_.Ativo()) {
    gbak_.Entrada().Fechar();
    gbak_.Encerrar(nutil::kResultadoParado);
    gbak_.Aguardar();
  }
  if (iniciado_ && !concluido_) plataforma::ApagarArquivo(temporaria_);
}

void TRestauroFluxo::Preparar() {
  if (iniciado_) throw TErroRestauro("A restauração já foi iniciada.");
  const std::string& base = destino_.base.Banco;
  if (base.empty() || base.back() == plataforma::Delimitador)
    throw TErroRestauro("Nenhum arquivo de base foi indicado para a restauração.");
  if (plataforma::CaminhoExiste(base) || plataforma::EhLigacao(base))
    throw TErroRestauro("A base " + base +
                        " já existe; a restauração nunca grava sobre um arquivo existente.");
  const std::string pasta = nutil::ExtrairPasta(base);
  if (!pasta.empty() && !plataforma::PastaExiste(pasta))
    throw TErroRestauro("A pasta da base não existe: " + pasta + ".");
  temporaria_ = NomeBaseTemporaria(base);
  // A name with this process's id that exists is left from an earlier process that had the
  // same id and was killed outright.
  plataforma::ApagarArquivo(temporaria_);
  log_ = destino_.log.empty() ? base + ".log" : destino_.log;
}

void TRestauroFluxo::IniciarGbak(plataforma::TOpcoesProcesso op) {
  TEntradaBase alvo = destino_.base;
  alvo.Banco = temporaria_;
  const TChamadaGbak c = MontarGbak(TOperacaoGbak::Restore, alvo, "stdin", log_, {},
                                    plataforma::CaminhoDescritor(kDescritorSenha));
  op.textosPorDescritor = {{kDescritorSenha, c.senha}};
  op.encerrarComCalma = true;  // the engine in gbak ends by itself on SIGTERM; killed only after a grace
  const std::string programa = ProgramaGbak(config_);
  const bool ok = gbak_.Iniciar(programa, c.argumentos, op);
  const int erro = plataforma::UltimoErro();
  std::fill(op.textosPorDescritor[0].texto.begin(), op.textosPorDescritor[0].texto.end(), '\0');
  if (!ok) throw TErroRestauro("gbak não Encontrado (" + programa + "): " + Erro(erro) + ".", false, -2);
  iniciado_ = true;
}

void TRestauroFluxo::Iniciar(plataforma::TProcesso& origem) {
  Preparar();
  plataforma::TOpcoesProcesso op;
  op.entradaDe = &origem;
  IniciarGbak(std::move(op));
}

plataforma::TEscritaCano& TRestauroFluxo::IniciarComEscrita() {
  Preparar();
  plataforma::TOpcoesProcesso op;
  op.entradaPorCano = true;
  IniciarGbak(std::move(op));
  return gbak_.Entrada();
}

void TRestauroFluxo::Encerrar() {
  encerrado_ = true;
  gbak_.Encerrar(nutil::kResultadoParado);
}

std::string TRestauroFluxo::MotivoDaFalha(int32_t codigo, const std::string& textoLog) const {
  const std::string pasta = nutil::ExtrairPasta(destino_.base.Banco);
  const int64_t livre = plataforma::EspacoLivre(pasta.empty() ? "." : pasta);
  if (textoLog.find("No space left on device") != std::string::npos || (livre >= 0 && livre < kQuaseCheio))
    return "o disco ficou cheio em " + pasta + " durante a restauração.";
  // gbak writes most errors into its log; a backup that ends too soon is said on its output,
  // after a question for the next volume that nobody answers.
  std::string motivo = ErrosDoLogGbak(textoLog);
  if (motivo.empty()) motivo = ErrosDoLogGbak(saida_);
  if (motivo.empty()) motivo = saida_;
  if (!motivo.empty()) return motivo;
  if (codigo > 128 && codigo < 128 + 65)
    return "gbak terminou pelo sinal " + std::to_string(codigo - 128) + ".";
  if (codigo == 0) return "o log do gbak (" + log_ + ") não termina com a linha final da restauração.";
  return "gbak terminou sem informar o motivo (veja " + log_ + ").";
}

int32_t TRestauroFluxo::LerGbak(const std::function<bool()>& parar, std::string& textoLog,
                                std::string& erroLog, bool& cancelado) {
  // gbak's output becomes its log as it comes, and the progress line; gbak runs without -y,
  // which it would write in blocks.
  const std::string nome =
      destino_.nomeNaLinha.empty() ? nutil::ExtrairNome(destino_.base.Banco) : destino_.nomeNaLinha;
  TSaidaGbak saida(interacao_, nutil::TProgressoGbak(nome, destino_.rotulo), saida_);
  if (!saida.AbrirLog(log_)) erroLog = saida.ErroLog();
  saida.MostrarLinha();
  nutil::TCortadorLinhas cortador;
  // What is judged of the log is at its end (the closing line, the errors): its first lines and
  // its last are kept, never the whole of a gbak that prints without end.
  nutil::TLinhasGuardadas guardado(nutil::kInicioMensagem, nutil::kFimLogGbak);
  auto linha = [&](const std::string& bruta) {
    const std::string l = plataforma::LocalParaUtf8(bruta);
    guardado.Adicionar(l);
    saida.Linha(l);
  };
  char buf[16384];
  for (;;) {
    if (!cancelado && ((parar && parar()) || encerrado_)) {
      cancelado = true;
      gbak_.Entrada().Fechar();
      gbak_.Encerrar(nutil::kResultadoParado);
    }
    if (!gbak_.EsperarSaida(200)) {
      saida.MostrarLinha();
      continue;
    }
    const long n = gbak_.Ler(buf, sizeof buf);
    if (n <= 0) break;
    cortador.Receber(std::string_view(buf, static_cast<size_t>(n)), linha);
  }
  const int32_t codigo = gbak_.Aguardar();
  cortador.Terminar(linha);
  textoLog += guardado.Texto("\n");
  // Its last line (the tables and records done) also where only finished lines are shown.
  if (codigo == 0 && !cancelado) saida.MostrarLinha(true);
  if (!saida.FecharLog() && erroLog.empty()) erroLog = saida.ErroLog();
  return codigo;
}

TResultadoRestauro TRestauroFluxo::AbrirBaseNova(const std::string& prefixo) const {
  // gbak has reported success for databases that could not be used afterwards: the new
  // database must attach and be online before it takes its name.
  TResultadoRestauro r{destino_.base.Banco, log_, 0, 0, {}};
  try {
    TEntradaBase alvo = destino_.base;
    alvo.Banco = temporaria_;
    std::string opU, opS, senha;
    std::vector<std::string> argsU;
    Credenciais(alvo, opU, opS, argsU, senha);
    nutil::TFbConexao conexao(ConexaoDaEntrada(alvo, senha));
    if (BaseForaDeLinha(conexao))
      throw TErroRestauro(prefixo + "a base restaurada ficou fora de linha (shutdown).");
    if (destino_.contar) {
      for (auto& l :
           conexao.Consultar("select trim(rdb$relation_name) from rdb$relations where rdb$system_flag = 0 "
                             "and rdb$view_blr is null and coalesce(rdb$relation_type, 0) = 0 order by 1")) {
        const auto* nome = std::get_if<std::string>(&l[0]);
        if (!nome) continue;
        auto n = conexao.ValorUnico("select count(*) from " + NomeSqlCitado(*nome));
        const auto* v = std::get_if<int64_t>(&n);
        ++r.tabelas;
        r.registros += v ? *v : 0;
        r.porTabela.push_back({*nome, v ? *v : -1});
      }
    }
  } catch (const TErroRestauro&) {
    throw;
  } catch (const std::exception& ex) {
    throw TErroRestauro(prefixo + "a base restaurada não abre: " + ex.what());
  }
  return r;
}

TResultadoRestauro TRestauroFluxo::Concluir(const std::function<void(bool gbakTerminouBem)>& julgarOrigem,
                                            const std::function<bool()>& parar) {
  if (!iniciado_ || concluido_) throw TErroRestauro("Nenhuma restauração em andamento.");
  const std::string& base = destino_.base.Banco;
  struct TAoSair {
    TRestauroFluxo& r;
    ~TAoSair() {
      if (!r.concluido_) {
        if (r.gbak_.Ativo()) {
          r.gbak_.Encerrar(nutil::kResultadoParado);
          r.gbak_.Aguardar();
        }
        plataforma::ApagarArquivo(r.temporaria_);
        r.concluido_ = true;
      }
    }
  } limpar{*this};

  std::string textoLog, erroLog;
  bool cancelado = false;
  const int32_t codigo = LerGbak(parar, textoLog, erroLog, cancelado);
  cancelado = cancelado || encerrado_ || plataforma::EncerramentoPedido();

  // The source is judged whatever gbak did: its failure (a wrong password, a missing volume,
  // a CRC) is the cause of gbak's, and a CRC is only checked at the end of the entry.
  const bool gbakBem = !cancelado && codigo == 0 && LogRestauroCompleto(textoLog);
  std::exception_ptr falhaOrigem;
  if (julgarOrigem) {
    try {
      julgarOrigem(gbakBem);
    } catch (...) {
      falhaOrigem = std::current_exception();
    }
  }
  if (cancelado) throw TErroRestauro("Restauração de " + base + " cancelada.", true, codigo);
  if (falhaOrigem) std::rethrow_exception(falhaOrigem);
  const std::string prefixo = "Restauração de " + base + ": ";
  if (!gbakBem)
    throw TErroRestauro(prefixo + "gbak terminou com o código " + std::to_string(codigo) + ": " +
                            MotivoDaFalha(codigo, textoLog),
                        false, codigo == 0 ? 1 : codigo);
  if (!erroLog.empty()) throw TErroRestauro(prefixo + erroLog, false, 0);

  TResultadoRestauro r = AbrirBaseNova(prefixo);
  if (!plataforma::RenomearSemSubstituir(temporaria_, base)) {
    const int e = plataforma::UltimoErro();
    throw TErroRestauro(prefixo + (e == EEXIST ? "um arquivo com esse nome apareceu durante a restauração; "
                                                 "ele foi mantido e a base restaurada descartada."
                                               : Erro(e) + " (" + temporaria_ + " -> " + base + ")."));
  }
  concluido_ = true;
  return r;
}

}  // namespace velbrak
