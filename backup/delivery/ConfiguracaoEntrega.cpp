/*
 * Parses the delivery settings from a key=value text file and decides whether a password login may
 * go to a host without TLS. A caller loads the settings first, then hands the struct to the
 * permission check and, on a refusal, to the text builder, which quotes the path kept in Origem.
 * Each load reads the file anew, and no state is kept between calls.
 */
#include "backup/delivery/ConfiguracaoEntrega.h"

#include <cstdlib>
#include <fstream>

#include "common/Texto.h"
#include "common/platform/plataforma.h"

namespace velbrak::entrega {

namespace {

std::string Minusculas(std::string s) {
  // Folds ASCII letters only, whatever the locale, so the bytes of UTF-8 characters pass
  // unchanged.
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::vector<std::string> ListaHosts(const std::string& valor) {
  std::vector<std::string> r;
  std::string atual;
  // The added comma ends the last name, which would otherwise be lost. "A, b" gives "a" and "b";
  // the empty stretch between comma and space is dropped.
  for (char c : valor + ",") {
    if (c == ',' || c == ';' || c == ' ' || c == '\t') {
      if (!atual.empty()) r.push_back(Minusculas(atual));
      atual.clear();
    } else {
      atual += c;
    }
  }
  return r;
}

}  // namespace

std::string ArquivoConfiguracaoEntrega() {
  const char* e = std::getenv("CORVANE_ENTREGA_CONF");
  // A variable that is set but empty counts as not set.
  return e && *e ? std::string(e) : std::string("/etc/corvane/entrega.conf");
}

TConfiguracaoEntrega LerConfiguracaoEntrega(const std::string& caminho) {
  TConfiguracaoEntrega c;
  c.Origem = caminho;
  std::ifstream f(caminho);
  std::string linha;
  while (f && std::getline(f, linha)) {
    if (!linha.empty() && linha.back() == '\r') linha.pop_back();
    linha = nutil::Aparar(linha);
    if (linha.empty() || linha[0] == '#' || linha[0] == ';' || linha[0] == '[') continue;
    // Only the first "=" splits the line, so a value may itself contain "=".
    const size_t igual = linha.find('=');
    if (igual == std::string::npos) continue;
    const std::string chave = Minusculas(nutil::Aparar(linha.substr(0, igual)));
    const std::string valor = nutil::Aparar(linha.substr(igual + 1));
    if (chave == "permitirsenhasemtls") {
      // Repeated lines add up here, while for the other keys the last line wins.
      for (const std::string& h : ListaHosts(valor)) c.PermitirSenhaSemTLS.push_back(h);
    } else if (chave == "arquivoca") {
      c.ArquivoCA = valor;
    } else if (chave == "arquivoknownhosts") {
      c.ArquivoKnownHosts = valor;
    } else if (chave == "chavessh") {
      c.ChaveSSH = valor;
    }
  }
  return c;
}

TConfiguracaoEntrega LerConfiguracaoEntrega() { return LerConfiguracaoEntrega(ArquivoConfiguracaoEntrega()); }

bool HostLocal(const std::string& hostDado) {
  std::string host = Minusculas(hostDado);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  while (!host.empty() && host.back() == '.') host.pop_back();
  if (host == "localhost") return true;
  // ".localhost" has 10 characters; asking for more than 10 requires a name in front of it.
  if (host.size() > 10 && host.compare(host.size() - 10, 10, ".localhost") == 0) return true;
  return plataforma::EnderecoLoopback(host);
}

bool SenhaSemTLSPermitida(const std::string& host, const TConfiguracaoEntrega& c) {
  if (HostLocal(host)) return true;
  const std::string h = Minusculas(host);
  // The whole name must match: an entry "mail.lan" does not cover "a.mail.lan".
  for (const std::string& p : c.PermitirSenhaSemTLS)
    if (p == h) return true;
  return false;
}

std::string TextoSenhaSemTLS(const std::string& protocolo, const std::string& host, int porta,
                             const std::string& saidaTLS, const TConfiguracaoEntrega& c) {
  return protocolo + " sem TLS para " + host + ":" + std::to_string(porta) +
         ": a senha não é enviada sem criptografia pela rede. Use " + saidaTLS +
         ", ou, para um servidor de confiança, inclua a linha \"PermitirSenhaSemTLS=" + host + "\" em " +
         c.Origem;
}

}  // namespace velbrak::entrega
