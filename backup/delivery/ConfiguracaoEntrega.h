// The installation's delivery settings, shared by every job of the machine, and the rule that
// keeps a password from crossing the network in clear.
//
// The settings live in a small INI file, /etc/corvane/entrega.conf (the environment variable
// CORVANE_ENTREGA_CONF names another file). One "Chave=valor" a line; blank lines, lines
// starting with "#" or ";" and section headers are skipped; a missing file means defaults.
//   PermitirSenhaSemTLS=host1,host2   relays trusted to receive a password without TLS
//                                      (plain FTP, SMTP without STARTTLS)
//   ArquivoCA=/caminho/ca.pem          the site's own certificate authority, trusted besides
//                                      the system's store for FTPS, FTPES and SMTP STARTTLS
//   ArquivoKnownHosts=/caminho         SSH host keys trusted besides ~/.ssh/known_hosts
//   ChaveSSH=/caminho/id_ed25519       the SSH key for SFTP logins (default: the first of
//                                      ~/.ssh/id_ed25519, id_ecdsa, id_rsa that exists)
#pragma once

#include <string>
#include <vector>

namespace velbrak::entrega {

struct TConfiguracaoEntrega {
  std::vector<std::string> PermitirSenhaSemTLS;
  std::string ArquivoCA;
  std::string ArquivoKnownHosts;
  std::string ChaveSSH;
  std::string Origem;  // the file the settings were read from (or would be)
};

// The file that holds the settings: $CORVANE_ENTREGA_CONF or /etc/corvane/entrega.conf.
std::string ArquivoConfiguracaoEntrega();
// Reads the settings from caminho; a missing or unreadable file gives the defaults.
TConfiguracaoEntrega LerConfiguracaoEntrega(const std::string& caminho);
TConfiguracaoEntrega LerConfiguracaoEntrega();

// True for a host that names this machine: "localhost" (and "*.localhost"), an address of
// 127.0.0.0/8, ::1 (also written "[::1]").
bool HostLocal(const std::string& host);

// Whether a login with a password may go to host without TLS: on this machine, or to a host
// listed in PermitirSenhaSemTLS (compared without regard to case).
bool SenhaSemTLSPermitida(const std::string& host, const TConfiguracaoEntrega& c);

// The line that refuses such a login and names the two ways out. protocolo is the service
// ("FTP", "SMTP"), saidaTLS how the same server is reached with TLS.
std::string TextoSenhaSemTLS(const std::string& protocolo, const std::string& host, int porta,
                             const std::string& saidaTLS, const TConfiguracaoEntrega& c);

}  // namespace velbrak::entrega
