#include "backup/delivery/EnviarFTP.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

#include "backup/delivery/CurlComum.h"
#include "backup/delivery/TextoEntrega.h"
#include "common/Caminhos.h"
#include "common/Texto.h"
#include "common/platform/plataforma.h"

namespace velbrak {

using entrega::TCurl;

EstadoCamposFTP CheckBoxCopiarServidorClick(bool CheckBoxCopiarServidor, bool& FChanged) {
  FChanged = true;
  EstadoCamposFTP e;
  e.EditHost = e.EditDiretorio = e.EditUsuario = e.EditSenhaServidor = CheckBoxCopiarServidor;
  return e;
}

void TProgressoFTP::FTPInicio(int64_t total) {
  if (total < 0) total = 0;
  escala_ = total > INT_MAX ? total / INT_MAX + 1 : 1;
  maximo_ = static_cast<int>(total / escala_);
  ui_.Progresso(0, maximo_);
}

void TProgressoFTP::FTPProgresso(int64_t contagem) {
  if (contagem < 0) contagem = 0;
  int64_t pos = contagem / escala_;
  if (pos > INT_MAX) pos = INT_MAX;
  ui_.Progresso(static_cast<int>(pos), maximo_);
  ui_.ProcessarMensagens();
}

namespace {

// A failure of the connection, the login or the folder: the step ends with "FTP: " + message.
struct TFalhaSessao {
  std::string Mensagem;
};

struct TContextoProgresso {
  TProgressoFTP* Progresso = nullptr;
  std::exception_ptr Erro;
};

int ProgressoCurl(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t enviados) {
  auto* c = static_cast<TContextoProgresso*>(p);
  try {
    c->Progresso->FTPProgresso(static_cast<int64_t>(enviados));
  } catch (...) {
    c->Erro = std::current_exception();
    return 1;  // abort the transfer; the error is raised again after it
  }
  return 0;
}

class TListaCurl {
 public:
  TListaCurl() = default;
  ~TListaCurl() {
    if (l_) curl_slist_free_all(l_);
  }
  TListaCurl(const TListaCurl&) = delete;
  TListaCurl& operator=(const TListaCurl&) = delete;
  void Adicionar(const std::string& s) {
    curl_slist* n = curl_slist_append(l_, s.c_str());
    if (!n) throw std::bad_alloc();
    l_ = n;
  }
  curl_slist* get() const { return l_; }

 private:
  curl_slist* l_ = nullptr;
};

class TArquivo {
 public:
  explicit TArquivo(std::FILE* f) : f_(f) {}
  ~TArquivo() {
    if (f_) std::fclose(f_);
  }
  TArquivo(const TArquivo&) = delete;
  TArquivo& operator=(const TArquivo&) = delete;
  std::FILE* get() const { return f_; }

 private:
  std::FILE* f_;
};

// One logged-in connection to the server, in the login folder or in the job's folder.
class TSessaoFTP {
 public:
  TSessaoFTP(const ParametrosFTP& p, std::string urlServidor, TProgressoFTP& progresso)
      : p_(p), urlServidor_(std::move(urlServidor)), progresso_(progresso) {}

