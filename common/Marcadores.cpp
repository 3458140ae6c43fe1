// Marker-file switches with their 20-second cache, and the folders they live in.
#include "common/Marcadores.h"

#include <cerrno>
#include <stdexcept>

#include "build_settings.h"
#include "common/Caminhos.h"
#include "common/Processo.h"
#include "common/platform/plataforma.h"

namespace nutil {

namespace {
constexpr uint32_t kValidadeCache = 20000;  // ms
}

TConfig::TConfig() : relogio_([] { return plataforma::ContadorTicks(); }) {}

std::string TConfig::DirPrograma() {
  if (!dirPrograma_.empty()) return IncluirDelimitador(dirPrograma_);
  return ExtrairPasta(plataforma::CaminhoPrograma());
}

bool TConfig::Consultar(const std::string& chave, const std::function<bool()>& ler) {
  uint32_t agora = relogio_();
  auto it = FCache.find(chave);
  // Unsigned subtraction is taken modulo 2^32, so a wrap of the tick count ages entries right.
  if (it != FCache.end() && static_cast<uint32_t>(agora - it->second.Tempo) < kValidadeCache)
    return it->second.Valor;
  bool valor = ler();
  FCache[chave] = TRespostaGuardada{valor, relogio_()};
  return valor;
}

bool TConfig::MarcadorTerminal() {
  const std::string nome = CORVANE_TERMINAL_MARKER;
  return Consultar(nome, [&] { return plataforma::ArquivoExiste(DirPrograma() + nome); });
}

std::string TConfig::DirUsu() {
  if (MarcadorTerminal()) {
    // On a terminal server each user keeps the markers in a folder of their own profile.
    std::string docs = plataforma::PastaDocumentos();
    if (!docs.empty()) {
      auto p = docs.find_last_of('/');
      std::string perfil = p == std::string::npos ? docs : docs.substr(0, p);
      return IncluirDelimitador(perfil) + "Corvane/";
    }
  }
  return DirPrograma();
}

bool TConfig::Ligado(const std::string& nome, bool desligar) {
  uint32_t agora = relogio_();
  auto it = FCache.find(nome);
  if (it != FCache.end() && static_cast<uint32_t>(agora - it->second.Tempo) < kValidadeCache)
    return it->second.Valor;
  bool existe = plataforma::ArquivoExiste(DirUsu() + nome);
  if (desligar && existe) {
    if (!plataforma::ApagarArquivo(DirUsu() + nome)) {
      int e = plataforma::UltimoErro();
      if (e == ENOENT || e == EACCES || e == EPERM || e == EBUSY || e == ETXTBSY)
        throw std::runtime_error(TextoErroSistema(e));
    }
  }
  FCache[nome] = TRespostaGuardada{existe, relogio_()};
  return existe;
}

}  // namespace nutil
