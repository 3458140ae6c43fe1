/*
 * Delivers the run's archives to a bucket and then thins out older runs there. The constructor
 * only works out the settings, the place and a possible reason to refuse them; the client is made
 * by Cliente at first use, which is also where a refusal surfaces. Enviar builds a fresh client,
 * aborts leftover uploads, picks free names for each set, uploads it and ends with retention.
 * EnviarConjunto and Reter use cliente_ directly, so they must run after Enviar has made it. The
 * text in lugar_ plus an object's name is the address by which the job's record recognises its own
 * objects.
 */
#include "backup/delivery/DestinoS3.h"

#include <algorithm>
#include <regex>

#include "backup/delivery/ConfiguracaoEntrega.h"
#include "backup/delivery/EnviarFTP.h"
#include "backup/delivery/RetencaoS3.h"
#include "backup/job/SessaoBackup.h"
#include "backup/retencao/Retencao.h"
#include "common/Texto.h"

namespace velbrak {

using entrega::TClienteS3;
using entrega::TConfiguracaoS3;
using entrega::TErroS3;
using entrega::TObjetoS3;

namespace {

// "/a/b/" becomes "a/b", and a text of slashes alone becomes empty.
std::string SemBarrasNasPontas(std::string t) {
  while (!t.empty() && t.front() == '/') t.erase(t.begin());
  while (!t.empty() && t.back() == '/') t.pop_back();
  return t;
}

TArquivoNoDestino ArquivoDe(const TObjetoS3& o) {
  // A date that cannot be read becomes -1, the same value EnviarConjunto reports when it cannot
  // learn the date.
  return {o.Nome, o.Tamanho, entrega::LerDataIsoS3(o.Modificado).value_or(-1), true};
}

}  // namespace

TConfiguracaoS3 ConfiguracaoS3DoJob(const TJob& job, const std::string& arquivoCA) {
  TConfiguracaoS3 c;
  c.Endereco = nutil::Aparar(job.EnderecoS3);
  c.Regiao = nutil::Aparar(job.RegiaoS3);
  c.Bucket = nutil::Aparar(job.BucketS3);
  c.Prefixo = SemBarrasNasPontas(nutil::Aparar(job.PrefixoS3));
  // The prefix ends in exactly one "/" or is empty, so that prefix plus name is a full key:
  // "/backups/" gives "backups/", and "/" alone puts the objects at the top of the bucket.
  if (!c.Prefixo.empty()) c.Prefixo += "/";
  c.Chave = nutil::Aparar(job.ChaveS3);
  // Unlike the other text fields the secret is not trimmed, so a space in it counts.
  c.Segredo = job.SegredoS3;
  const std::string classe = nutil::Aparar(job.ClasseS3);
  // An empty class field leaves the default of TConfiguracaoS3 in place.
  if (!classe.empty()) c.Classe = classe;
  c.DiasBloqueio = std::max(0, job.DiasBloqueioS3);
  c.EstiloCaminho = job.EstiloCaminhoS3;
  // Zero or a negative part size means 64.
  c.ParteMiB = job.ParteMiBS3 > 0 ? job.ParteMiBS3 : 64;
  c.ArquivoCA = arquivoCA;
  return c;
}

std::string LugarS3(const TConfiguracaoS3& c) {
  std::string servidor = nutil::Aparar(c.Endereco);
  if (const size_t p = servidor.find("://"); p != std::string::npos) servidor = servidor.substr(p + 3);
  while (!servidor.empty() && servidor.back() == '/') servidor.pop_back();
  return "s3://" + servidor + "/" + c.Bucket + "/" + c.Prefixo;
}

std::string RecusaS3(const TConfiguracaoS3& c, const std::vector<std::string>& semTLSPermitidos,
                     const std::string& origemConfiguracao) {
  // The address is read first because the clear-text rule below needs its scheme and host. The
  // first reason found is the one returned.
  entrega::TEnderecoS3 e;
  try {
    e = entrega::LerEnderecoS3(c);
  } catch (const TErroS3& erro) {
    return erro.what();
  }
  if (c.Bucket.empty()) return "o bucket não foi informado";
  if (c.Chave.empty() || c.Segredo.empty()) return "a chave de acesso e o segredo não foram informados";
  entrega::TConfiguracaoEntrega conf;
  conf.PermitirSenhaSemTLS = semTLSPermitidos;
  if (e.Esquema == "http" && !entrega::SenhaSemTLSPermitida(e.Host, conf)) {
    // Port 0 stands for an address without a port and is left out of the suggested URL.
    const std::string host = HostEmUrl(e.Host) + (e.Porta ? ":" + std::to_string(e.Porta) : "");
    return "http:// sem TLS para " + host +
           ": os arquivos e os pedidos assinados iriam sem criptografia pela rede. Use \"https://" + host +
           "\", ou, para um servidor de confiança, inclua a linha \"PermitirSenhaSemTLS=" + e.Host +
           "\" em " + origemConfiguracao;
  }
  return {};
}

TDestinoS3::TDestinoS3(TSessaoBackup& sessao, std::function<bool()> grupoInteiro,
                       std::vector<std::string>* apagados)
    : sessao_(sessao), grupoInteiro_(std::move(grupoInteiro)), apagados_(apagados) {
  // Settings that cannot be used do not make the constructor throw: the reason waits in recusa_,
  // and the destination can still give its place and address.
  const entrega::TConfiguracaoEntrega conf = entrega::LerConfiguracaoEntrega();
  config_ = ConfiguracaoS3DoJob(sessao.Job, conf.ArquivoCA);
  origemConfiguracao_ = conf.Origem;
  recusa_ = RecusaS3(config_, conf.PermitirSenhaSemTLS, conf.Origem);
  lugar_ = LugarS3(config_);
  endereco_.Esquema = "s3";
  try {
    const entrega::TEnderecoS3 e = entrega::LerEnderecoS3(config_);
    endereco_.Host = e.Host;
    endereco_.Porta = e.Porta;
  } catch (const TErroS3&) {
    // recusa_ says why; the place keeps the field's text
  }
  endereco_.Pasta = "/" + config_.Bucket + "/" + config_.Prefixo;
}

TDestinoS3::~TDestinoS3() = default;

TClienteS3& TDestinoS3::Cliente() {
  if (!recusa_.empty()) throw TErroS3(recusa_, "", 0);
  if (!cliente_) {
    TConfiguracaoS3 c = config_;
    // The client gets a copy of config_, so later changes there need a new client. The lambda
    // looks at andamento_ at each call, which lets every upload install its own progress callback
    // on the same client.
    c.Andamento = [this](int64_t feito, int64_t total) {
      if (andamento_) andamento_(feito, total);
    };
    cliente_ = std::make_unique<TClienteS3>(std::move(c));
  }
  return *cliente_;
}

void TDestinoS3::AbortarEnviosDoTrabalho(TAmbienteEnvio& ambiente) {
  // Only uploads of names the job makes, in the job's folder: another writer's uploads in
  // progress there are none of its business.
  const auto padrao = retencao::PadraoDosNomes(sessao_.Job.MascaraNome, sessao_.Job.PastasOrigem);
  // Without a pattern for the job's names nothing can be told apart from other writers' uploads,
  // so nothing is aborted.
  if (!padrao) return;
  TClienteS3& c = Cliente();
  for (const entrega::TEnvioIncompletoS3& e : c.ListarEnviosIncompletos()) {
    // The cut relies on the key starting with the prefix: with "x/", the key "x/a.zip" gives
    // "a.zip". A "/" left in the name means a folder below the job's, which is not touched.
    const std::string nome = e.Chave.substr(config_.Prefixo.size());
    if (nome.find('/') != std::string::npos || !std::regex_match(nome, *padrao)) continue;
    c.AbortarEnvio(e);
    ambiente.Interacao().Status("S3: envio incompleto de uma execução anterior abortado: " + lugar_ + nome);
  }
}

std::vector<std::string> TDestinoS3::NomesNoBucket(const TBackupFile& conjunto, TAmbienteEnvio& ambiente) {
  const std::vector<std::string>& nomes = conjunto.FileBackup;
  std::string motivo;
  // A set moves to the next number as a whole: if only one volume's name is taken at n = 1, all
  // its files get the names for n = 2, so archive and volumes keep matching. The number 1 is the
  // ordinary name and reports no change.
  for (unsigned n = 1; n <= 1000; ++n) {
    std::vector<std::string> candidatos;
    bool serve = true;
    for (const std::string& nome : nomes) {
      candidatos.push_back(NomeNumerado(nome, n));
      if (!serve) continue;
      // Estado and not Consultar: the latter answers "nothing" on a failed request, which would
      // pass for a free name and let the upload replace someone's object.
      const auto agora = Estado(candidatos.back());
      if (!agora) continue;
      const bool doTrabalho =
          ambiente.DoTrabalho(lugar_ + candidatos.back(), agora->Tamanho, agora->Modificado);
      // Both conditions are needed to replace an object: the job wrote it and it is unchanged, and
      // the new archive is complete.
      if (doTrabalho && ambiente.Completo(nome)) continue;
      serve = false;
      if (motivo.empty())
        motivo = lugar_ + candidatos.back() +
                 (doTrabalho ? " de uma execução anterior foi mantido: o novo arquivo não está completo"
                             : " já existe e não foi gravado por este trabalho (ou mudou desde então)");
    }
    if (!serve) continue;
    if (n > 1 && !nomes.empty()) ambiente.TrocarNome({nomes[0], candidatos[0], lugar_, motivo});
    return candidatos;
  }
  // An empty list tells EnviarConjunto that no number up to 1000 served; it notices by comparing
  // sizes.
  return {};
}

bool TDestinoS3::EnviarConjunto(const TBackupFile& conjunto, TAmbienteEnvio& ambiente,
                                std::vector<TObjetoS3>& enviados) {
  std::vector<std::string> remotos;
  try {
    remotos = NomesNoBucket(conjunto, ambiente);
  } catch (const TErroS3& e) {
    // What the bucket holds under these names cannot be told: nothing is sent over it.
    ambiente.VerificarInterrupcao();
    for (const std::string& nome : conjunto.FileBackup)
      ambiente.Falhou({TPasso::S3, nome, "S3: " + nome + " " + e.what()});
    return false;
  }
  if (remotos.size() != conjunto.FileBackup.size()) {
    for (const std::string& nome : conjunto.FileBackup)
      ambiente.Falhou({TPasso::S3, nome, "S3: " + nome + " não foi enviado: nenhum nome livre em " + lugar_});
    return false;
  }
  // A failed file does not stop the others of its set; it only makes the result false, which later
  // holds back retention.
  bool todos = true;
  for (size_t i = 0; i < remotos.size(); ++i) {
    ambiente.VerificarInterrupcao();
    const std::string& nome = conjunto.FileBackup[i];
    const std::string arquivo = ambiente.PastaTrabalho() + nome;
    ambiente.Interacao().Status("S3: " + arquivo);
    TProgressoFTP progresso(ambiente.Interacao());
    bool comecou = false;
    andamento_ = [&](int64_t feito, int64_t total) {
      // The progress display starts with the first report because only then is the total known.
      if (!comecou) progresso.FTPInicio(total, "Enviando " + nome + " para o S3");
      comecou = true;
      progresso.FTPProgresso(feito);
    };
    try {
      TObjetoS3 o = cliente_->Enviar(arquivo, remotos[i]);
      // The callback refers to variables of this loop turn, so it is dropped as soon as the upload
      // ends, before the query below uses the same client.
      andamento_ = nullptr;
      // The server's own modification date goes into the record, since DoTrabalho compares it in
      // later runs. When the query fails the delivery still counts, with -1 as the date.
      const auto agora = Consultar(remotos[i]);
      ambiente.Entregue({nome, lugar_ + remotos[i], o.Tamanho, agora ? agora->Modificado : -1});
      enviados.push_back(std::move(o));
    } catch (const TErroS3& e) {
      andamento_ = nullptr;
      ambiente.VerificarInterrupcao();  // a cancel by the run's stop is that stop
      ambiente.Falhou({TPasso::S3, nome, "S3: " + nome + " " + e.what()});
      todos = false;
    }
  }
  return todos;
}

void TDestinoS3::Enviar(const TListaConjuntos& conjuntos, TAmbienteEnvio& ambiente) {
  ambiente.Interacao().Status("S3");
  // The transfers hear the run's cancel token at every block.
  config_.Cancelamento = &ambiente.Cancelamento();
  // A client made earlier, for instance by Listar, would hold a copy of the settings without the
  // cancel token, so it is discarded.
  cliente_.reset();
  try {
    Cliente();
    AbortarEnviosDoTrabalho(ambiente);
  } catch (const TErroS3& e) {
    ambiente.VerificarInterrupcao();
    ambiente.Falhou({TPasso::S3, lugar_, std::string("S3: ") + e.what()});
    return;
  }
  const TListaConjuntos prontos = SoProntos(conjuntos, ambiente);
  std::vector<TObjetoS3> enviados;
  bool todos = true;
  for (size_t k = 0; k < prontos.size(); ++k)
    todos = EnviarConjunto(prontos[k], ambiente, enviados) && todos &&
            prontos[k].FileBackup.size() == conjuntos[k].FileBackup.size();
  // A stop requested during the last upload is noticed here, before retention begins to delete.
  ambiente.VerificarInterrupcao();
  Reter(conjuntos, todos, enviados, ambiente);
}

void TDestinoS3::Reter(const TListaConjuntos& conjuntos, bool todosEnviados,
                       const std::vector<TObjetoS3>& enviados, TAmbienteEnvio& ambiente) {
  const TJob& job = sessao_.Job;
  // Zero or less means that every run is kept.
  if (job.BackupsMantidos <= 0) return;
  entrega::TPedidoRetencaoS3 p;
  p.Trabalho = retencao::IdentificadorTrabalho(sessao_.CaminhoJob);
  p.Manter = job.BackupsMantidos;
  p.Mascara = job.MascaraNome;
  p.LinhasFontes = job.PastasOrigem;
  p.Recebidos = enviados;
  // Older runs go only when this one left a whole new group here.
  bool completo = todosEnviados && grupoInteiro_ && grupoInteiro_();
  // This walks the full list and not just what was sent, so a single archive that is not ready or
  // not complete leaves completo false.
  for (const auto& c : conjuntos)
    for (const auto& nome : c.FileBackup)
      completo = completo && ambiente.Pronto(nome) && ambiente.Completo(nome);
  p.Completo = completo;
  p.PastaTemporaria = ambiente.PastaTrabalho();
  const entrega::TResultadoRetencaoS3 r = entrega::AplicarRetencaoS3(*cliente_, p, lugar_);
  for (const std::string& a : r.Apagados) {
    ambiente.Interacao().Status("Apagado pela retenção (manter os backups de " + std::to_string(p.Manter) +
                                " execuções): " + a);
    if (apagados_) apagados_->push_back(a);
  }
  for (const std::string& m : r.Mantidos) ambiente.Interacao().Status(m);
  // These are reported under the retention step, apart from the failures of the upload.
  for (const std::string& f : r.Falhas) ambiente.Falhou({TPasso::Retencao, "", f});
}

std::vector<TArquivoNoDestino> TDestinoS3::Listar() {
  std::vector<TArquivoNoDestino> r;
  // The client's listing also brings objects of folders below; a "/" in the name gives them away.
  for (const TObjetoS3& o : Cliente().Listar())
    if (o.Nome.find('/') == std::string::npos) r.push_back(ArquivoDe(o));
  return r;
}

std::optional<TArquivoNoDestino> TDestinoS3::Estado(const std::string& nome) {
  // Listing by a name may also bring longer names that begin with it, such as "a.zip.001" for
  // "a.zip", so only an exact match counts.
  for (const TObjetoS3& o : Cliente().Listar(nome))
    if (o.Nome == nome) return ArquivoDe(o);
  return std::nullopt;
}

std::optional<TArquivoNoDestino> TDestinoS3::Consultar(const std::string& nome) {
  try {
    return Estado(nome);
  } catch (const TErroS3& e) {
    // A cancellation must go on to stop the run; turned into "nothing" it would look like a
    // missing object.
    if (e.Cancelado()) throw;
  }
  return std::nullopt;  // a bucket that cannot be reached tells nothing
}

bool TDestinoS3::Apagar(const std::string& nome, std::string& motivo) {
  try {
    const entrega::TRemocaoS3 r = Cliente().Apagar(nome);
    // An object that is already gone counts as deleted, so repeating a deletion succeeds. In the
    // other cases motivo gets the reason.
    if (r.Situacao == entrega::TRemocaoS3::TSituacao::Apagado ||
        r.Situacao == entrega::TRemocaoS3::TSituacao::Ausente)
      return true;
    motivo = r.Mensagem;
  } catch (const TErroS3& e) {
    motivo = e.what();
  }
  return false;
}

void TDestinoS3::Baixar(const std::string& nome, const std::string& arquivo) {
  Cliente().Baixar(nome, arquivo);
}

}  // namespace velbrak
