// Where a destination is, read once from the job's field into a record: the scheme, the host,
// the port and the folder. Every step that connects to the place, names it in a message or
// compares it uses the record, never the field's text again.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace velbrak {

struct TEndereco {
  // "ftp", "ftpes", "ftps", "sftp", "smtp", ...; empty for a folder of this machine.
  std::string Esquema;
  // The server's name or address; an IPv6 address without its brackets.
  std::string Host;
  int Porta = 0;
  // The folder: on a server, its pieces each followed by "/" ("/" first for a folder from the
  // server's root); a folder of this machine is its path, ending in "/".
  std::string Pasta;

  // The server as messages and known_hosts name it: "host:21", "[2001:db8::5]:2200".
  std::string HostPorta() const;
};

// The host as a URL writes it: an IPv6 address in brackets, any other host as it is.
std::string HostEmUrl(const std::string& host);

// A server field: "host", "host:port", "[IPv6]", "[IPv6]:port", or an IPv6 address without
// brackets (two or more ":"), which then names no port. The port is portaPadrao when the field
// names none, or one that is not a number (decimal or hexadecimal, as the window's numeric
// fields are read) or outside 1..65535. Folder and scheme stay empty.
TEndereco LerHostPorta(std::string_view campo, int portaPadrao);

// A scheme a field may begin with ("sftp://"), and the port it takes when the field names none.
struct TEsquemaConhecido {
  const char* Nome;
  int Porta;
};

// A field "[scheme://]host[:port][/]": the scheme (without regard to case) is the one of
// esquemas it names, or the first of them for a field without one or with another; the host
// and port as LerHostPorta reads them (after a scheme, without the "/" that may end the field).
// Blanks around the field are ignored.
TEndereco LerEndereco(std::string_view campo, std::span<const TEsquemaConhecido> esquemas);

}  // namespace velbrak
