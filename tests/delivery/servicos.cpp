#include "delivery/servicos.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace teste {

// The value is fixed when the tests are configured; ServidorScript::Iniciar takes an empty one to
// mean that no suitable Python exists.
std::string Python() { return DELIVERY_PYTHON; }

std::string PythonComMoto() {
  static const std::string achado = [] {
    std::vector<std::string> candidatos;
    const std::string path = plataforma::VariavelAmbiente("PATH");
    for (const std::string& pasta : Linhas(path, ":"))
      if (!pasta.empty()) candidatos.push_back(pasta + "/python3");
    candidatos.emplace_back("/usr/bin/python3");
    for (const std::string& c : candidatos) {
      if (!plataforma::ArquivoExecutavel(c)) continue;
      std::string saida;
      if (Executar(c, {"-c", "import moto.server, boto3"}, &saida) == 0) return c;
    }
    return std::string();
  }();
  return achado;
}

// Splits without dropping empty pieces: "a\nb\n" with "\n" gives "a", "b" and "", while an empty
// text gives no lines at all. The separator must not be empty, or the position would never
// advance.
std::vector<std::string> Linhas(const std::string& texto, const std::string& separador) {
  std::vector<std::string> r;
  if (texto.empty()) return r;
  size_t i = 0;
  for (;;) {
    size_t p = texto.find(separador, i);
    if (p == std::string::npos) {
      r.push_back(texto.substr(i));
      return r;
    }
    r.push_back(texto.substr(i, p - i));
    i = p + separador.size();
  }
}

int Executar(const std::string& programa, const std::vector<std::string>& argumentos, std::string* saida) {
  plataforma::TProcesso p;
  if (!p.Iniciar(programa, argumentos)) return -1;
  std::string s;
  char buf[4096];
  // Read to the end before waiting: a child that fills the pipe blocks until someone reads, so
  // waiting first could hang both sides.
  for (long n; (n = p.Ler(buf, sizeof buf)) > 0;) s.append(buf, static_cast<size_t>(n));
  if (saida) *saida = s;
  return p.Aguardar();
}

bool CriarCertificados(const fs::path& pasta, Certificados& c, std::string& erro) {
  const std::string openssl = plataforma::LocalizarPrograma("openssl");
  if (openssl.empty()) {
    erro = "no openssl program to make certificates";
    return false;
  }
  fs::create_directories(pasta);
  c.ca = pasta / "ca.pem";
  c.cert = pasta / "servidor.pem";
  c.chave = pasta / "servidor.key";
  const fs::path chaveCa = pasta / "ca.key";
  // Order matters: the first command makes the authority's certificate and key, and the second
  // signs the server's certificate with them. The subjectAltName carries the IP because clients
  // check the address they connected to against it.
  const std::vector<std::vector<std::string>> passos = {
      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
       chaveCa.string(), "-out", c.ca.string(), "-days", "2", "-subj", "/CN=Autoridade de teste"},
      {"req",
       "-x509",
       "-newkey",
       "ec",
       "-pkeyopt",
       "ec_paramgen_curve:P-256",
       "-nodes",
       "-keyout",
       c.chave.string(),
       "-out",
       c.cert.string(),
       "-days",
       "2",
       "-subj",
       "/CN=127.0.0.1",
       "-addext",
       "subjectAltName=IP:127.0.0.1",
       "-CA",
       c.ca.string(),
       "-CAkey",
       chaveCa.string()}};
  for (const auto& args : passos) {
    std::string saida;
    if (Executar(openssl, args, &saida) != 0) {
      erro = "openssl failed: " + saida;
      return false;
    }
  }
  return true;
}

bool ServidorScript::Iniciar(const std::string& script, const std::vector<std::string>& argumentos,
                             std::string& erro, const std::string& interpretador) {
  const std::string python = interpretador.empty() ? Python() : interpretador;
  if (python.empty()) {
    erro = "no Python 3 with pyftpdlib and aiosmtpd was found when the tests were configured";
    return false;
  }
  std::vector<std::string> args{std::string(CORVANE_TEST_DIR) + "/services/" + script};
  args.insert(args.end(), argumentos.begin(), argumentos.end());
  if (!processo_.Iniciar(python, args)) {
    erro = "cannot start " + python + ": " + plataforma::TextoSistemaErro(plataforma::UltimoErro());
    return false;
  }
  // The script prints "PORT=<n>" once it listens, and nothing more on this pipe. It ends by
  // itself if this process dies, so a crashed test leaves no server behind.
  std::string saida;
  char buf[256];
  for (;;) {
    const size_t fim = saida.find('\n');
    if (fim != std::string::npos) {
      const std::string linha = saida.substr(0, fim);
      if (linha.rfind("PORT=", 0) == 0) {
        porta_ = std::stoi(linha.substr(5));
        return porta_ > 0;
      }
      saida.erase(0, fim + 1);
      continue;
    }
    const long n = processo_.Ler(buf, sizeof buf);
    if (n <= 0) break;
    saida.append(buf, static_cast<size_t>(n));
  }
  erro = script + " ended before it listened: " + saida;
  Parar();
  return false;
}

void ServidorScript::Parar() {
  // Makes repeated calls harmless, including one after a failed start.
  if (!processo_.Ativo()) return;
  processo_.Encerrar(0);
  processo_.Aguardar();
  // A fresh process object lets the same ServidorScript be started again.
  processo_ = plataforma::TProcesso();
}

