// A restore (or an extraction) from one of the job's archives.
#include "backup/recuperacao/Recuperacao.h"

#include <atomic>
#include <cerrno>
#include <exception>
#include <thread>

#include "backup/historico/Verificacao.h"
#include "backup/job/SessaoBackup.h"
#include "backup/restauro/RestaurarArquivo.h"
#include "backup/run/Execucao.h"
#include "backup/run/Restauro.h"
#include "backup/run/TesteRestauro.h"
#include "common/Andamento.h"
#include "common/Caminhos.h"
#include "common/Texto.h"
#include "common/platform/plataforma.h"

namespace velbrak::recuperacao {

namespace {

std::string Erro(int codigo) { return plataforma::TextoSistemaErro(codigo); }

bool Parou(const std::function<bool()>& parar) {
  return (parar && parar()) || plataforma::EncerramentoPedido();
}

void VerificarParada(const std::function<bool()>& parar, const std::string& oque) {
  if (Parou(parar)) throw TErroRecuperacao(oque + " cancelada; nada foi deixado pela metade.", true);
}

// A folder of this restore's own in the working folder, for the volumes it fetches; it goes,
// with whatever is in it, when the restore ends.
class TPastaBusca {
 public:
  explicit TPastaBusca(const std::string& pastaTrabalho)
      : caminho_(pastaTrabalho + ".restauro-" + std::to_string(plataforma::IdProcesso()) + "/") {}
  ~TPastaBusca() { Limpar(); }
  TPastaBusca(const TPastaBusca&) = delete;
  TPastaBusca& operator=(const TPastaBusca&) = delete;

  const std::string& Caminho() const { return caminho_; }
  void Criar() {
    Limpar();
    const std::string pai = nutil::ExtrairPasta(caminho_.substr(0, caminho_.size() - 1));
    if (!plataforma::CriarCaminho(pai) || !plataforma::CriarPastaSomenteDono(caminho_))
      throw TErroRecuperacao("A pasta para o arquivo baixado não pôde ser criada: " +
                             Erro(plataforma::UltimoErro()) + " (" + caminho_ + ").");
    criada_ = true;
  }
  void Limpar() {
    if (!criada_) return;
    ApagarArvore(caminho_);
    criada_ = false;
  }

