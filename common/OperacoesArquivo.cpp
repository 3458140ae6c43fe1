// Plain file operations: copy, size, pieces, and single-byte text files.
#include "common/OperacoesArquivo.h"

#include <cstdio>
#include <system_error>

#include "common/Caminhos.h"
#include "common/Mascaras.h"
#include "common/platform/plataforma.h"

namespace nutil {
namespace {

bool TemCuringa(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

}  // namespace

bool CopiarArquivo(const std::string& Origem, const std::string& Destino, bool FalharSeExistir,
                   const std::function<void(int64_t, int64_t)>& andamento) {
  return plataforma::CopiarArquivoSistema(Origem, Destino, FalharSeExistir, andamento);
}

int64_t TamanhoArquivo(const std::string& NomeArquivo) {
  if (NomeArquivo.empty()) return -1;
  const std::string pasta = ExtrairPasta(NomeArquivo);
  const std::string nome = ExtrairNome(NomeArquivo);
  if (nome.empty()) return -1;
  if (!TemCuringa(nome)) {
    // The directory search finds a folder too; a folder has no size of its own.
    if (plataforma::ArquivoExiste(NomeArquivo)) return plataforma::TamanhoDe(NomeArquivo);
    return plataforma::PastaExiste(NomeArquivo) ? 0 : -1;
  }
  // As the system's directory search: case-insensitive, "*.*" is any name, no negation.
  const bool qualquer = nome == "*.*" || nome == "*";
  int64_t tamanho = -1;
  plataforma::EnumerarPasta(pasta, [&](const plataforma::TEntradaPasta& e) {
    if (!qualquer && !ConfereMascaraSemNegacao(e.nome, nome, false)) return true;
    tamanho = e.pasta ? 0 : e.tamanho;
    return false;
  });
  return tamanho;
}

int32_t DividirArquivo(const std::string& NomeArquivo, const std::string& PastaDestino,
                       TListaItens* ListaPartes, int64_t TamanhoParte) {
  if (TamanhoParte <= 0)
    throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                            "DividirArquivo: tamanho de parte inválido");
  std::string pasta = PastaDestino.empty() ? ExtrairPasta(NomeArquivo) : PastaDestino;
  std::string base;
  if (pasta.empty()) base = ExtrairNome(NomeArquivo);
  else base = IncluirDelimitador(pasta) + ExtrairNome(NomeArquivo);

  plataforma::TArquivoLeitura origem;
  if (!origem.Abrir(NomeArquivo))
    throw std::system_error(plataforma::UltimoErro(), std::generic_category(), NomeArquivo);
  const int64_t tamanho = origem.Tamanho();
  int32_t n = 0;
  for (;;) {
    ++n;
    char sufixo[16];
    std::snprintf(sufixo, sizeof sufixo, ".%03d", static_cast<int>(n));
    const std::string parte = base + sufixo;
    if (ListaPartes) {
      const int64_t naoLido = tamanho > origem.Posicao() ? tamanho - origem.Posicao() : 0;
      ListaPartes->push_back({parte, TamanhoParte < naoLido ? TamanhoParte : naoLido});
    }
    const int64_t copiados = origem.CopiarProximos(parte, TamanhoParte);
    if (copiados < TamanhoParte || origem.Posicao() >= tamanho) break;
  }
  return n;
}

// There is no registry of installed programs on Linux. Programs installed by hand, outside the
// distribution's packages, go under /opt (for example /opt/7-Zip/7zz); packaged ones are found
// on PATH by their callers.
std::string DiretorioProgramFiles() { return "/opt"; }

}  // namespace nutil
