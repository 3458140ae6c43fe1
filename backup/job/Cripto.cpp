/*
 * Converts passwords between UTF-8 text and the form kept in the job file. On the way in, the text
 * becomes Windows-1252 bytes, is encrypted with triple DES in 8-bit CFB mode and is written as
 * base64; reading runs the same steps backwards. Key and initial vector are derived on each call
 * from a passphrase fixed at build time, so a build with another passphrase cannot recover
 * passwords stored by this one. Callers check with CabeEmWin1252 before storing.
 */
#include "backup/job/Cripto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "build_settings.h"
#include "common/Texto.h"
#include "common/platform/SemCopia.h"
#include "common/platform/plataforma.h"

namespace velbrak {

namespace {

// Gives -1 for a character that is no hex digit, which FraseDaConstrucao turns into a compile
// error.
constexpr int ValorHex(char c) {
  return (c >= '0' && c <= '9')   ? c - '0'
         : (c >= 'a' && c <= 'f') ? c - 'a' + 10
         : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                  : -1;
}

// The integer division drops the NUL: 8 digits make sizeof 9, and 9 / 2 gives 4 bytes.
constexpr size_t kTamanhoFrase = sizeof(CORVANE_PASSPHRASE_HEX) / 2;  // the literal ends in NUL

// The passphrase of the build, checked when the program is compiled.
consteval std::array<unsigned char, kTamanhoFrase> FraseDaConstrucao() {
  constexpr const char* hex = CORVANE_PASSPHRASE_HEX;
  static_assert((sizeof(CORVANE_PASSPHRASE_HEX) - 1) % 2 == 0 && sizeof(CORVANE_PASSPHRASE_HEX) > 1,
                "CORVANE_PASSPHRASE_HEX must hold an even, non-zero number of hex digits");
  std::array<unsigned char, kTamanhoFrase> r{};
  for (size_t i = 0; i < kTamanhoFrase; ++i) {
    int a = ValorHex(hex[2 * i]), b = ValorHex(hex[2 * i + 1]);
    // In a consteval function a throw that is reached cannot be evaluated, so a bad digit stops
    // the build instead of failing at run time.
    if (a < 0 || b < 0) throw "CORVANE_PASSPHRASE_HEX holds a character that is no hex digit";
    r[i] = static_cast<unsigned char>(a * 16 + b);
  }
  return r;
}

// Computed by the compiler, so no parsing and no error path remain at run time.
constexpr auto kFrase = FraseDaConstrucao();

// Key material of one call; wiped whatever happens.
struct TChave : private plataforma::TSemCopia {
  unsigned char frase[kTamanhoFrase];
  unsigned char resumo[EVP_MAX_MD_SIZE] = {};
  unsigned char chave[24] = {};  // three DES keys: digest bytes 0-7, 8-15, 16-19 and four zeros
  unsigned char vetor[8] = {};   // the initial vector
  ~TChave() {
    OPENSSL_cleanse(resumo, sizeof resumo);
    OPENSSL_cleanse(chave, sizeof chave);
    OPENSSL_cleanse(vetor, sizeof vetor);
  }
};

struct TLiberarContexto {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }  // clears the state
};
using TContextoCifra = std::unique_ptr<EVP_CIPHER_CTX, TLiberarContexto>;

[[noreturn]] void Falhou() { throw std::runtime_error("Falha na biblioteca de criptografia"); }

// Fills chave and vetor from the passphrase. Any change to these steps makes passwords already
// stored in job files unreadable.
void Derivar(TChave& k) {
  std::memcpy(k.frase, kFrase.data(), kTamanhoFrase);
  unsigned int n = 0;
  if (EVP_Digest(k.frase, kTamanhoFrase, k.resumo, &n, EVP_sha1(), nullptr) != 1 || n != 20) Falhou();
  // SHA-1 gives 20 bytes and the key takes 24; the last four stay zero only because chave is
  // zero-initialised.
  std::memcpy(k.chave, k.resumo, 20);
  // The initial vector: the single-block encryption of eight zero bytes under the key.
  TContextoCifra ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_des_ede3_ecb(), nullptr, k.chave, nullptr) != 1) Falhou();
  // The input is exactly one 8-byte block, so no padding is wanted and no final call is made.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  const unsigned char zeros[8] = {};
  int saida = 0;
  if (EVP_EncryptUpdate(ctx.get(), k.vetor, &saida, zeros, 8) != 1 || saida != 8) Falhou();
}

