#include "backup/delivery/ClienteSmtp.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <random>

#include "backup/delivery/ConfiguracaoEntrega.h"
#include "backup/delivery/CurlComum.h"
#include "backup/delivery/TextoEntrega.h"
#include "common/ArvoreArquivos.h"
#include "common/Caminhos.h"
#include "common/OperacoesArquivo.h"
#include "common/Texto.h"
#include "common/platform/plataforma.h"

namespace velbrak {

namespace {

// ---- addresses and headers ------------------------------------------------------------------

// The entries of an address list: split at ";" and ",", except inside quotes or "<...>";
// blanks trimmed, empty entries dropped.
std::vector<std::string> EntradasEndereco(const std::string& lista) {
  std::vector<std::string> r;
  std::string atual;
  bool aspas = false, angulo = false;
  auto fechar = [&] {
    std::string t = nutil::Aparar(atual);
    if (!t.empty()) r.push_back(t);
    atual.clear();
  };
  for (char c : lista) {
    if (c == '"' && !angulo) aspas = !aspas;
    else if (c == '<' && !aspas) angulo = true;
    else if (c == '>' && !aspas) angulo = false;
    if ((c == ';' || c == ',') && !aspas && !angulo) {
      fechar();
      continue;
    }
    atual += c;
  }
  fechar();
  return r;
}

// The mailbox of an entry: the text between "<" and ">", or the whole entry. A mailbox that
// could change the SMTP command it goes into (blanks, control characters, angle brackets) is
// refused.
std::string Caixa(const std::string& entrada) {
  std::string c = entrada;
  const size_t a = entrada.rfind('<');
  const size_t f = entrada.rfind('>');
  if (a != std::string::npos && f != std::string::npos && a < f) c = entrada.substr(a + 1, f - a - 1);
  c = nutil::Aparar(c);
  for (unsigned char ch : c)
    if (ch <= ' ' || ch == 0x7F || ch == '<' || ch == '>')
      throw TErroEmail("Endereço de email inválido: " + entrada);
  return c;
}

bool SoAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

std::string Base64(const std::string& s) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string r;
  size_t i = 0;
  for (; i + 2 < s.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(s[i]) << 16) |
                       (static_cast<unsigned char>(s[i + 1]) << 8) | static_cast<unsigned char>(s[i + 2]);
    r += t[v >> 18];
    r += t[(v >> 12) & 63];
    r += t[(v >> 6) & 63];
    r += t[v & 63];
  }
  if (i < s.size()) {
    unsigned v = static_cast<unsigned char>(s[i]) << 16;
    if (i + 1 < s.size()) v |= static_cast<unsigned char>(s[i + 1]) << 8;
    r += t[v >> 18];
    r += t[(v >> 12) & 63];
    r += i + 1 < s.size() ? t[(v >> 6) & 63] : '=';
    r += '=';
  }
  return r;
}

// A header value on one line: line breaks become blanks, so no value can start a header of
// its own.
std::string UmaLinha(std::string s) {
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}

// A header text as RFC 2047 encoded words when it is not plain ASCII. Words are cut at
// character boundaries and stay within 75 characters.
std::string CodificarCabecalho(const std::string& texto) {
  std::string s = UmaLinha(texto);
  if (SoAscii(s)) return s;
  std::string r;
  size_t i = 0;
  while (i < s.size()) {
    size_t fim = i;
    // 45 bytes give 60 characters of Base64, within the 75 of an encoded word.
    while (fim < s.size() && fim - i < 45) {
      size_t n = 1;
      const unsigned char c = static_cast<unsigned char>(s[fim]);
      if (c >= 0xF0) n = 4;
      else if (c >= 0xE0) n = 3;
      else if (c >= 0xC0) n = 2;
      if (fim - i + n > 45 && fim > i) break;
      fim += n;
    }
    if (fim > s.size()) fim = s.size();
    if (!r.empty()) r += ' ';
    r += "=?UTF-8?B?" + Base64(s.substr(i, fim - i)) + "?=";
    i = fim;
  }
  return r;
}