 private:
  std::string caminho_;
  bool criada_ = false;
};

// Fetches one file from a destination into arquivo, showing how far it is: the destination
// writes it on a thread of its own while this one watches the file grow (under its temporary
// name, then its own).
void BaixarComAndamento(TDestino& destino, const std::string& nome, const std::string& arquivo, int64_t total,
                        nutil::TInteracao& interacao, const std::function<bool()>& parar) {
  std::exception_ptr erro;
  std::atomic<bool> fim{false};
  std::thread fio([&] {
    try {
      destino.Baixar(nome, arquivo);
    } catch (...) {
      erro = std::current_exception();
    }
    fim = true;
  });
  nutil::TAndamento andamento(interacao, "Baixando " + nome + " de " + destino.Lugar(), total);
  while (!fim) {
    plataforma::Dormir(200);
    int64_t feito = plataforma::TamanhoDe(arquivo + ".parcial");
    if (feito < 0) feito = plataforma::TamanhoDe(arquivo);
    if (feito > 0) andamento.Avancar(feito);
    // A stop: the transfer ends at its next block (the order to end reaches it).
    if (parar && parar()) plataforma::EncerrarTodosOsFilhos();
  }
  fio.join();
  if (erro) std::rethrow_exception(erro);
}

// The table counts a restored database is checked against: the backup's own log, when the
// working folder still has the one of the run that wrote this archive; otherwise the totals
// of that run's test restore.
struct TReferencia {
  std::vector<TTabelaDoBackup> tabelas;
  int64_t totalTabelas = -1, totalRegistros = -1;
  std::string descricao =
      "sem contagem de referência (o log do backup e o teste de restauração dessa "
      "execução não estão disponíveis)";
};

TReferencia ReferenciaDoBackup(const TAcervo& acervo, const TArquivoDoTrabalho& arquivo,
                               const std::string& nomeBackup, const std::string& textoBase) {
  TReferencia r;
  if (!arquivo.Registro) return r;
  const std::string log = acervo.PastaTrabalho() + "Firebird/" + nomeBackup + ".log";
  // The log is rewritten by every run: only one written while that run lasted is its own.
  const auto estado = plataforma::EstadoEntrada(log);
  const int64_t quando =
      estado && estado->tipo == plataforma::TTipoEntrada::Arquivo ? estado->modificadoNs / 1000000000 : -1;
  if (quando >= arquivo.Registro->Inicio - 1 && quando <= arquivo.Registro->Fim + 1) {
    try {
      r.tabelas = TabelasDoLogGbak(plataforma::LerArquivoInteiro(log));
    } catch (const std::exception&) {
      r.tabelas.clear();
    }
    if (!r.tabelas.empty()) {
      r.descricao = "conferidos com o log do backup (" + log + ")";
      return r;
    }
  }
  for (const auto& t : arquivo.Registro->Testes)
    if (t.Base == textoBase && t.Feito && t.Ok) {
      r.totalTabelas = t.Tabelas;
      r.totalRegistros = t.Registros;
      r.descricao = "conferidos com o teste de restauração da execução que gravou o arquivo";
    }
  return r;
}

// "" when the restored database agrees with the reference, otherwise the first difference.
std::string Conferir(const TResultadoRestauro& feito, const TReferencia& ref) {
  if (!ref.tabelas.empty()) {
    for (const auto& t : ref.tabelas) {
      const TTabelaDoBackup* achada = nullptr;
      for (const auto& p : feito.porTabela)
        if (p.Nome == t.Nome) achada = &p;
      if (!achada) return "a tabela " + t.Nome + " do backup não está na base restaurada.";
      if (t.Registros >= 0 && achada->Registros != t.Registros)
        return "a tabela " + t.Nome + " tem " + std::to_string(achada->Registros) +
               " registros na base restaurada; o backup gravou " + std::to_string(t.Registros) + ".";
    }
    return {};
  }
  if (ref.totalTabelas >= 0 && (feito.tabelas != ref.totalTabelas || feito.registros != ref.totalRegistros))
    return "a base restaurada tem " + std::to_string(feito.tabelas) + " tabelas e " +
           std::to_string(feito.registros) + " registros; o teste de restauração da execução contou " +
           std::to_string(ref.totalTabelas) + " tabelas e " + std::to_string(ref.totalRegistros) + ".";
  return {};
}

// Where the archive can be read: a whole copy in a folder of this machine as it is, or one
// fetched into busca. origem: where it came from. Every destination that fails says why, and
// the next one is tried.
std::string ObterArquivo(TAcervo& acervo, const TArquivoDoTrabalho& a, TPastaBusca& busca,
                         nutil::TInteracao& interacao, const std::function<bool()>& parar,
                         std::string& origem) {
  std::string falhas;
  for (const auto& c : a.Copias) {
    TDestino& d = *acervo.Destinos().at(c.Destino);
    if (c.NaMaquina) {
      std::string caminho = d.Endereco().Pasta + a.Nome;
      if (plataforma::ArquivoExiste(caminho)) {
        origem = d.Lugar();
        return caminho;
      }
      falhas += "\n  " + d.Lugar() + ": " + Erro(ENOENT);
      continue;
    }
    try {
      busca.Criar();
      const int64_t livre = plataforma::EspacoLivre(busca.Caminho());
      if (c.Tamanho > 0 && livre >= 0 && livre < c.Tamanho)
        throw TErroRecuperacao("não há espaço em " + busca.Caminho() + " para baixá-lo (livres " +
                               nutil::TextoBytes(livre) + ", necessários " + nutil::TextoBytes(c.Tamanho) +
                               ")");
      for (size_t k = 0; k < a.Volumes.size(); ++k) {
        const std::string& nome = a.Volumes[k];
        const auto noServidor = d.Consultar(nome);
        int64_t esperado = noServidor ? noServidor->Tamanho : -1;
        if (a.Registro && k < a.Registro->TamanhosVolumes.size() && a.Registro->TamanhosVolumes[k] >= 0) {
          if (esperado >= 0 && esperado != a.Registro->TamanhosVolumes[k])
            throw TErroRecuperacao(nome + " tem " + std::to_string(esperado) +
                                   " bytes no servidor; a execução gravou " +
                                   std::to_string(a.Registro->TamanhosVolumes[k]));
          esperado = a.Registro->TamanhosVolumes[k];
        }
        BaixarComAndamento(d, nome, busca.Caminho() + nome, esperado, interacao, parar);
        VerificarParada(parar, "Restauração");
        const int64_t recebido = plataforma::TamanhoDe(busca.Caminho() + nome);
        if (esperado >= 0 && recebido != esperado)
          throw TErroRecuperacao(nome + ": recebidos " + std::to_string(recebido) + " de " +
                                 std::to_string(esperado) + " bytes");
      }
      origem = d.Lugar();
      return busca.Caminho() + a.Nome;
    } catch (const TErroRecuperacao& e) {
      if (e.Cancelado()) throw;
      falhas += "\n  " + d.Lugar() + ": " + e.what();
    } catch (const std::exception& e) {
      VerificarParada(parar, "Restauração");
      std::string motivo = e.what();
      const int64_t livre = plataforma::EspacoLivre(busca.Caminho());
      if (livre >= 0 && livre < (1 << 20)) motivo += " (o disco de " + busca.Caminho() + " ficou cheio)";
      falhas += "\n  " + d.Lugar() + ": " + motivo;
    }
    busca.Limpar();
  }
  throw TErroRecuperacao("O arquivo " + a.Nome + " não pôde ser obtido de nenhum destino:" + falhas);
}

// The entry of the archive that is the backup of that name (the archivers keep it at the top,
// a name of another letter case also fits).
std::string EntradaDoBackup(const TLeitorArquivo& leitor, const std::string& nomeBackup,
                            const std::string& arquivo, size_t base) {
  std::string achada, outras;
  for (const auto& e : leitor.Listar()) {
    if (e.pasta) continue;
    if (nutil::IguaisSemCaixa(nutil::ExtrairNome(e.nome), nomeBackup) &&
        (achada.empty() || e.nome == nomeBackup))
      achada = e.nome;
    const std::string ext = nutil::MinusculasAscii(nutil::ExtrairExtensao(e.nome));
    if (ext == ".fbk" || ext == ".gbk") outras += (outras.empty() ? "" : ", ") + e.nome;
  }
  if (achada.empty())
    throw TErroRecuperacao(
        "O arquivo " + arquivo + " não contém o backup da base " + std::to_string(base) + " (" + nomeBackup +
        ")" + (outras.empty() ? "; ele não contém backup de base." : "; contém: " + outras + "."));
  return achada;
}

// The name a restored database waits under beside the target until it is checked
// ("/d/nova.fdb" -> "/d/nova_restaurando-<pid>.fdb"): a name no other program takes for the
// database, and no name that begins with ".." (Firebird takes that for the folder above).
std::string NomeEspera(const std::string& alvo) {
  const std::string pasta = nutil::ExtrairPasta(alvo);
  const std::string nome = nutil::ExtrairNome(alvo);
  const std::string ext = nutil::ExtrairExtensao(nome);
  return pasta + nome.substr(0, nome.size() - ext.size()) + "_restaurando-" +
         std::to_string(plataforma::IdProcesso()) + (ext.empty() ? std::string(".fdb") : ext);
}

void ConferirAlvo(const TPedidoRestauro& p) {
  const std::string& alvo = p.Para;
  if (alvo.empty() || alvo.back() == '/')
    throw TErroRecuperacao("Nenhum arquivo de base foi indicado em --para.");
  const std::string pasta = nutil::ExtrairPasta(alvo);
  if (!pasta.empty() && !plataforma::PastaExiste(pasta))
    throw TErroRecuperacao("A pasta da nova base não existe: " + pasta + ".");
  if (plataforma::PastaExiste(alvo)) throw TErroRecuperacao(alvo + " é uma pasta, não um arquivo de base.");
  const bool existe = plataforma::CaminhoExiste(alvo) || plataforma::EhLigacao(alvo);
  if (existe && !p.Substituir)
    throw TErroRecuperacao("A base " + alvo +
                           " já existe; nada foi feito (use --substituir para trocá-la pela "
                           "restaurada, guardando a atual até o fim).");
  if (existe && plataforma::EhLigacao(alvo))
    throw TErroRecuperacao(alvo + " é uma ligação simbólica; indique a base pelo seu caminho real.");
  if (existe && plataforma::ArquivoEmUso(alvo))
    throw TErroRecuperacao("A base " + alvo + " está em uso por um processo do Firebird; nada foi feito.");
}

// The restored database, checked, takes the target's name: over the live database only with
// the old one kept aside until the new one is in place.
bool Colocar(const std::string& espera, const std::string& alvo, bool substituir) {
  if (!substituir || !plataforma::CaminhoExiste(alvo)) {
    if (plataforma::RenomearSemSubstituir(espera, alvo)) return false;
    const int e = plataforma::UltimoErro();
    throw TErroRecuperacao(e == EEXIST ? "um arquivo " + alvo +
                                             " apareceu durante a restauração; ele foi mantido e a "
                                             "base restaurada descartada."
                                       : Erro(e) + " (" + espera + " -> " + alvo + ").");
  }
  TBaseAfastada afastada(alvo);
  if (std::string motivo = afastada.Afastar(); !motivo.empty()) throw TErroRecuperacao(motivo);
  if (!plataforma::RenomearSemSubstituir(espera, alvo)) {
    const std::string motivo = Erro(plataforma::UltimoErro()) + " (" + espera + " -> " + alvo + ")";
    if (std::string volta = afastada.Devolver(); !volta.empty())
      throw TErroRecuperacao(motivo + "; a base atual ficou em " + afastada.Velha() + ": " + volta);
    throw TErroRecuperacao(motivo + "; a base atual continua em " + alvo + ".");
  }
  afastada.Manter();
  return true;
}

TResumoRestauro RestaurarBaseDoArquivo(TSessaoBackup& sessao, TAcervo& acervo, const TArquivoDoTrabalho& a,
                                       const TLeitorArquivo& leitor, const TPedidoRestauro& p,
                                       const std::function<bool()>& parar) {
  const TEntradaBase& entrada = sessao.Job.Bases.at(p.Base);
  const std::string nomeBackup = NomesArquivosBackup(sessao.Job.Bases).at(p.Base);
  TResumoRestauro r;
  r.Entrada = EntradaDoBackup(leitor, nomeBackup, a.Nome, p.Base);
  r.Destino = p.Para;
  const TReferencia ref = ReferenciaDoBackup(acervo, a, nomeBackup, entrada.AsText(false));

  const std::string espera = NomeEspera(p.Para);
  struct TApagar {
    std::string caminho;
    ~TApagar() { plataforma::ApagarArquivo(caminho); }
  } limpar{espera};
  plataforma::ApagarArquivo(espera);  // left by an earlier process of the same id, killed outright
  TDestinoRestauro destino;
  destino.base = entrada;
  destino.base.Servidor.clear();
  destino.base.Porta.clear();
  destino.base.Banco = espera;
  destino.log = p.Para + ".log";
  TResultadoRestauro feito;
  try {
    feito = RestaurarDoArquivo(leitor, r.Entrada, sessao.Config(), destino, &sessao.Interacao(), parar);
  } catch (const TErroRestauro& e) {
    // The new database's hidden name is no name the user knows: the target is what was asked.
    std::string texto = nutil::SubstituirTodos(e.what(), espera, p.Para);
    throw TErroRecuperacao(texto, e.Cancelado());
  }
  if (std::string diferenca = Conferir(feito, ref); !diferenca.empty())
    throw TErroRecuperacao("A base restaurada de " + a.Nome + " não confere com o backup: " + diferenca +
                           " Ela foi descartada; " + p.Para + " ficou como estava.");
  VerificarParada(parar, "Restauração");
  r.Substituiu = Colocar(espera, p.Para, p.Substituir);
  r.Tabelas = feito.tabelas;
  r.Registros = feito.registros;
  r.Conferencia = ref.descricao;
  return r;
}

// Whether the path nome inside pasta is a link, or passes through one on its way: a link that
// is in the folder already (whoever put it there) is never followed.
bool PassaPorLigacao(const std::string& pasta, const std::string& nome) {
  for (size_t barra = nome.find('/');; barra = nome.find('/', barra + 1)) {
    if (plataforma::EhLigacao(pasta + nome.substr(0, barra))) return true;
    if (barra == std::string::npos) return false;
  }
}

TResumoRestauro ExtrairDoArquivo(const TLeitorArquivo& leitor, const TPedidoRestauro& p) {
  TResumoRestauro r;
  r.Destino = nutil::IncluirDelimitador(p.Extrair);
  if (!plataforma::CriarCaminho(r.Destino))
    throw TErroRecuperacao("A pasta " + r.Destino +
                           " não pôde ser criada: " + Erro(plataforma::UltimoErro()) + ".");
  // Everything goes first into a folder of its own inside the target (where the reader never
  // lets a path leave it), then each file takes its place: beside the files there, or over the
  // one of its name when replacing is asked; never through a link of the folder.
  TPastaBusca temporaria(r.Destino);
  temporaria.Criar();
  TResultadoExtracao e = leitor.Extrair(temporaria.Caminho());
  for (const auto& nome : e.extraidos) {
    const std::string origem = temporaria.Caminho() + nome, alvo = r.Destino + nome;
    const bool pasta = plataforma::PastaExiste(origem);
    if (PassaPorLigacao(r.Destino, nome) || (!pasta && plataforma::PastaExiste(alvo))) {
      if (!pasta) r.Mantidos.push_back(nome);
      continue;
    }
    if (pasta) {
      if (!plataforma::PastaExiste(alvo) && !plataforma::CriarCaminho(alvo))
        throw TErroRecuperacao(Erro(plataforma::UltimoErro()) + " (" + alvo + ")");
      continue;
    }
    if (!plataforma::CriarCaminho(nutil::ExtrairPasta(alvo)))
      throw TErroRecuperacao(Erro(plataforma::UltimoErro()) + " (" + nutil::ExtrairPasta(alvo) + ")");
    const bool movido = p.Substituir ? plataforma::MoverArquivo(origem, alvo)
                                     : plataforma::RenomearSemSubstituir(origem, alvo);
    if (!movido && !p.Substituir && plataforma::UltimoErro() == EEXIST) {
      r.Mantidos.push_back(nome);
      continue;
    }
    if (!movido) throw TErroRecuperacao(Erro(plataforma::UltimoErro()) + " (" + alvo + ")");
    r.Extraidos.push_back(nome);
  }
  return r;
}

}  // namespace

std::string TResumoRestauro::Texto() const {
  std::string t;
  if (Entrada.empty()) {
    t = "Extração concluída em " + Destino + "\n  Arquivo: " + Arquivo + " (de " + Origem +
        ")\n  Arquivos extraídos: " + std::to_string(Extraidos.size()) + "\n";
    if (!Mantidos.empty()) {
      t += "  Já existiam e foram mantidos (" + std::to_string(Mantidos.size()) + "):";
      for (const auto& m : Mantidos) t += " " + m;
      t += "\n";
    }
  } else {
    t = "Restauração concluída: " + Destino + (Substituiu ? " (a base anterior foi substituída)" : "") +
        "\n  Arquivo: " + Arquivo + " (de " + Origem + ")\n  Backup: " + Entrada +
        "\n  Tabelas: " + std::to_string(Tabelas) + ", registros: " + std::to_string(Registros) + "; " +
        Conferencia + "\n";
  }
  return t + "  Tempo: " + historico::TextoDuracao(Segundos) + "\n";
}

const TArquivoDoTrabalho* ArquivoParaRestauro(const TAcervo& acervo, const TSessaoBackup& sessao,
                                              size_t base) {
  const std::string texto =
      base < sessao.Job.Bases.size() ? sessao.Job.Bases[base].AsText(false) : std::string();
  bool algumRegistrado = false;
  for (const auto& a : acervo.Arquivos()) {
    if (!a.GuardaBases() || !a.Registro) continue;
    algumRegistrado = true;
    if (!a.Registro->Completo) continue;
    for (const auto& b : a.Registro->Bases)
      if (b == texto) return &a;
  }
  if (algumRegistrado) return nullptr;
  for (const auto& a : acervo.Arquivos())
    if (a.GuardaBases() && !a.Registro) return &a;
  return nullptr;
}

TResumoRestauro Restaurar(TSessaoBackup& sessao, TAcervo& acervo, const TPedidoRestauro& pedido,
                          const std::function<bool()>& parar) {
  const int64_t inicio = plataforma::SegundosAgora();
  // Paths of the current folder: Firebird would take a bare name for an alias of its own.
  TPedidoRestauro p = pedido;
  for (std::string* c : {&p.Para, &p.Extrair})
    if (!c->empty() && (*c)[0] != '/') *c = plataforma::PastaAtual() + "/" + *c;
  const bool extrair = !p.Extrair.empty();
  if (!extrair) {
    if (p.Base >= sessao.Job.Bases.size())
      throw TErroRecuperacao("O trabalho não tem a base " + std::to_string(p.Base) + " (tem " +
                             std::to_string(sessao.Job.Bases.size()) + ", a partir de 0).");
    ConferirAlvo(p);
  }
  nutil::TInteracao& interacao = sessao.Interacao();
  acervo.Ler();
  std::string inacessiveis;
  for (const auto& i : acervo.Inacessiveis()) {
    interacao.Status("Aviso: " + i.Lugar + " inacessível: " + i.Motivo);
    inacessiveis += "\n  inacessível: " + i.Lugar + ": " + i.Motivo;
  }
  const TArquivoDoTrabalho* a = nullptr;
  if (!p.Arquivo.empty()) {
    a = acervo.Achar(nutil::ExtrairNome(p.Arquivo));
    if (!a)
      throw TErroRecuperacao("O arquivo " + p.Arquivo +
                             " não está inteiro em nenhum destino do trabalho (velbrak " +
                             "TRABALHO --listar mostra os que estão)." + inacessiveis);
  } else {
    a = extrair ? nullptr : ArquivoParaRestauro(acervo, sessao, p.Base);
    if (extrair)
      for (const auto& x : acervo.Arquivos())
        if (x.GuardaBases() && (!x.Registro || x.Registro->Completo)) {
          a = &x;
          break;
        }
    if (!a)
      throw TErroRecuperacao(
          std::string("Nenhum arquivo completo ") +
          (extrair ? "do primeiro conjunto" : "com o backup da base " + std::to_string(p.Base)) +
          " foi encontrado nos destinos do trabalho." + inacessiveis);
  }
  VerificarParada(parar, extrair ? "Extração" : "Restauração");

  TPastaBusca busca(acervo.PastaTrabalho());
  TResumoRestauro r;
  std::string origem;
  const std::string caminho = ObterArquivo(acervo, *a, busca, interacao, parar, origem);
  TOpcoesLeitor opcoes;
  opcoes.andamento = [&](int pct) {
    interacao.Andamento("Testando " + a->Nome + ": " + std::to_string(pct) + "%", pct, 100);
  };
  opcoes.parar = [&] { return Parou(parar); };
  try {
    TLeitorArquivo leitor(caminho, sessao.Job.SenhaCompactacao, opcoes);
    // An extraction tests the whole archive first, so that a damaged one leaves no file in the
    // folder. A restore reads only its entry: 7-Zip checks that entry's CRC (or AES code) as it
    // streams it, and the new database takes its name only once 7-Zip ended well, so a second
    // reading of the archive would only make the restore slower than gbak alone.
    if (extrair) {
      interacao.Status("Testando " + a->Nome);
      leitor.Testar();
      VerificarParada(parar, "Extração");
    }
    r = extrair ? ExtrairDoArquivo(leitor, p) : RestaurarBaseDoArquivo(sessao, acervo, *a, leitor, p, parar);
  } catch (const TErroArquivo& e) {
    throw TErroRecuperacao(e.what(), e.Falha() == TFalhaArquivo::Cancelado);
  }
  r.Arquivo = a->Nome;
  r.Origem = origem;
  r.Segundos = plataforma::SegundosAgora() - inicio;
  return r;
}

}  // namespace velbrak::recuperacao