std::string Cfb8(std::string_view entrada, bool cifrar) {
  // An empty password is thus stored as empty text, and empty text reads back as an empty
  // password.
  if (entrada.empty()) return {};
  TChave k;
  Derivar(k);
  TContextoCifra ctx(EVP_CIPHER_CTX_new());
  if (!ctx ||
      EVP_CipherInit_ex(ctx.get(), EVP_des_ede3_cfb8(), nullptr, k.chave, k.vetor, cifrar ? 1 : 0) != 1)
    Falhou();
  // CFB with 8-bit feedback handles one byte at a time, so output and input have equal length and
  // no padding or final step is needed.
  std::string saida(entrada.size(), '\0');
  size_t feito = 0;
  while (feito < entrada.size()) {
    // OpenSSL takes the length as an int, so the input goes in pieces of at most 1 MiB. The
    // context carries its state from piece to piece, and the result is the same as in one call.
    int parte = static_cast<int>(std::min<size_t>(entrada.size() - feito, 1 << 20));
    int n = 0;
    if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(saida.data() + feito), &n,
                         reinterpret_cast<const unsigned char*>(entrada.data() + feito), parte) != 1 ||
        n != parte)
      Falhou();
    feito += static_cast<size_t>(parte);
  }
  return saida;
}

constexpr char kAlfabeto[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of kAlfabeto. "=" falls through to 0, which lets DecodificarBase64 build a padded
// group like any other and then drop the surplus bytes.
unsigned ValorBase64(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a' + 26);
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0' + 52);
  if (c == '+') return 62;
  if (c == '/') return 63;
  return 0;
}

}  // namespace

std::string CodificarBase64(std::string_view bytes) {
  std::string r;
  r.reserve((bytes.size() + 2) / 3 * 4);
  // Three bytes form 24 bits and give four characters of 6 bits each; "=" fills the places of
  // absent bytes. The two bytes "AB" become "QUI=".
  for (size_t i = 0; i < bytes.size(); i += 3) {
    size_t n = std::min<size_t>(3, bytes.size() - i);
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (n > 1) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (n > 2) v |= static_cast<unsigned char>(bytes[i + 2]);
    r += kAlfabeto[(v >> 18) & 63];
    r += kAlfabeto[(v >> 12) & 63];
    r += n > 1 ? kAlfabeto[(v >> 6) & 63] : '=';
    r += n > 2 ? kAlfabeto[v & 63] : '=';
  }
  return r;
}

std::string DecodificarBase64(std::string_view t) {
  std::string r;
  r.reserve(t.size() / 4 * 3);
  for (size_t i = 0; i + 4 <= t.size(); i += 4) {
    unsigned v = (ValorBase64(t[i]) << 18) | (ValorBase64(t[i + 1]) << 12) | (ValorBase64(t[i + 2]) << 6) |
                 ValorBase64(t[i + 3]);
    // The padding tells how many bytes the group holds: "QUI=" gives two, and a group ending in
    // "==" gives one.
    size_t n = t[i + 2] == '=' ? 1 : t[i + 3] == '=' ? 2 : 3;
    r += static_cast<char>((v >> 16) & 0xFF);
    if (n > 1) r += static_cast<char>((v >> 8) & 0xFF);
    if (n > 2) r += static_cast<char>(v & 0xFF);
  }
  return r;
}

std::string Criptografar(std::string_view plano) {
  std::string cifra = Cfb8(plano, true);
  std::string r = CodificarBase64(cifra);
  OPENSSL_cleanse(cifra.data(), cifra.size());
  return r;
}

std::string Descriptografar(std::string_view armazenado) {
  std::string cifra = DecodificarBase64(armazenado);
  std::string r = Cfb8(cifra, false);
  OPENSSL_cleanse(cifra.data(), cifra.size());
  return r;
}

std::string SenhaParaArmazenar(const std::string& senhaUtf8) {
  // Line breaks are replaced before encryption, so the mark is part of the encrypted text. The
  // conversion gives one byte per character: "é" takes two bytes in UTF-8 and one here.
  std::string bytes = plataforma::Utf8ParaWin1252(nutil::SubstituirTodos(senhaUtf8, "\r\n", "{#13#10}"));
  std::string r = Criptografar(bytes);
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return r;
}

bool CabeEmWin1252(std::string_view senhaUtf8) {
  // Converts there and back and compares. A character the code page lacks does not return as
  // itself, whereas "€" has a place in it and does.
  std::string bytes = plataforma::Utf8ParaWin1252(senhaUtf8);
  std::string volta = plataforma::Win1252ParaUtf8(bytes);
  const bool cabe = volta == senhaUtf8;
  OPENSSL_cleanse(bytes.data(), bytes.size());
  OPENSSL_cleanse(volta.data(), volta.size());
  return cabe;
}

std::string TextoSenhaForaDoWin1252(const std::string& campo) {
  // The text ends by saying that nothing was saved, so it fits only errors raised before the file
  // is written, as ConferirSenhas does.
  return "A senha de " + campo +
         " tem caracteres que o arquivo de trabalho não guarda (ele usa a página de código Windows-1252);"
         " use letras, números e símbolos dessa página. Nada foi gravado.";
}

std::string SenhaDeArmazenada(const std::string& armazenada) {
  std::string bytes = Descriptografar(nutil::SubstituirTodos(armazenada, "{#13#10}", "\r\n"));
  std::string r = plataforma::Win1252ParaUtf8(bytes);
  // The decrypted bytes are wiped once converted; the returned string is the caller's to look
  // after.
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return r;
}

}  // namespace velbrak
