#include "backup/sevenzip/Compactador7Zip.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "backup/sevenzip/GravarArquivo.h"
#include "common/Caminhos.h"
#include "common/OperacoesArquivo.h"
#include "common/Processo.h"
#include "common/Programa7Zip.h"
#include "common/Texto.h"
#include "common/platform/plataforma.h"

namespace velbrak {

// Status 1 counts as Erro here, although Compactar7Zip still keeps the archive for it: the warning
// is reported and the file stays.
TAcaoCodigo7Zip AcaoCodigo7Zip(int32_t codigo) {
  if (codigo == 0) return TAcaoCodigo7Zip::Sucesso;
  if (codigo == TCompactador7Zip::kCodigoParadaSilenciosa) return TAcaoCodigo7Zip::ParadaSilenciosa;
  return TAcaoCodigo7Zip::Erro;
}

// ---- locating 7-Zip ------------------------------------------------------------------------

std::string TCompactador7Zip::Localizar7Zip() { return nutil::Localizar7Zip(); }

// ---- list files and script -----------------------------------------------------------------

std::vector<std::string> TCompactador7Zip::LinhasMemo(const std::string& memo) {
  std::vector<std::string> linhas;
  size_t i = 0;
  const size_t n = memo.size();
  while (i < n) {
    size_t f = memo.find_first_of("\r\n", i);
    if (f == std::string::npos) {
      linhas.push_back(memo.substr(i));
      break;
    }
    linhas.push_back(memo.substr(i, f - i));
    // A CR LF pair ends one line, not two. The end of the text opens no extra line: "a\r\n\nb\n"
    // gives "a", "" and "b".
    i = f + ((memo[f] == '\r' && f + 1 < n && memo[f + 1] == '\n') ? 2 : 1);
  }
  return linhas;
}

std::string TCompactador7Zip::TextoListaInclusao(const TBackupFile& conjunto) {
  std::string texto;
  for (const auto& item : conjunto.BackupItems) {
    // Leading delimiters go because the script runs 7-Zip from the root: "/home/x" is listed as
    // "home/x" and still names the same file.
    size_t inicio = item.FileName.find_first_not_of(plataforma::Delimitador);
    texto += inicio == std::string::npos ? std::string() : item.FileName.substr(inicio);
    texto += '\n';
  }
  return texto;
}

// Nothing is special to sh between single quotes except the quote itself, so each one closes the
// string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string TCompactador7Zip::CitarSh(const std::string& texto) {
  return "'" + nutil::SubstituirTodos(texto, "'", "'\\''") + "'";
}

std::string TCompactador7Zip::TextoScript(const std::string& programa, const std::string& arquivo,
                                          const std::string& listaInclusao, const std::string& listaExclusao,
                                          bool comSenha) {
  std::string cmd =
      CitarSh(programa) + " " + CitarSh("a") + " " + CitarSh(arquivo) + " " + CitarSh("-ir@" + listaInclusao);
  if (!listaExclusao.empty()) cmd += " " + CitarSh("-xr@" + listaExclusao);
  if (comSenha) cmd += " " + CitarSh("-p");
  // The names too, not only the contents (a switch of the 7z format alone).
  if (comSenha && nutil::IguaisSemCaixa(nutil::ExtrairExtensao(arquivo), ".7z"))
    cmd += " " + CitarSh("-mhe=on");
  cmd += " " + CitarSh("-bsp1");
  std::string s;
  s += "#!/bin/sh\n";
  s += "cd " + CitarSh(plataforma::Raiz) + "\n";
  s += "# The progress display erases itself with backspaces; each run of them becomes a line end,\n";
  s += "# so every progress step reaches the caller as a line. The exit status is 7-Zip's own.\n";
  s += "exec 3>&1\n";
  s += "codigo=$( { { " + cmd + " 2>&1; echo \"$?\" >&4; } | stdbuf -o0 tr -s '\\010' '\\r' >&3; } 4>&1 )\n";
  s += "exit \"$codigo\"\n";
  return s;
}

namespace {

// fi.txt and fe.txt: owner-only, replaced whole; a file that cannot be written stops the run.
void GravarLista(const std::string& caminho, const std::string& texto) {
  // The exception leaves Compactar7Zip, so 7-Zip is not started with a list left from an earlier
  // archive.
  if (ArquivoSomenteLeitura(caminho)) throw std::system_error(EACCES, std::generic_category(), caminho);
  plataforma::GravarArquivoAtomico(caminho, plataforma::Utf8ParaLocal(texto), true);
}

}  // namespace

bool TCompactador7Zip::LinhaProgresso7Zip(const std::string& linha) {
  return nutil::LinhaProgresso7Zip(linha);
}

int TCompactador7Zip::Porcentagem7Zip(const std::string& linha) { return nutil::Porcentagem7Zip(linha); }

// ---- the run -------------------------------------------------------------------------------

std::string TCompactador7Zip::DirDestino() const { return nutil::IncluirDelimitador(e_.DirDestino); }

