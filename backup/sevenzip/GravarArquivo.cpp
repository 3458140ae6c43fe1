#include "backup/sevenzip/GravarArquivo.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <system_error>

#include "common/Caminhos.h"
#include "common/platform/plataforma.h"

namespace velbrak {

bool ArquivoSomenteLeitura(const std::string& caminho) {
  if (!plataforma::CaminhoExiste(caminho)) return false;
  if (plataforma::SomenteLeitura(caminho)) return true;
  const auto st = plataforma::EstadoEntrada(caminho);
  if (!st) return false;
  return (st->modo & 0222) == 0;  // no write permission for its owner, group or others
}

namespace {

// yymmddhhnnsszzz of the current local time.
std::string CarimboAgora() {
  using namespace std::chrono;
  auto agora = system_clock::now();
  std::time_t t = system_clock::to_time_t(agora);
  int ms = static_cast<int>(duration_cast<milliseconds>(agora.time_since_epoch()).count() % 1000);
  const std::tm lt = plataforma::HoraLocal(t).value_or(std::tm{});
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d%02d%02d%02d%02d%02d%03d", lt.tm_year % 100, lt.tm_mon + 1, lt.tm_mday,
                lt.tm_hour, lt.tm_min, lt.tm_sec, ms);
  return buf;
}

}  // namespace

std::string NomeArquivoNovo(const std::string& pasta) {
  std::string nome;
  do {
    nome = nutil::IncluirDelimitador(pasta) + "GravarArquivo" + CarimboAgora() + ".txt";
    plataforma::Dormir(1);
  } while (plataforma::CaminhoExiste(nome));
  return nome;
}

bool GravarArquivo(const std::string& Texto, const std::string& NomeArquivo, bool Sobrescrever,
                   std::optional<unsigned> Modo) {
  if (NomeArquivo.empty()) throw std::invalid_argument("GravarArquivo: nome do arquivo vazio");
  const std::string& nome = NomeArquivo;
  std::string pasta = nutil::ExtrairPasta(nome);
  if (!pasta.empty() && !plataforma::PastaExiste(pasta)) plataforma::CriarCaminho(pasta);

  if (!(Sobrescrever || !plataforma::CaminhoExiste(nome))) return false;
  if (ArquivoSomenteLeitura(nome)) return false;

  const std::string bytes = plataforma::Utf8ParaLocal(Texto);
  if (!Modo) {
    plataforma::GravarArquivoAtomico(nome, bytes, false);
  } else {
    plataforma::GravarArquivoAtomico(nome, bytes, true);
    if (!plataforma::DefinirModo(nome, *Modo)) plataforma::LancarErroSistema(plataforma::UltimoErro(), nome);
  }
  return true;
}

}  // namespace velbrak