// An address list for a header: entries joined by ", ", a non-ASCII display name encoded.
std::string CabecalhoEnderecos(const std::vector<std::string>& entradas) {
  std::string r;
  for (const std::string& e : entradas) {
    std::string t = UmaLinha(e);
    const size_t a = t.rfind('<');
    if (a != std::string::npos && a > 0 && !SoAscii(t.substr(0, a))) {
      std::string nome = nutil::Aparar(t.substr(0, a));
      if (nome.size() >= 2 && nome.front() == '"' && nome.back() == '"')
        nome = nome.substr(1, nome.size() - 2);
      t = CodificarCabecalho(nome) + " " + t.substr(a);
    }
    if (!r.empty()) r += ", ";
    r += t;
  }
  return r;
}

std::string DataRfc5322() {
  static const char* dias[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* meses[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::tm t = plataforma::HoraUtc(plataforma::SegundosAgora()).value_or(std::tm{});
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d +0000", dias[t.tm_wday % 7], t.tm_mday,
                meses[t.tm_mon % 12], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

std::string IdMensagem(const std::string& remetente) {
  std::string dominio = "localhost";
  const size_t arroba = remetente.rfind('@');
  if (arroba != std::string::npos && arroba + 1 < remetente.size()) dominio = remetente.substr(arroba + 1);
  std::random_device rd;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%llx.%08x%08x",
                static_cast<unsigned long long>(std::chrono::system_clock::now().time_since_epoch().count()),
                static_cast<unsigned>(rd()), static_cast<unsigned>(rd()));
  return "<" + std::string(buf) + "@" + dominio + ">";
}

using TMime = std::unique_ptr<curl_mime, decltype(&curl_mime_free)>;

// The text part's type: the caller's, with the UTF-8 charset added to a text type without one.
std::string TipoTexto(const std::string& tipo) {
  std::string t = nutil::Aparar(UmaLinha(tipo));
  if (t.empty()) t = "text/plain";
  if (nutil::MaiusculasAscii(t).rfind("TEXT/", 0) == 0 &&
      nutil::MaiusculasAscii(t).find("CHARSET") == std::string::npos)
    t += "; charset=UTF-8";
  return t;
}

void VerificarLegivel(const std::string& caminho) {
  std::FILE* f = std::fopen(caminho.c_str(), "rb");
  if (!f) {
    const int e = errno;
    throw TErroEmail("Não foi possível abrir o arquivo \"" + caminho +
                     "\": " + plataforma::TextoSistemaErro(e));
  }
  std::fclose(f);
}

// One message: the body, then each entry as an application/octet-stream part named after its
// file, streamed from disk.
TMime MontarMensagem(CURL* h, const std::string& corpo, const std::string& tipo,
                     const std::vector<TAnexoEmail>& anexos, size_t de, size_t ate) {
  TMime mime(curl_mime_init(h), curl_mime_free);
  if (!mime) throw std::bad_alloc();
  curl_mimepart* texto = curl_mime_addpart(mime.get());
  curl_mime_data(texto, corpo.data(), corpo.size());
  curl_mime_type(texto, tipo.c_str());
  curl_mime_encoder(texto, "quoted-printable");
  for (size_t i = de; i < ate; ++i) {
    const std::string& caminho = anexos[i].Caminho;
    VerificarLegivel(caminho);
    curl_mimepart* parte = curl_mime_addpart(mime.get());
    if (curl_mime_filedata(parte, caminho.c_str()) != CURLE_OK)
      throw TErroEmail("Não foi possível ler o arquivo \"" + caminho + "\"");
    curl_mime_type(parte, "application/octet-stream");
    curl_mime_encoder(parte, "base64");
    const std::string nome = nutil::ExtrairNome(caminho);
    if (SoAscii(nome) && nome.find_first_of("\"\\\r\n") == std::string::npos) {
      curl_mime_filename(parte, nome.c_str());
    } else {
      // A name that a quoted parameter cannot carry travels in the RFC 2231 form.
      curl_mime_filename(parte, nullptr);
      std::string codificado;
      static const char* hex = "0123456789ABCDEF";
      for (unsigned char c : nome) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
            c == '-' || c == '_') {
          codificado += static_cast<char>(c);
        } else {
          codificado += '%';
          codificado += hex[c >> 4];
          codificado += hex[c & 15];
        }
      }
      curl_slist* cab = curl_slist_append(
          nullptr, ("Content-Disposition: attachment; filename*=UTF-8''" + codificado).c_str());
      if (!cab) throw std::bad_alloc();
      curl_mime_headers(parte, cab, 1);  // the part owns the list
    }
  }
  return mime;
}