void TCompactador7Zip::Falhar(const std::string& nome, const std::string& texto) {
  // 7-Zip's noise is no failure (the cleaning drops the System Volume Information warning).
  std::string limpo = LimparErro7Zip(texto);
  if (!limpo.empty()) e_.Falhas.push_back({TPasso::SeteZip, nome, std::move(limpo)});
}

void TCompactador7Zip::Saida7Zip(const std::string& linha, bool& parar) {
  const bool progresso = LinhaProgresso7Zip(linha);
  if (!progresso) {
    nutil::AdicionarTexto(e_.Log7Zip, linha, "\r\n", false);
    e_.Interacao.Status(linha);
  } else if (const int pct = Porcentagem7Zip(linha); pct >= 0) {
    // "  45% 3 + file": the archive and how far, as the other long work says it.
    e_.Interacao.Progresso(pct, 100);
    e_.Interacao.Andamento("Compactando" + (arquivoAtual_.empty() ? std::string() : " " + arquivoAtual_) +
                               ": " + std::to_string(pct) + " %",
                           pct, 100);
  }
  e_.Interacao.ProcessarMensagens();
  if (e_.Cancelamento.EmArquivo()) parar = e_.Cancelamento.ArquivoAbandonado();
}

void TCompactador7Zip::GravarScript(const TBackupFile& conjunto, const std::string& temporario,
                                    const std::vector<std::string>& exclusoes, bool comSenha) {
  const std::string dir = DirDestino();
  GravarLista(dir + kListaInclusao, TextoListaInclusao(conjunto));
  std::string exclusao;
  if (!exclusoes.empty()) {
    std::string texto;
    for (const auto& l : exclusoes) texto += l + "\n";
    GravarLista(dir + kListaExclusao, texto);
    exclusao = dir + kListaExclusao;
  }
  GravarArquivo(TextoScript(e_.Programa7Zip, temporario, dir + kListaInclusao, exclusao, comSenha),
                dir + kNomeScript, true, 0700);
}

int32_t TCompactador7Zip::RodarScript(const std::string& nome, const TParametros7Zip& parametros) {
  const std::string& senha = parametros.Senha;
  const std::string script = DirDestino() + kNomeScript;
  e_.Log7Zip.clear();
  arquivoAtual_ = nome;
  const nutil::TCancelamento::TArquivoEmCurso emCurso(e_.Cancelamento);
  nutil::TOpcoesExecucao opcoes;
  if (!senha.empty()) opcoes.entrada = plataforma::Utf8ParaLocal(senha) + "\n";
  opcoes.mascaraArquivos = static_cast<int>(~parametros.ModoArquivo & 0777u);
  // The password is wiped and the script removed also when the line handler raises.
  struct TAoSair {
    const std::string& script;
    nutil::TOpcoesExecucao& opcoes;
    ~TAoSair() {
      if (opcoes.entrada) std::fill(opcoes.entrada->begin(), opcoes.entrada->end(), '\0');
      if (!ArquivoSomenteLeitura(script)) plataforma::ApagarArquivo(script);
    }
  } fim{script, opcoes};
  // Started through sh, as the original batch file was through the command interpreter; the
  // path is quoted by the runner's own rules, so any folder name works.
  return nutil::ExecutarProcesso(
      "/bin/sh", nutil::CitarArgumento(script),
      [this](const std::string& l, bool& parar) { Saida7Zip(l, parar); }, opcoes);
}

std::string TCompactador7Zip::Concluir(size_t indice, const std::string& nome, int32_t codigo,
                                       const std::string& temporario, unsigned modo) {
  const std::string dir = DirDestino();
  switch (AcaoCodigo7Zip(codigo)) {
    case TAcaoCodigo7Zip::ParadaSilenciosa:
      plataforma::ApagarArquivo(temporario);
      throw TParadaSilenciosa7Zip();
    case TAcaoCodigo7Zip::Erro:
      Falhar(nome,
             "Erro " + std::to_string(codigo) + " executando: " + dir + kNomeScript + "\r\n" + e_.Log7Zip);
      break;
    case TAcaoCodigo7Zip::Sucesso:
      break;
  }
  // 0, and 1 (warnings: some source could not be read, the archive itself is whole), leave a
  // complete archive; any other end leaves none under the final name.
  bool criado = (codigo == 0 || codigo == 1) && plataforma::ArquivoExiste(temporario);
  std::string final = nome;
  if (criado && e_.NomeFinal) {
    std::string motivo;
    final = e_.NomeFinal(indice, nome, codigo == 0, motivo);
    if (final.empty()) {
      Falhar(nome, motivo);
      criado = false;
    }
  }
  // The exact mode (the umask can only take rights away); a file system without modes (a
  // share) keeps its own, as it does for every file.
  if (criado) plataforma::DefinirModo(temporario, modo);
  if (criado && !plataforma::MoverArquivo(temporario, dir + final)) {
    Falhar(nome, nutil::TextoErroSistema(plataforma::UltimoErro()) + " (" + dir + final + ")");
    criado = false;
  }
  if (criado) return final;
  plataforma::ApagarArquivo(temporario);
  Falhar(nome, "Arquivo não foi criado: " + dir + nome);
  return {};
}

