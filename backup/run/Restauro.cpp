// A database restored by gbak from a backup file.
#include "backup/run/Restauro.h"

#include <cerrno>
#include <utility>
#include <variant>

#include "backup/run/ComandosGbak.h"
#include "backup/run/ProcessoGbak.h"
#include "common/Caminhos.h"
#include "common/Processo.h"
#include "common/Texto.h"
#include "common/firebird/ProgressoGbak.h"

namespace velbrak {

namespace {

std::string Erro(int codigo) { return nutil::TextoErroSistema(codigo); }

// The new database attached as the entry logs in: "" when it is online, otherwise the outcome
// and, for a database that does not attach, the client's words.
TDesfechoRestauro AbrirRestaurada(const TEntradaBase& entrada, const std::string& senha,
                                  std::string& motivo) {
  try {
    nutil::TFbConexao conexao(ConexaoDaEntrada(entrada, senha));
    if (BaseForaDeLinha(conexao)) return TDesfechoRestauro::ForaDeLinha;
  } catch (const std::exception& ex) {
    motivo = ex.what();
    return TDesfechoRestauro::NaoAbre;
  }
  return TDesfechoRestauro::Restaurada;
}

// gbak's restore of backup into the entry's database, through the server's service first when
// the server is this machine; the outcome as far as gbak and the new database tell it.
TRestauroFeito RodarRestauro(const TEntradaBase& e, const std::string& backup, nutil::TConfig& config,
                             nutil::TInteracao& interacao, const std::function<bool()>& parar,
                             const TOpcoesRestauro& opcoes, bool pausa) {
  TRestauroFeito feito;
  const std::string& base = e.Banco;
  feito.Log = opcoes.Log.empty() ? base + ".log" : opcoes.Log;
  plataforma::ApagarArquivo(feito.Log);
  const std::string servico = ServicoLocal(e);
  TChamadaGbak c = MontarGbak(TOperacaoGbak::Restore, e, backup, feito.Log, servico);
  if (pausa) interacao.Mensagem("Restaurar \r\nBase: " + backup + "\r\nBackup: " + c.texto);
  const nutil::TProgressoGbak progresso(
      opcoes.NomeNaLinha.empty() ? nutil::ExtrairNome(base) : opcoes.NomeNaLinha, opcoes.Rotulo);
  auto rodar = [&] {
    feito.Comando = c.texto;
    feito.Codigo = ExecutarGbak(config, c.argumentos, c.senha, feito.Log, progresso, interacao, feito.Saida);
  };
  if (!parar()) rodar();
  if (!servico.empty() && feito.Codigo != 0 && !parar()) {
    // The service refused (rights, an older server): the entry's own connection restores.
    if (plataforma::ArquivoExiste(base)) plataforma::ApagarArquivo(base);
    plataforma::ApagarArquivo(feito.Log);
    c = MontarGbak(TOperacaoGbak::Restore, e, backup, feito.Log);
    rodar();
  }
  TDesfechoRestauro aberta = TDesfechoRestauro::FalhaGbak;
  if (feito.Codigo == 0 && !parar()) aberta = AbrirRestaurada(e, c.senha, feito.Motivo);
  // A stop that came while the new database was being opened still stops the restore.
  feito.Desfecho = parar() ? TDesfechoRestauro::Interrompida : aberta;
  return feito;
}

// A new database: its name must be free, and nothing stays under it unless it was restored.
TRestauroFeito RestaurarNova(const TEntradaBase& e, const std::string& backup, nutil::TConfig& config,
                             nutil::TInteracao& interacao, const std::function<bool()>& parar,
                             const TOpcoesRestauro& opcoes) {
  const std::string& base = e.Banco;
  if (plataforma::CaminhoExiste(base) || plataforma::EhLigacao(base)) {
    TRestauroFeito recusa;
    recusa.Motivo = Erro(EEXIST) + " (" + base + ")";
    return recusa;
  }
  struct TApagarSeFalhou {
    const std::string& base;
    bool manter = false;
    ~TApagarSeFalhou() {
      if (!manter) plataforma::ApagarArquivo(base);
    }
  } apagar{base};
  TRestauroFeito feito = RodarRestauro(e, backup, config, interacao, parar, opcoes, false);
  apagar.manter = feito.Desfecho == TDesfechoRestauro::Restaurada;
  return feito;
}

}  // namespace

std::string CaminhoBaseVelha(const std::string& base) {
  std::string m = nutil::MaiusculasAscii(base);
  auto p = m.find(".FDB");
  if (p == std::string::npos) return base;
  return base.substr(0, p) + "velho.fdb" + base.substr(p + 4);
}

bool BaseForaDeLinha(nutil::TFbConexao& conexao) {
  auto modo = conexao.ValorUnico("select mon$shutdown_mode from mon$database");
  const auto* v = std::get_if<int64_t>(&modo);
  return v && *v != 0;
}

TBaseAfastada::TBaseAfastada(std::string base) : base_(std::move(base)), velha_(CaminhoBaseVelha(base_)) {}

TBaseAfastada::~TBaseAfastada() { Devolver(); }

std::string TBaseAfastada::Afastar() {
  if (!plataforma::ArquivoExiste(base_)) return Erro(ENOENT) + " (" + base_ + ")";
  if (velha_ == base_ || plataforma::CaminhoExiste(velha_)) return Erro(EEXIST) + " (" + velha_ + ")";
  if (plataforma::ArquivoEmUso(base_))
    return "A base " + base_ + " está em uso por um processo do Firebird; o restore não foi feito.";
  dono_ = plataforma::LerDono(base_);
  if (!plataforma::RenomearSemSubstituir(base_, velha_))
    return Erro(plataforma::UltimoErro()) + " (" + base_ + " -> " + velha_ + ")";
  afastada_ = true;
  return {};
}

void TBaseAfastada::Manter() {
  if (!afastada_) return;
  afastada_ = false;
  // A file gbak made as root would be root's alone, and the server could not open it.
  if (dono_) plataforma::AplicarDono(base_, *dono_);
  plataforma::ApagarArquivo(velha_);
}

std::string TBaseAfastada::Devolver() {
  if (!afastada_) return {};
  afastada_ = false;
  if (plataforma::ArquivoExiste(base_) && !plataforma::ApagarArquivo(base_))
    return Erro(plataforma::UltimoErro()) + " (" + base_ + ")";
  if (!plataforma::MoverArquivo(velha_, base_))
    return Erro(plataforma::UltimoErro()) + " (" + velha_ + " -> " + base_ + ")";
  return {};
}

TRestauroFeito RestaurarBase(const TEntradaBase& entrada, const std::string& backup, nutil::TConfig& config,
                             nutil::TInteracao& interacao, const std::function<bool()>& parar,
                             const TOpcoesRestauro& opcoes) {
  if (!opcoes.Substituir) return RestaurarNova(entrada, backup, config, interacao, parar, opcoes);
  TBaseAfastada afastada(entrada.Banco);
  const bool pausa = config.Ligado(kMarcadorPausa, false);
  if (pausa) interacao.Mensagem("Criar Base velha " + afastada.Velha());
  if (std::string motivo = afastada.Afastar(); !motivo.empty()) {
    TRestauroFeito recusa;
    recusa.Motivo = std::move(motivo);
    return recusa;
  }
  // From here until the end the database lives under its old-copy name: whatever happens (a
  // failure, an exception, a stop), the half-restored file goes and the old copy comes back.
  TRestauroFeito feito = RodarRestauro(entrada, backup, config, interacao, parar, opcoes, pausa);
  if (feito.Desfecho == TDesfechoRestauro::Restaurada) {
    afastada.Manter();
  } else if (const std::string erro = afastada.Devolver(); !erro.empty()) {
    throw TErroRestauro(erro);
  }
  return feito;
}

TRestauroFeito RestaurarBase(const TEntradaBase& entrada, const std::string& backup, nutil::TConfig& config,
                             nutil::TInteracao& interacao, const nutil::TCancelamento& cancelamento,
                             const TOpcoesRestauro& opcoes) {
  return RestaurarBase(
      entrada, backup, config, interacao, [&cancelamento] { return cancelamento.Parada(); }, opcoes);
}

}  // namespace velbrak
