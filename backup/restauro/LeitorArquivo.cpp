// The archive reader over 7-Zip: listing, test, one entry on a pipe, extraction.
#include "backup/restauro/LeitorArquivo.h"

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

#include "common/Caminhos.h"
#include "common/Processo.h"
#include "common/Programa7Zip.h"
#include "common/Texto.h"

namespace velbrak {

namespace {

// 7-Zip's exit codes (its documentation): 1 a warning, 2 a fatal error, 7 a bad command line,
// 8 not enough memory, 255 stopped (by the user, or at the end of the input it asked a password
// from).
constexpr int kCodigoParado7Zip = 255;

// Switches of every call: no progress on the output that is parsed (unless asked), messages
// and errors in one stream, in order; names exactly as given, and "--" before them, so no name
// is taken for a wildcard or a switch.
const std::vector<std::string> kSwitchesComuns = {"-sccUTF-8", "-bse1", "-spd"};

std::string Senha7Zip(const std::string& senha) { return plataforma::Utf8ParaLocal(senha) + "\n"; }

bool Contem(const std::string& s, const char* parte) { return s.find(parte) != std::string::npos; }

// The text after " : " on the line that holds marca ("Missing volume : x.z03" gives "x.z03").
std::string DepoisDe(const std::string& saida, const char* marca) {
  const size_t p = saida.find(marca);
  if (p == std::string::npos) return {};
  const size_t fimLinha = saida.find_first_of("\r\n", p);
  const std::string linha = saida.substr(p, fimLinha == std::string::npos ? std::string::npos : fimLinha - p);
  const size_t dois = linha.rfind(" : ");
  return dois == std::string::npos ? std::string() : nutil::Aparar(linha.substr(dois + 3));
}

// 7-Zip's error lines: those that begin with ERROR or WARNING (or "System ERROR"), the lines
// of an "ERRORS:" block, and "ERROR = " properties of a listing. CR LF between them.
std::string LinhasDeErro(const std::string& saida) {
  std::string r;
  bool bloco = false;
  size_t i = 0;
  while (i < saida.size()) {
    size_t f = saida.find('\n', i);
    std::string l = nutil::Aparar(saida.substr(i, f == std::string::npos ? std::string::npos : f - i));
    i = f == std::string::npos ? saida.size() : f + 1;
    if (l.empty()) {
      bloco = false;
      continue;
    }
    const bool cabeca = l == "ERRORS:" || l == "WARNINGS:" || l == "System ERROR:";
    if (cabeca || bloco || l.rfind("ERROR", 0) == 0 || l.rfind("WARNING", 0) == 0 ||
        l.rfind("Open WARNING", 0) == 0 || l.rfind("Open ERROR", 0) == 0 || Contem(l, "Break signaled"))
      nutil::AdicionarTexto(r, l, "\r\n", false);
    bloco = cabeca || (bloco && !l.empty());
  }
  return r;
}

// The item a 7-Zip error line names at its end ("ERROR: Data Error : b.txt" gives "b.txt").
std::string ItemDoErro(const std::string& saida, const char* marca) {
  const std::string item = DepoisDe(saida, marca);
  return item.empty() ? std::string() : " (" + item + ")";
}

// The names of what a folder holds (a link as itself, never followed).
std::vector<std::string> NomesEm(const std::string& pasta) {
  std::vector<std::string> nomes;
  plataforma::EnumerarPasta(
      pasta,
      [&](const plataforma::TEntradaPasta& e) {
        nomes.push_back(e.nome);
        return true;
      },
      true);
  return nomes;
}

// The files (and links) under pasta, as paths relative to it; empty folders are not listed.
void ArquivosSob(const std::string& raiz, const std::string& relativo, std::vector<std::string>& r) {
  const std::string pasta = nutil::IncluirDelimitador(raiz) + relativo;
  std::vector<std::string> nomes = NomesEm(pasta);
  std::sort(nomes.begin(), nomes.end());
  for (const auto& n : nomes) {
    const std::string rel = relativo.empty() ? n : relativo + "/" + n;
    const auto estado = plataforma::EstadoEntrada(nutil::IncluirDelimitador(raiz) + rel, false);
    if (estado && estado->tipo == plataforma::TTipoEntrada::Pasta) ArquivosSob(raiz, rel, r);
    else r.push_back(rel);
  }
}

// A new hidden folder inside pasta for an extraction; empty (last error set) when none can be made.
std::string CriarPastaDeTrabalho(const std::string& pasta) {
  const std::string base =
      nutil::IncluirDelimitador(pasta) + ".extraindo-" + std::to_string(plataforma::IdProcesso());
  for (int n = 0; n < 1000; ++n) {
    std::string c = n == 0 ? base : base + "-" + std::to_string(n);
    if (plataforma::CriarPasta(c)) {
      plataforma::DefinirModo(c, 0700);
      return c;
    }
    if (plataforma::UltimoErro() != EEXIST) return {};
  }
  return {};
}

}  // namespace

// Deletes a folder and everything under it; links are removed, never followed.
void ApagarArvore(const std::string& pasta) {
  std::vector<std::string> nomes = NomesEm(pasta);
  for (const auto& n : nomes) {
    const std::string c = nutil::IncluirDelimitador(pasta) + n;
    const auto estado = plataforma::EstadoEntrada(c, false);
    if (estado && estado->tipo == plataforma::TTipoEntrada::Pasta) ApagarArvore(c);
    else plataforma::ApagarArquivo(c);
  }
  plataforma::ApagarPasta(pasta);
}

// ---- what 7-Zip said -------------------------------------------------------------------------

std::vector<TEntradaArquivo> TLeitorArquivo::EntradasDaListagem(const std::string& saida) {
  std::vector<TEntradaArquivo> r;
  bool itens = false;  // past the "----------" line that ends the archive's own properties
  std::optional<TEntradaArquivo> atual;
  auto fechar = [&] {
    if (atual) r.push_back(std::move(*atual));
    atual.reset();
  };
  size_t i = 0;
  while (i <= saida.size()) {
    size_t f = saida.find('\n', i);
    std::string l = saida.substr(i, f == std::string::npos ? std::string::npos : f - i);
    i = f == std::string::npos ? saida.size() + 1 : f + 1;
    while (!l.empty() && (l.back() == '\r' || l.back() == '\n')) l.pop_back();
    if (!itens) {
      itens = l == "----------";
      continue;
    }
    const size_t igual = l.find(" = ");
    std::string chave, valor;
    if (igual != std::string::npos) {
      chave = l.substr(0, igual);
      valor = l.substr(igual + 3);
    } else if (!l.empty() && l.back() == '=' && l.size() >= 2 && l[l.size() - 2] == ' ') {
      chave = l.substr(0, l.size() - 2);  // "CRC = " with nothing after it
    } else {
      continue;
    }
    if (chave == "Path") {
      fechar();
      atual.emplace();
      atual->nome = valor;
      continue;
    }
    if (!atual) continue;
    if (chave == "Folder") atual->pasta = valor == "+";
    else if (chave == "Attributes") atual->pasta = atual->pasta || valor.rfind('D', 0) == 0;
    else if (chave == "Size") atual->tamanho = std::strtoll(valor.c_str(), nullptr, 10);
    else if (chave == "Modified") atual->modificado = valor.substr(0, 19);
    else if (chave == "Encrypted") atual->cifrada = valor == "+";
    else if (chave == "Method") atual->metodo = valor;
    else if (chave == "CRC" && !valor.empty()) {
      char* fim = nullptr;
      const unsigned long v = std::strtoul(valor.c_str(), &fim, 16);
      if (fim && *fim == '\0') atual->crc = static_cast<uint32_t>(v);
    }
  }
  fechar();
  return r;
}

std::optional<TErroArquivo> TLeitorArquivo::FalhaDe7Zip(int codigo, const std::string& saida,
                                                        const std::string& arquivo, bool comSenha) {
  if (codigo == 0) return std::nullopt;
  const std::string erros = LinhasDeErro(saida);
  auto falha = [&](TFalhaArquivo f, const std::string& texto) { return TErroArquivo(f, texto, erros); };
  // The most telling cause first: a missing volume or a cut archive also makes the entries'
  // CRCs fail, and a truncated encrypted entry is reported as a possible wrong password.
  if (Contem(saida, "Missing volume")) {
    const std::string volume = DepoisDe(saida, "Missing volume");
    return falha(TFalhaArquivo::VolumeFaltando,
                 "Falta o volume " + (volume.empty() ? std::string("?") : volume) + " do arquivo " + arquivo +
                     " (os volumes devem estar juntos na mesma pasta).");
  }
  if (Contem(saida, "No space left on device") || Contem(saida, "errno=28") ||
      Contem(saida, "There is not enough space on the disk"))
    return falha(TFalhaArquivo::DiscoCheio, "Disco cheio ao extrair o arquivo " + arquivo + ".");
  if (Contem(saida, "Unexpected end of archive") || Contem(saida, "Unexpected end of data"))
    return falha(TFalhaArquivo::Truncado,
                 "O arquivo " + arquivo + " está truncado: termina antes do fim (cópia incompleta?).");
  if (Contem(saida, "errno=2 :") || Contem(saida, "cannot find the file") ||
      Contem(saida, "Cannot find archive"))
    return falha(TFalhaArquivo::ArquivoFaltando, "Arquivo não encontrado: " + arquivo + ".");
  // "Wrong password" alone: the password's check value did not match (ZipCrypto, AES). "Cannot
  // open encrypted archive": a 7z whose names are encrypted did not open with it.
  if (Contem(saida, "Cannot open encrypted archive") ||
      (Contem(saida, "Wrong password") && !Contem(saida, "Wrong password?")))
    return falha(TFalhaArquivo::SenhaErrada, "Senha errada para o arquivo " + arquivo + ".");
  if (codigo == kCodigoParado7Zip && Contem(saida, "Break signaled") && !comSenha)
    return falha(TFalhaArquivo::SemSenha,
                 "O arquivo " + arquivo + " é cifrado e nenhuma senha foi informada.");
  if (Contem(saida, "Cannot open the file as") || Contem(saida, "Can't open as archive") ||
      Contem(saida, "Is not archive"))
    return falha(TFalhaArquivo::NaoEhArquivo, arquivo + " não é um arquivo ZIP ou 7z que se possa ler.");
  if (Contem(saida, "Wrong password?"))
    return falha(TFalhaArquivo::Corrompido,
                 "O arquivo " + arquivo + " está corrompido ou a senha está errada" +
                     ItemDoErro(saida, "Wrong password?") + ": a verificação dos dados cifrados falhou.");
  if (Contem(saida, "CRC Failed") || Contem(saida, "Data Error") || Contem(saida, "Headers Error") ||
      Contem(saida, "Unsupported Method") || Contem(saida, "There are data after the end"))
    return falha(TFalhaArquivo::Corrompido,
                 "O arquivo " + arquivo + " está corrompido" +
                     ItemDoErro(saida, Contem(saida, "CRC Failed") ? "CRC Failed" : "Error") +
                     " (CRC ou dados inválidos).");
  std::string texto = "7-Zip terminou com o código " + std::to_string(codigo) + " lendo " + arquivo;
  if (codigo > 128 && codigo < 128 + 65)
    texto = "7-Zip terminou pelo sinal " + std::to_string(codigo - 128) + " lendo " + arquivo;
  if (codigo == nutil::kResultadoNaoIniciou) texto = "7-Zip não pôde ser iniciado para ler " + arquivo;
  return falha(TFalhaArquivo::Outro, texto + (erros.empty() ? std::string(".") : ":\r\n" + erros));
}

// ---- the reader ------------------------------------------------------------------------------

TLeitorArquivo::TLeitorArquivo(std::string arquivo, std::string senha, TOpcoesLeitor opcoes)
    : arquivo_(std::move(arquivo)), senha_(std::move(senha)), opcoes_(std::move(opcoes)) {
  if (senha_.find_first_of("\r\n") != std::string::npos) {
    std::fill(senha_.begin(), senha_.end(), '\0');
    throw TErroArquivo(TFalhaArquivo::SenhaErrada, "A senha do arquivo não pode conter quebra de linha.");
  }
}

TLeitorArquivo::~TLeitorArquivo() { std::fill(senha_.begin(), senha_.end(), '\0'); }

std::string TLeitorArquivo::Programa() const {
  std::string p = opcoes_.programa.empty() ? nutil::Localizar7Zip() : opcoes_.programa;
  if (p.empty() || plataforma::LocalizarPrograma(p).empty())
    throw TErroArquivo(
        TFalhaArquivo::SemSeteZip,
        "7-Zip não encontrado (7z, 7zz ou 7za): é preciso para ler o arquivo " + arquivo_ + ".");
  return p;
}

int TLeitorArquivo::Executar(const std::vector<std::string>& args, std::string& saida) const {
  const std::string programa = Programa();
  if (!plataforma::CaminhoExiste(arquivo_))
    throw TErroArquivo(TFalhaArquivo::ArquivoFaltando, "Arquivo não encontrado: " + arquivo_ + ".");
  plataforma::TOpcoesProcesso op;
  op.entrada = senha_.empty() ? std::string() : Senha7Zip(senha_);
  plataforma::TProcesso p;
  if (!p.Iniciar(programa, args, op)) {
    std::fill(op.entrada->begin(), op.entrada->end(), '\0');
    throw TErroArquivo(TFalhaArquivo::SemSeteZip, "7-Zip (" + programa + ") não pôde ser iniciado: " +
                                                      nutil::TextoErroSistema(plataforma::UltimoErro()) +
                                                      ".");
  }
  std::fill(op.entrada->begin(), op.entrada->end(), '\0');
  saida.clear();
  nutil::TCortadorLinhas cortador;
  bool parado = false;
  // The progress display erases itself with backspaces and never ends a line: each run of
  // them ends one here, so every step is seen as it comes.
  auto entregar = [&](const std::string& l) {
    if (nutil::LinhaProgresso7Zip(l)) {
      if (const int pct = nutil::Porcentagem7Zip(l); pct >= 0 && opcoes_.andamento) opcoes_.andamento(pct);
      return;
    }
    saida += plataforma::LocalParaUtf8(l) + "\n";
  };
  char buf[16384];
  for (;;) {
    if (opcoes_.parar && opcoes_.parar()) {
      parado = true;
      break;
    }
    if (!p.EsperarSaida(200)) continue;
    const long n = p.Ler(buf, sizeof buf);
    if (n <= 0) break;
    // 7-Zip rewrites its progress with backspaces: each rewrite is a line of its own.
    std::replace(buf, buf + n, '\b', '\r');
    cortador.Receber(std::string_view(buf, static_cast<size_t>(n)), entregar);
  }
  if (parado) p.Encerrar(nutil::kResultadoParado);
  const int codigo = p.Aguardar();
  cortador.Terminar(entregar);
  if (parado || plataforma::EncerramentoPedido())
    throw TErroArquivo(TFalhaArquivo::Cancelado, "Leitura do arquivo " + arquivo_ + " cancelada.");
  return codigo;
}

std::vector<TEntradaArquivo> TLeitorArquivo::Listar() const {
  std::vector<std::string> args = {"l", "-slt", "-bsp0"};
  args.insert(args.end(), kSwitchesComuns.begin(), kSwitchesComuns.end());
  args.insert(args.end(), {"--", arquivo_});
  std::string saida;
  const int codigo = Executar(args, saida);
  if (auto f = FalhaDe7Zip(codigo, saida, arquivo_, !senha_.empty())) throw TErroArquivo(*f);
  return EntradasDaListagem(saida);
}

void TLeitorArquivo::Testar() const {
  std::vector<std::string> args = {"t", "-bsp1"};
  args.insert(args.end(), kSwitchesComuns.begin(), kSwitchesComuns.end());
  args.insert(args.end(), {"--", arquivo_});
  std::string saida;
  const int codigo = Executar(args, saida);
  if (auto f = FalhaDe7Zip(codigo, saida, arquivo_, !senha_.empty())) throw TErroArquivo(*f);
}

// ---- one entry on a pipe ---------------------------------------------------------------------

// 7-Zip's messages while it writes the entry (its error stream), read on a thread of their
// own so that 7-Zip never waits on them.
struct TFluxoEntrada::TEstado {
  std::string mensagens;
  std::thread leitor;
  bool encerrado = false;
  bool concluido = false;
};

TFluxoEntrada::~TFluxoEntrada() {
  if (estado_ && !estado_->concluido) {
    processo_.Encerrar(nutil::kResultadoParado);
    if (estado_->leitor.joinable()) estado_->leitor.join();
    processo_.Aguardar();
  }
}

void TFluxoEntrada::Encerrar() {
  if (!estado_ || estado_->concluido) return;
  estado_->encerrado = true;
  processo_.Encerrar(nutil::kResultadoParado);
}

void TFluxoEntrada::Concluir() {
  if (!estado_ || estado_->concluido) return;
  // The thread ends when 7-Zip's error stream does, at its end; only then is the child reaped.
  if (estado_->leitor.joinable()) estado_->leitor.join();
  const int codigo = processo_.Aguardar();
  estado_->concluido = true;
  if (estado_->encerrado || plataforma::EncerramentoPedido())
    throw TErroArquivo(TFalhaArquivo::Cancelado, "Leitura do arquivo " + arquivo_ + " cancelada.");
  const std::string mensagens = plataforma::LocalParaUtf8(estado_->mensagens);
  if (auto f = TLeitorArquivo::FalhaDe7Zip(codigo, mensagens, arquivo_, true)) {
    // The entry named in the text, where 7-Zip's lines did not name it.
    std::string texto = f->what();
    if (texto.find(entrada_.nome) == std::string::npos) texto += " Entrada: " + entrada_.nome + ".";
    throw TErroArquivo(f->Falha(), texto, f->Detalhe());
  }
}

std::unique_ptr<TFluxoEntrada> TLeitorArquivo::AbrirEntrada(const std::string& nome) const {
  const std::vector<TEntradaArquivo> entradas = Listar();
  auto it = std::find_if(entradas.begin(), entradas.end(),
                         [&](const TEntradaArquivo& e) { return e.nome == nome && !e.pasta; });
  if (it == entradas.end())
    throw TErroArquivo(TFalhaArquivo::EntradaFaltando,
                       "A entrada " + nome + " não está no arquivo " + arquivo_ + ".");
  const std::string programa = Programa();
  std::unique_ptr<TFluxoEntrada> f(new TFluxoEntrada());
  f->entrada_ = *it;
  f->arquivo_ = arquivo_;
  f->estado_ = std::make_unique<TFluxoEntrada::TEstado>();
  plataforma::TOpcoesProcesso op;
  op.separarErro = true;
  // The password is asked for on the standard input also while the entry goes to the output.
  op.entrada = senha_.empty() ? std::string() : Senha7Zip(senha_);
  std::vector<std::string> args = {"x", "-so", "-bsp0", "-sccUTF-8", "-spd", "--", arquivo_, nome};
  const bool iniciou = f->processo_.Iniciar(programa, args, op);
  const int erro = plataforma::UltimoErro();
  std::fill(op.entrada->begin(), op.entrada->end(), '\0');
  if (!iniciou) {
    f->estado_->concluido = true;
    throw TErroArquivo(TFalhaArquivo::SemSeteZip, "7-Zip (" + programa + ") não pôde ser iniciado: " +
                                                      nutil::TextoErroSistema(erro) + ".");
  }
  TFluxoEntrada* fp = f.get();
  f->estado_->leitor = std::thread([fp] {
    char buf[4096];
    long n;
    while ((n = fp->processo_.LerErro(buf, sizeof buf)) > 0)
      fp->estado_->mensagens.append(buf, static_cast<size_t>(n));
  });
  return f;
}

// ---- extraction --------------------------------------------------------------------------------

TResultadoExtracao TLeitorArquivo::Extrair(const std::string& pasta,
                                           const std::vector<std::string>& nomes) const {
  if (!plataforma::PastaExiste(pasta))
    throw TErroArquivo(TFalhaArquivo::Outro, "A pasta de destino não existe: " + pasta + ".");
  Programa();  // 7-Zip missing is said before anything is made
  const std::string trabalho = CriarPastaDeTrabalho(pasta);
  if (trabalho.empty())
    throw TErroArquivo(TFalhaArquivo::Outro, "Não foi possível criar uma pasta em " + pasta + ": " +
                                                 nutil::TextoErroSistema(plataforma::UltimoErro()) + ".");
  struct TAoSair {
    std::string pasta;
    ~TAoSair() { ApagarArvore(pasta); }
  } limpar{trabalho};

  std::vector<std::string> args = {"x", "-bsp1", "-y", "-o" + trabalho};
  args.insert(args.end(), kSwitchesComuns.begin(), kSwitchesComuns.end());
  args.insert(args.end(), {"--", arquivo_});
  args.insert(args.end(), nomes.begin(), nomes.end());
  std::string saida;
  const int codigo = Executar(args, saida);
  if (auto f = FalhaDe7Zip(codigo, saida, arquivo_, !senha_.empty())) {
    if (f->Falha() == TFalhaArquivo::DiscoCheio)
      throw TErroArquivo(TFalhaArquivo::DiscoCheio,
                         "Disco cheio ao extrair o arquivo " + arquivo_ + " em " + pasta + ".", f->Detalhe());
    throw TErroArquivo(*f);
  }

  TResultadoExtracao r;
  std::vector<std::string> arquivos;
  ArquivosSob(trabalho, "", arquivos);
  const std::string destino = nutil::IncluirDelimitador(pasta);
  for (const auto& rel : arquivos) {
    const std::string alvo = destino + rel;
    const std::string pastaAlvo = nutil::ExtrairPasta(alvo);
    if (!plataforma::PastaExiste(pastaAlvo) && !plataforma::CriarCaminho(pastaAlvo))
      throw TErroArquivo(TFalhaArquivo::Outro, "Não foi possível criar a pasta " + pastaAlvo + ": " +
                                                   nutil::TextoErroSistema(plataforma::UltimoErro()) + ".");
    if (plataforma::RenomearSemSubstituir(nutil::IncluirDelimitador(trabalho) + rel, alvo)) {
      r.extraidos.push_back(rel);
    } else if (plataforma::UltimoErro() == EEXIST) {
      r.existentes.push_back(rel);
    } else {
      throw TErroArquivo(TFalhaArquivo::Outro, "Não foi possível gravar " + alvo + ": " +
                                                   nutil::TextoErroSistema(plataforma::UltimoErro()) + ".");
    }
  }
  return r;
}

}  // namespace velbrak