std::vector<std::string> TCompactador7Zip::Compactar7Zip(TListaConjuntos& conjuntos,
                                                         const TParametros7Zip& parametros) {
  std::vector<std::string> criados;
  const std::string dir = DirDestino();
  const std::vector<std::string> exclusoes = LinhasMemo(parametros.MascarasExclusao);
  // 7-Zip reads the password as one line: a line break would silently cut it short.
  if (parametros.Senha.find_first_of("\r\n") != std::string::npos)
    throw std::invalid_argument("A senha do arquivo não pode conter quebra de linha.");
  if (e_.Programa7Zip.empty()) e_.Programa7Zip = Localizar7Zip();

  for (size_t indice = 0; indice < conjuntos.size(); ++indice) {
    auto& conjunto = conjuntos[indice];
    const std::vector<std::string> nomes = conjunto.FileBackup;  // names present at its turn
    for (const auto& nome : nomes) {
      // 7-Zip writes under a temporary name (it would add to an existing archive, so one left
      // by a killed run goes first); the archive takes its final name only when 7-Zip is done.
      const std::string temporario = NomeTemporario(dir + nome);
      plataforma::ApagarArquivo(temporario);
      GravarScript(conjunto, temporario, exclusoes, !parametros.Senha.empty());
      const int32_t codigo = RodarScript(nome, parametros);
      const std::string final = Concluir(indice, nome, codigo, temporario, parametros.ModoArquivo);
      if (final.empty()) continue;
      for (auto& n : conjunto.FileBackup)
        if (n == nome) n = final;
      criados.push_back(final);
    }
  }
  return criados;
}

// ---- cleaning the error text ---------------------------------------------------------------

namespace {

bool ComecaSemCaixa(const std::string& s, const std::string& prefixo) {
  return s.size() >= prefixo.size() && nutil::IguaisSemCaixa(s.substr(0, prefixo.size()), prefixo);
}

bool Ruido7Zip(const std::string& linha) {
  static const std::string kCompressing = "Compressing";
  if (ComecaSemCaixa(linha, kCompressing)) return true;
  // A line cut short is noise too: "Compr" matches as the beginning of "Compressing". An empty
  // line would also match, but LimparErro7Zip deals with blank lines before it asks.
  if (linha.size() <= kCompressing.size() && ComecaSemCaixa(kCompressing, linha)) return true;
  // Only the bare word is dropped; "Scanning the drive:" stays.
  if (nutil::IguaisSemCaixa(linha, "Scanning")) return true;
  return ComecaSemCaixa(linha, "Creating archive");
}

}  // namespace

std::string TCompactador7Zip::LimparErro7Zip(const std::string& texto) {
  std::string aparado = nutil::Aparar(texto);
  if (aparado.empty()) return aparado;

  std::vector<std::string> linhas;
  // Runs of blank lines shrink to one, even across dropped noise: "a", "", "Compressing x", "",
  // "b" becomes "a", "", "b".
  bool ultimaVazia = false;
  for (auto& linha : LinhasMemo(aparado)) {
    if (nutil::Aparar(linha).empty()) {
      if (ultimaVazia) continue;
      linhas.push_back(linha);
      ultimaVazia = true;
    } else if (Ruido7Zip(linha)) {
      continue;  // the flag stays as it was
    } else {
      linhas.push_back(linha);
      ultimaVazia = false;
    }
  }

  // The positions count lines after noise and repeated blanks are gone, so a change to the loop
  // above shifts them. Only status 1 with exactly this warning matches, and the size test keeps
  // index 10 in range. The eleven lines go and later ones stay; when nothing is left, Falhar
  // records no failure.
  if (linhas.size() > 10 && ComecaSemCaixa(linhas[0], "Erro 1 executando:") &&
      ComecaSemCaixa(linhas[1], "7-Zip") &&
      nutil::IguaisSemCaixa(linhas[3], "System Volume Information\\:  WARNING: Acesso negado.") &&
      nutil::IguaisSemCaixa(linhas[5], "WARNINGS for files:") &&
      nutil::IguaisSemCaixa(linhas[7], "System Volume Information\\ : Acesso negado.") &&
      nutil::IguaisSemCaixa(linhas[10], "WARNING: Cannot find 1 file")) {
    linhas.erase(linhas.begin(), linhas.begin() + 11);
  }

  std::string r;
  for (size_t i = 0; i < linhas.size(); ++i) {
    if (i) r += "\r\n";
    r += linhas[i];
  }
  // Dropping the warning block can leave a blank line in front, so the text is trimmed again.
  return nutil::Aparar(r);
}

}  // namespace velbrak