  // Connects and logs in. Throws TFalhaSessao.
  void Entrar() {
    c_ = std::make_unique<TCurl>();
    CURL* h = c_->h();
    curl_easy_setopt(h, CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V4));
    curl_easy_setopt(h, CURLOPT_USERNAME, p_.EditUsuario.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, p_.EditSenhaServidor.c_str());
    if (p_.CheckBoxModoPassivo) {
      curl_easy_setopt(h, CURLOPT_FTPPORT, static_cast<const char*>(nullptr));
      curl_easy_setopt(h, CURLOPT_FTP_USE_EPSV, 0L);  // PASV, as an IPv4 client sends it
    } else {
      curl_easy_setopt(h, CURLOPT_FTPPORT, "-");     // PORT with the control connection's address
      curl_easy_setopt(h, CURLOPT_FTP_USE_EPRT, 0L);
    }
    // Each folder of the path is entered with its own CWD; a folder the server refuses to
    // enter is made with MKD and entered again.
    curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_MULTICWD));
    curl_easy_setopt(h, CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR));
    curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(h, CURLOPT_APPEND, 0L);
    // A stalled server ends the transfer instead of holding the run for good.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, p_.SegundosParado);
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, p_.SegundosParado);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, p_.SegundosParado);
    Sondar(urlServidor_);
  }

  // Enters the folder (pieces already escaped, joined by "/", ending with "/"), creating the
  // folders the server refuses to enter. Throws TFalhaSessao.
  void EntrarPasta(const std::string& pasta) {
    pasta_ = pasta;
    if (!pasta_.empty()) Sondar(urlServidor_ + pasta_);
  }

  // Uploads local under nome into the folder. false with the message when it fails.
  bool Enviar(const std::string& local, const std::string& nome, std::string& mensagem) {
    std::FILE* f = std::fopen(local.c_str(), "rb");
    if (!f) {
      const int e = errno;
      mensagem = "Não foi possível abrir o arquivo \"" + local + "\": " + plataforma::TextoSistemaErro(e);
      return false;
    }
    TArquivo arquivo(f);
    const int64_t tamanho = plataforma::TamanhoDe(local);
    CURL* h = c_->h();
    // Stored under a temporary name and renamed when whole.
    const std::string temporario = nome + ".parcial";
    const std::string url = urlServidor_ + pasta_ + entrega::EscaparUrl(temporario);
    TListaCurl renomear;
    renomear.Adicionar("RNFR " + temporario);
    renomear.Adicionar("RNTO " + nome);
    curl_easy_setopt(h, CURLOPT_POSTQUOTE, renomear.get());
    TContextoProgresso contexto;
    contexto.Progresso = &progresso_;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READDATA, arquivo.get());
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(tamanho >= 0 ? tamanho : -1));
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, ProgressoCurl);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &contexto);
    progresso_.FTPInicio(tamanho >= 0 ? tamanho : 0);
    c_->LimparErro();
    const CURLcode r = curl_easy_perform(h);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, static_cast<void*>(nullptr));
    curl_easy_setopt(h, CURLOPT_READDATA, static_cast<void*>(nullptr));
    curl_easy_setopt(h, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(h, CURLOPT_POSTQUOTE, static_cast<curl_slist*>(nullptr));
    if (contexto.Erro) std::rethrow_exception(contexto.Erro);
    if (r != CURLE_OK) {
      mensagem = c_->Mensagem(r, p_.EditSenhaServidor);
      return false;
    }
    return true;
  }

  // Deletes a partial file left in the folder; its own failure is ignored.
  void ApagarParcial(const std::string& nome) {
    if (!c_) return;
    CURL* h = c_->h();
    TListaCurl apagar;
    apagar.Adicionar("*DELE " + nome + ".parcial");
    curl_easy_setopt(h, CURLOPT_URL, (urlServidor_ + pasta_).c_str());
    curl_easy_setopt(h, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(h, CURLOPT_POSTQUOTE, apagar.get());
    curl_easy_perform(h);
    curl_easy_setopt(h, CURLOPT_POSTQUOTE, static_cast<curl_slist*>(nullptr));
  }

  // Ends the connection (QUIT) and releases the handle.
  void Desconectar() { c_.reset(); }

 private:
  // A transfer without data: logs in when there is no connection yet and walks to the folder
  // of the URL.
  void Sondar(const std::string& url) {
    CURL* h = c_->h();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    c_->LimparErro();
    const CURLcode r = curl_easy_perform(h);
    if (r != CURLE_OK) throw TFalhaSessao{c_->Mensagem(r, p_.EditSenhaServidor)};
  }

  const ParametrosFTP& p_;
  std::string urlServidor_;  // "ftp://host:port/"
  TProgressoFTP& progresso_;
  std::unique_ptr<TCurl> c_;
  std::string pasta_;
};

// The folder text as URL path: every non-empty piece escaped and followed by "/".
std::string PastaUrl(const std::string& pasta) {
  std::string r;
  for (const std::string& peca : nutil::SepararTexto(pasta, "/")) {
    if (peca.empty()) continue;
    r += entrega::EscaparUrl(peca);
    r += '/';
  }
  return r;
}

}  // namespace

void EnviarFTP(ParametrosFTP& p, bool& alterado, const TListaConjuntos& conjuntos,
               const std::string& FDirDestino, std::string& FErro, nutil::Interacao& ui,
               bool& EmFTP, std::vector<std::string>* enviados) {
  struct TFimFTP {
    bool& EmFTP;
    ~TFimFTP() { EmFTP = false; }
  } fim{EmFTP};

  const std::string pastaLocal = FDirDestino.empty() ? FDirDestino : nutil::IncluirDelimitador(FDirDestino);
  TProgressoFTP progresso(ui);
  try {
    const entrega::THostPorta hp = entrega::SepararHostPorta(p.EditHost, 21);
    TSessaoFTP sessao(p, entrega::UrlServidor("ftp", hp), progresso);
    sessao.Entrar();
    ui.Status("FTP");

    const std::string pasta = nutil::SubstituirTodos(p.EditDiretorio, "\\", "/");
    if (pasta != p.EditDiretorio) {
      p.EditDiretorio = pasta;
      alterado = true;
    }
    const std::string pastaUrl = PastaUrl(pasta);
    sessao.EntrarPasta(pastaUrl);

    EmFTP = true;
    for (const TBackupFile& conjunto : conjuntos) {
      for (const std::string& nome : conjunto.FileBackup) {
        ui.Status("FTP: " + pastaLocal + nome);
        std::string mensagem;
        if (sessao.Enviar(pastaLocal + nome, nome, mensagem)) {
          if (enviados) enviados->push_back(nome);
          continue;
        }
        nutil::AdicionarTexto(FErro, "FTP: " + nome + " " + mensagem, "\r\n", false);
        sessao.Desconectar();
        sessao.Entrar();
        sessao.EntrarPasta(pastaUrl);
        sessao.ApagarParcial(nome);
      }
    }
    EmFTP = false;
    sessao.Desconectar();
  } catch (const TFalhaSessao& f) {
    nutil::AdicionarTexto(FErro, "FTP: " + f.Mensagem, "\r\n", false);
  } catch (const std::exception& e) {
    // Anything else that stops the step (the network library that cannot start, a failure
    // raised by the window while it processed its messages) ends it the same way.
    nutil::AdicionarTexto(FErro, "FTP: " + entrega::OcultarSegredo(e.what(), p.EditSenhaServidor),
                          "\r\n", false);
  }
}

}  // namespace velbrak