std::vector<Mensagem> LerMensagens(const fs::path& pastaEmails, const fs::path& pastaSaida) {
  std::vector<Mensagem> r;
  fs::create_directories(pastaEmails);
  plataforma::TProcesso p;
  if (!p.Iniciar(Python(), {std::string(CORVANE_TEST_DIR) + "/delivery/ler_emails.py", pastaEmails.string(),
                            pastaSaida.string()}))
    throw std::runtime_error("cannot run ler_emails.py");
  std::string saida;
  char buf[4096];
  for (long n; (n = p.Ler(buf, sizeof buf)) > 0;) saida.append(buf, static_cast<size_t>(n));
  if (p.Aguardar() != 0) throw std::runtime_error("ler_emails.py failed: " + saida);

  std::vector<fs::path> pastas;
  for (const auto& e : fs::directory_iterator(pastaSaida))
    if (e.is_directory()) pastas.push_back(e.path());
  // Directory iteration has no defined order; sorting by path makes the order of the messages
  // repeatable.
  std::sort(pastas.begin(), pastas.end());
  for (const fs::path& d : pastas) {
    Mensagem m;
    for (const std::string& l : Linhas(Ler(d / "cabecalhos"), "\n")) {
      // Splits at the first ": ", so a value may contain another one: "Subject: a: b" gives
      // "Subject" and "a: b".
      const size_t dp = l.find(": ");
      if (dp == std::string::npos) continue;
      const std::string nome = l.substr(0, dp), valor = l.substr(dp + 2);
      // Anexo may occur several times and each one is kept in order, whereas any other repeated
      // header keeps its last value.
      if (nome == "Anexo") {
        m.anexos.push_back(valor);
        m.bytesAnexo[valor] = Ler(d / "anexos" / valor);
      } else {
        m.cabecalhos[nome] = valor;
      }
    }
    m.corpo = Ler(d / "corpo");
    for (const std::string& l : Linhas(Ler(d / "envelope"), "\n")) {
      // Each tag is five characters with its space, hence substr(5). RCPT lines add up, one per
      // recipient, while FROM and AUTH keep the last seen.
      if (l.rfind("FROM ", 0) == 0) m.remetenteEnvelope = l.substr(5);
      if (l.rfind("RCPT ", 0) == 0) m.destinatariosEnvelope.push_back(l.substr(5));
      if (l.rfind("AUTH ", 0) == 0) m.loginEnvelope = l.substr(5);
    }
    r.push_back(std::move(m));
  }
  return r;
}

bool ServidorS3::Iniciar(const fs::path& pasta, std::string& erro) {
  python_ = PythonComMoto();
  if (python_.empty()) {
    erro = "no python3 with moto's server and boto3 was found (scripts/install-deps installs moto[server])";
    return false;
  }
  if (plataforma::LocalizarPrograma("rclone").empty()) {
    erro = "rclone is missing (scripts/install-deps)";
    return false;
  }
  fs::create_directories(pasta);
  const std::string credenciais = (pasta / "credenciais").string();
  if (!servidor_.Iniciar("s3_server.py",
                         {"--credentials", credenciais, "--bucket", "copias", "--lock-bucket", "copias-trava",
                          "--stderr", (pasta / "s3.err").string()},
                         erro, python_))
    return false;
  for (const std::string& l : Linhas(teste::Ler(credenciais), "\n")) {
    if (l.rfind("ACCESS_KEY=", 0) == 0) chave_ = l.substr(11);
    if (l.rfind("SECRET_KEY=", 0) == 0) segredo_ = l.substr(11);
  }
  endereco_ = "http://127.0.0.1:" + std::to_string(servidor_.Porta());
  rcloneConf_ = (pasta / "rclone.conf").string();
  Escrever(
      rcloneConf_,
      "[s3]\ntype = s3\nprovider = Other\nregion = us-east-1\nforce_path_style = true\naccess_key_id = " +
          chave_ + "\nsecret_access_key = " + segredo_ + "\nendpoint = " + endereco_ + "\n");
  plataforma::DefinirSomenteDono(rcloneConf_);
  return true;
}

Saida ServidorS3::Rclone(std::vector<std::string> argumentos) const {
  argumentos.insert(argumentos.begin(), {"--config", rcloneConf_});
  // This machine's AWS_CA_BUNDLE may name a bundle rclone cannot load.
  AmbienteTemp semPacoteCA("AWS_CA_BUNDLE", nullptr);
  return Rodar("rclone", argumentos);
}

std::vector<std::string> ServidorS3::Listar(const std::string& pasta) const {
  const Saida s = Rclone({"lsf", "-R", "--files-only", "s3:" + pasta});
  std::vector<std::string> r;
  for (const std::string& l : Linhas(s.texto, "\n"))
    if (!l.empty()) r.push_back(l);
  std::sort(r.begin(), r.end());
  return r;
}

std::string ServidorS3::Ler(const std::string& objeto) const { return Rclone({"cat", "s3:" + objeto}).texto; }

size_t ServidorS3::EnviosAbertos(const std::string& bucket) const {
  const Saida s = Rclone({"backend", "list-multipart-uploads", "s3:" + bucket});
  size_t n = 0;
  for (size_t p = 0; (p = s.texto.find("\"UploadId\"", p)) != std::string::npos; ++p) ++n;
  return n;
}

}  // namespace teste
