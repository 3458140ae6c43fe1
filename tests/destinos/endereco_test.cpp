// A destination's address, read once from the job's field.
#include <gtest/gtest.h>

#include "backup/destinos/Endereco.h"

using namespace velbrak;

namespace {

TEST(Endereco, HostEPorta) {
  struct Caso {
    const char* campo;
    const char* host;
    int porta;
  } casos[] = {
      {"ftp.exemplo.com", "ftp.exemplo.com", 21},
      {"ftp.exemplo.com:2121", "ftp.exemplo.com", 2121},
      {"10.0.0.5:abc", "10.0.0.5", 21},
      {"10.0.0.5:", "10.0.0.5", 21},
      {"10.0.0.5:70000", "10.0.0.5", 21},
      {"10.0.0.5:0", "10.0.0.5", 21},
      {"10.0.0.5:0x835", "10.0.0.5", 2101},
      // IPv6: in brackets with or without a port, or bare (its ":" are its own).
      {"[::1]:2200", "::1", 2200},
      {"[2001:db8::5]", "2001:db8::5", 21},
      {"[::1]:x", "::1", 21},
      {"[::1]2200", "::1", 21},
      {"::1", "::1", 21},
      {"2001:db8::5", "2001:db8::5", 21},
      {"[::1", "[::1", 21},
      {"", "", 21},
  };
  for (const auto& k : casos) {
    const TEndereco e = LerHostPorta(k.campo, 21);
    EXPECT_EQ(e.Host, k.host) << k.campo;
    EXPECT_EQ(e.Porta, k.porta) << k.campo;
    EXPECT_EQ(e.Esquema, "") << k.campo;
  }
}

// The server as messages name it, and back: the same host and port.
TEST(Endereco, HostPortaVoltaAoMesmoEndereco) {
  for (const char* campo : {"h:21", "10.0.0.5:2121", "[::1]:2200", "[2001:db8::5]:990"}) {
    const TEndereco e = LerHostPorta(campo, 1);
    EXPECT_EQ(e.HostPorta(), campo);
    const TEndereco de_novo = LerHostPorta(e.HostPorta(), 1);
    EXPECT_EQ(de_novo.Host, e.Host);
    EXPECT_EQ(de_novo.Porta, e.Porta);
  }
  EXPECT_EQ(HostEmUrl("::1"), "[::1]");
  EXPECT_EQ(HostEmUrl("backup.exemplo.com"), "backup.exemplo.com");
}

TEST(Endereco, EsquemaNaFrente) {
  static constexpr TEsquemaConhecido kEsquemas[] = {{"ftp", 21}, {"sftp", 22}, {"ftps", 990}};
  struct Caso {
    const char* campo;
    const char* esquema;
    const char* host;
    int porta;
  } casos[] = {
      {"h", "ftp", "h", 21},
      {" SFTP://h:2222/ ", "sftp", "h", 2222},
      {"sftp://[::1]:2200", "sftp", "::1", 2200},
      {"sftp://[2001:db8::5]/", "sftp", "2001:db8::5", 22},
      {"ftps://10.0.0.5", "ftps", "10.0.0.5", 990},
      // A scheme it does not know is no scheme: the text is the host field.
      {"http://h", "ftp", "http", 21},
  };
  for (const Caso& c : casos) {
    const TEndereco e = LerEndereco(c.campo, kEsquemas);
    EXPECT_EQ(e.Esquema, c.esquema) << c.campo;
    EXPECT_EQ(e.Host, c.host) << c.campo;
    EXPECT_EQ(e.Porta, c.porta) << c.campo;
  }
}

}  // namespace
