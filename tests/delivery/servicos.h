// What the delivery tests share beyond tests/suporte/apoio.h: repeatable bytes, lines of a
// reply, and the loopback FTP, SFTP, SMTP and S3 servers (tests/services/*.py), each started on a free
// port by the test that uses it and stopped when it ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/platform/plataforma.h"
#include "suporte/apoio.h"

namespace teste {

namespace fs = std::filesystem;

// The Python interpreter that has pyftpdlib and aiosmtpd; empty when the build found none.
std::string Python();

// The Python interpreter that has moto's server (and boto3), found when first asked: the first
// python3 on PATH that imports them, else the distribution's own. Empty when none does.
std::string PythonComMoto();

std::vector<std::string> Linhas(const std::string& texto, const std::string& separador = "\r\n");

// A server script run by the Python interpreter; Iniciar waits for its "PORT=" line.
class ServidorScript {
 public:
  ~ServidorScript() { Parar(); }
  // false (with the reason in erro) when the server does not start. interpretador: the Python
  // that runs the script (empty: Python()).
  bool Iniciar(const std::string& script, const std::vector<std::string>& argumentos, std::string& erro,
               const std::string& interpretador = {});
  int Porta() const { return porta_; }
  void Parar();  // kills the server and waits for it; nothing when it is not running

 private:
  plataforma::TProcesso processo_;
  int porta_ = 0;
};

// An S3 server (moto, tests/services/s3_server.py) on loopback with signatures checked, its
// buckets "copias" and "copias-trava" (the latter with Object Lock), the keys of a user that may
// do anything there, and rclone configured to read it back (owner-only, the secret in no
// command line).
class ServidorS3 {
 public:
  // false with the reason when moto, rclone or the server is missing.
  bool Iniciar(const fs::path& pasta, std::string& erro);
  void Parar() { servidor_.Parar(); }
  const std::string& Endereco() const { return endereco_; }  // "http://127.0.0.1:<port>"
  const std::string& Chave() const { return chave_; }
  const std::string& Segredo() const { return segredo_; }
  const std::string& Python() const { return python_; }
  // rclone with these arguments after its configuration ("s3:copias/pasta/...").
  Saida Rclone(std::vector<std::string> argumentos) const;
  // The keys below a folder of a bucket as rclone lists them ("copias/loja"), sorted.
  std::vector<std::string> Listar(const std::string& pasta) const;
  // The bytes of an object as rclone reads them ("copias/loja/a.zip").
  std::string Ler(const std::string& objeto) const;
  // How many multipart uploads of a bucket are open, as rclone sees them.
  size_t EnviosAbertos(const std::string& bucket) const;

 private:
  ServidorScript servidor_;
  std::string python_, endereco_, chave_, segredo_, rcloneConf_;
};

// Runs a program to its end: its exit code (-1 when it cannot start), its output in saida.
int Executar(const std::string& programa, const std::vector<std::string>& argumentos,
             std::string* saida = nullptr);

// A certificate authority of the test's own and a server certificate it signed for
// 127.0.0.1 (openssl). false with the reason when openssl is missing or fails.
struct Certificados {
  fs::path ca, cert, chave;
};
bool CriarCertificados(const fs::path& pasta, Certificados& c, std::string& erro);

// A message as ler_emails.py read it.
struct Mensagem {
  std::map<std::string, std::string> cabecalhos;  // From, To, Cc, Reply-To, Subject, X-...
  std::vector<std::string> anexos;                // attachment file names, in order
  std::map<std::string, std::string> bytesAnexo;  // name -> decoded bytes
  std::string corpo;                              // decoded text of the body
  std::string remetenteEnvelope;
  std::vector<std::string> destinatariosEnvelope;
  std::string loginEnvelope;  // login name, empty without AUTH
};

// Reads every message stored in pastaEmails with ler_emails.py.
std::vector<Mensagem> LerMensagens(const fs::path& pastaEmails, const fs::path& pastaSaida);

}  // namespace teste
