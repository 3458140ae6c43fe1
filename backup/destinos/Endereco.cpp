/*
 * Turns a server field's text into a TEndereco and writes its host and port back. LerEndereco
 * takes the scheme off and leaves the rest to LerHostPorta; HostPorta puts back the brackets that
 * reading removed. Reading reports no error: a port that cannot be used leaves the default in
 * place.
 */
#include "backup/destinos/Endereco.h"

#include <algorithm>

#include "common/Texto.h"

namespace velbrak {

std::string HostEmUrl(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

std::string TEndereco::HostPorta() const { return HostEmUrl(Host) + ":" + std::to_string(Porta); }

TEndereco LerHostPorta(std::string_view campo, int portaPadrao) {
  TEndereco r;
  r.Porta = portaPadrao;
  std::string_view porta;
  if (!campo.empty() && campo.front() == '[') {
    const size_t fecha = campo.find(']');
    if (fecha != std::string_view::npos) {
      r.Host = std::string(campo.substr(1, fecha - 1));
      const std::string_view resto = campo.substr(fecha + 1);
      if (!resto.empty() && resto.front() == ':') porta = resto.substr(1);
    } else {
      // A "[" that is never closed: the whole field, bracket included, becomes the host.
      r.Host = std::string(campo);
    }
  } else if (std::count(campo.begin(), campo.end(), ':') >= 2) {
    r.Host = std::string(campo);  // an IPv6 address: its ":" are its own
  } else {
    const size_t doisPontos = campo.find(':');
    r.Host = std::string(campo.substr(0, doisPontos));
    if (doisPontos != std::string_view::npos) porta = campo.substr(doisPontos + 1);
  }
  // With portaPadrao 21, "h:2200" gives 2200 and "h:70000" stays at 21.
  if (auto n = nutil::LerInteiro32(porta, {.pularBrancos = true, .hexComo32Bits = true});
      n && *n >= 1 && *n <= 65535)
    r.Porta = *n;
  return r;
}

TEndereco LerEndereco(std::string_view campoDado, std::span<const TEsquemaConhecido> esquemas) {
  const std::string campo = nutil::Aparar(campoDado);
  const std::string minusculo = nutil::MinusculasAscii(campo);
  // The fallback; with an empty list it is null, and Esquema stays empty.
  const TEsquemaConhecido* esquema = esquemas.empty() ? nullptr : &esquemas.front();
  std::string_view resto = campo;
  for (const TEsquemaConhecido& e : esquemas) {
    const std::string prefixo = std::string(e.Nome) + "://";
    if (minusculo.starts_with(prefixo)) {
      esquema = &e;
      // Lowering ASCII letters keeps the length, so a prefix matched in minusculo is cut from
      // campo's own text at the same place.
      resto.remove_prefix(prefixo.size());
      // "sftp://host:2222/" names the server alone.
      while (!resto.empty() && resto.back() == '/') resto.remove_suffix(1);
      break;
    }
  }
  TEndereco r = LerHostPorta(resto, esquema ? esquema->Porta : 0);
  if (esquema) r.Esquema = esquema->Nome;
  return r;
}

}  // namespace velbrak