// What the transfer's callback hears.
struct TAndamentoEnvio {
  const std::function<void(int64_t, int64_t)>& andamento;
  const nutil::TCancelamento* cancelamento;
};

int AndamentoCurl(void* dados, curl_off_t, curl_off_t, curl_off_t total, curl_off_t feito) {
  const auto* a = static_cast<const TAndamentoEnvio*>(dados);
  a->andamento(feito, total);
  // The run stops (a signal, the user's stop): the message ends unsent (a server keeps nothing
  // of a message that did not end).
  return nutil::ParadaPedida(a->cancelamento) ? 1 : 0;
}

// The recipients of a mailing, read from its lists; an empty To list has already taken the Bcc
// list, or else the Cc list.
struct TEnderecos {
  std::vector<std::string> Para, Ocultas, Copias, ResponderPara;
};

void EnviarMensagens(const TMensagemEmail& m, const TEnderecos& enderecos, const std::string& corpo,
                     const std::vector<TAnexoEmail>& anexos,
                     const std::function<void(int64_t, int64_t)>& andamento) {
  const std::vector<std::string>& para = enderecos.Para;
  const std::vector<std::string>& copias = enderecos.Copias;
  const std::vector<std::string>& ocultas = enderecos.Ocultas;
  const TEndereco hp = LerHostPorta(m.Host, 25);
  const std::string url = entrega::UrlServidor("smtp", hp);
  const entrega::TConfiguracaoEntrega conf = entrega::LerConfiguracaoEntrega();
  // A login goes over TLS, except to this machine or to a relay the installation trusts.
  const bool exigirTls = !m.Usuario.empty() && !entrega::SenhaSemTLSPermitida(hp.Host, conf);

  // The lists outlive the handle that points at them.
  entrega::TListaCurl destinos;
  entrega::TListaCurl cabecalhos;
  entrega::TCurl c;
  CURL* h = c.h();
  c.DefinirServidor(hp);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // STARTTLS when the server offers it, with the certificate checked against the system's
  // store and the site's CA file; plain SMTP otherwise, unless a password would go in clear.
  curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(exigirTls ? CURLUSESSL_ALL : CURLUSESSL_TRY));
  c.ConfiarCA(conf.ArquivoCA);
  if (!m.Usuario.empty()) {
    curl_easy_setopt(h, CURLOPT_USERNAME, m.Usuario.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, m.Senha.c_str());
  }

  const std::string remetente = m.Remetente.empty() ? std::string() : Caixa(m.Remetente);
  const std::string mailFrom = "<" + remetente + ">";
  curl_easy_setopt(h, CURLOPT_MAIL_FROM, mailFrom.c_str());
  for (const auto* lista : {&para, &copias, &ocultas})
    for (const std::string& e : *lista) destinos.Adicionar("<" + Caixa(e) + ">");
  curl_easy_setopt(h, CURLOPT_MAIL_RCPT, destinos.get());

  cabecalhos.Adicionar("Date: " + DataRfc5322());
  cabecalhos.Adicionar("From: " + CabecalhoEnderecos(EntradasEndereco(m.Remetente)));
  cabecalhos.Adicionar("To: " + CabecalhoEnderecos(para));
  if (!copias.empty()) cabecalhos.Adicionar("Cc: " + CabecalhoEnderecos(copias));
  if (!enderecos.ResponderPara.empty())
    cabecalhos.Adicionar("Reply-To: " + CabecalhoEnderecos(enderecos.ResponderPara));
  cabecalhos.Adicionar("Subject: " + CodificarCabecalho(m.Assunto));
  cabecalhos.Adicionar("Message-ID: " + IdMensagem(remetente));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, cabecalhos.get());

  size_t i = 0;
  do {
    // Entries while the running total stays within the limit; always at least one.
    const size_t de = i;
    int64_t total = 0;
    while (i < anexos.size()) {
      if (i > de && m.TamanhoMaximo > 0 && total + anexos[i].Tamanho > m.TamanhoMaximo) break;
      total += anexos[i].Tamanho;
      ++i;
    }
    TMime mime = MontarMensagem(h, corpo, TipoTexto(m.TipoConteudo), anexos, de, i);
    curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
    const TAndamentoEnvio andamentoEnvio{andamento, m.Cancelamento};
    if (andamento) {
      curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &AndamentoCurl);
      curl_easy_setopt(h, CURLOPT_XFERINFODATA, &andamentoEnvio);
    }
    c.LimparErro();
    const CURLcode r = curl_easy_perform(h);
    curl_easy_setopt(h, CURLOPT_MIMEPOST, static_cast<curl_mime*>(nullptr));
    if (r == CURLE_USE_SSL_FAILED && exigirTls)
      throw TErroEmail(entrega::TextoSenhaSemTLS(
          "SMTP", hp.Host, hp.Porta, "um servidor que ofereça STARTTLS (em geral a porta 587)", conf));
    if (r != CURLE_OK) throw TErroEmail(c.Mensagem(r, m.Senha));
  } while (i < anexos.size());
}

}  // namespace

