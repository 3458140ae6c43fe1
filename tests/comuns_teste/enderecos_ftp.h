// Addresses of the FTP family as a job gives them (the host field, the folder field) and as the
// run names the server's folder: the summary, the history and the mail show that name.
#pragma once

namespace teste {

struct EnderecoFtp {
  const char* host;
  const char* pasta;
  const char* endereco;
};

inline constexpr EnderecoFtp kEnderecosFtp[] = {
    {"sftp://backup.exemplo.com:2222", "/srv/backup/diario",
     "sftp://backup.exemplo.com:2222/srv/backup/diario/"},
    {"SFTP://h/", "copias\\diarias", "sftp://h:22/~/copias/diarias/"},
    {"sftp://h", "", "sftp://h:22/~/"},
    {"ftpes://h", "backup", "ftpes://h:21/backup/"},
    {"ftpes://ftp.exemplo.com", "copias", "ftpes://ftp.exemplo.com:21/copias/"},
    {"ftps://h:9990", "a//b/", "ftps://h:9990/a/b/"},
    {"h", "/backup", "ftp://h:21/backup/"},
    {"ftp.exemplo.com", "", "ftp://ftp.exemplo.com:21/"},
    {"192.0.2.1:2121", "", "ftp://192.0.2.1:2121/"},
    {"sftp://[::1]:2200", "copias", "sftp://[::1]:2200/~/copias/"},
    {"[2001:db8::5]", "", "ftp://[2001:db8::5]:21/"},
};

}  // namespace teste