std::vector<TAnexoEmail> MontarAnexosEmail(const std::string& anexos, int32_t tamanhoMaximo) {
  std::vector<TAnexoEmail> r;
  for (const std::string& caminho : nutil::SepararTexto(anexos, ";")) {
    if (caminho.empty()) continue;
    const int64_t tamanho = nutil::TamanhoArquivo(caminho);
    if (tamanhoMaximo >= 1 && tamanho > tamanhoMaximo) {
      nutil::TListaItens partes;
      try {
        nutil::DividirArquivo(caminho, nutil::ExtrairPasta(caminho), &partes, tamanhoMaximo);
      } catch (...) {
        // A piece that could not be written (a full disk) takes the pieces made so far along.
        for (const nutil::TItemLista& p : partes) plataforma::ApagarArquivo(p.Texto);
        for (const TAnexoEmail& a : r)
          if (a.Parte) plataforma::ApagarArquivo(a.Caminho);
        throw;
      }
      for (const nutil::TItemLista& p : partes) r.push_back({p.Texto, p.Valor, true});
    } else {
      r.push_back({caminho, tamanho, false});
    }
  }
  return r;
}

std::string TextoQuantAnexos(const std::vector<TAnexoEmail>& anexos, const std::string& separador) {
  int64_t total = 0;
  for (const TAnexoEmail& a : anexos) total += a.Tamanho;
  return "Quant de anexos: " + std::to_string(anexos.size()) +
         " Tamanho Total: " + nutil::FormatarMilhares(total, separador) + " b";
}

void EnviarEmailDireto(const TMensagemEmail& m, const std::function<void(int64_t, int64_t)>& andamento) {
  TEnderecos enderecos{EntradasEndereco(m.Destinatarios), EntradasEndereco(m.CopiasOcultas),
                       EntradasEndereco(m.Copias), EntradasEndereco(m.ResponderPara)};
  if (enderecos.Para.empty()) enderecos.Para.swap(enderecos.Ocultas);
  if (enderecos.Para.empty()) enderecos.Para.swap(enderecos.Copias);
  if (enderecos.Para.empty()) return;

  std::vector<TAnexoEmail> anexos;
  // The pieces go whatever the outcome of the sending; a file the caller named is never deleted.
  auto apagarPecas = [&] {
    const nutil::TListaTextos dados = nutil::SepararTexto(m.Anexos, ";");
    for (const TAnexoEmail& a : anexos) {
      if (!a.Parte) continue;
      bool doChamador = false;
      for (const std::string& d : dados) doChamador = doChamador || d == a.Caminho;
      if (!doChamador) plataforma::ApagarArquivo(a.Caminho);
    }
  };
  try {
    std::string corpo = entrega::TextoMemo(m.Corpo);
    if (!m.Anexos.empty()) {
      anexos = MontarAnexosEmail(m.Anexos, m.TamanhoMaximo);
      corpo += "\r\n\r\n" + TextoQuantAnexos(anexos, entrega::SeparadorMilharLocal());
      corpo = entrega::TextoMemo(corpo);
    }

    EnviarMensagens(m, enderecos, corpo, anexos, andamento);
    apagarPecas();
  } catch (const std::exception& e) {
    apagarPecas();
    throw TErroEmail(entrega::OcultarSegredo(e.what(), m.Senha));
  }
}

}  // namespace velbrak
