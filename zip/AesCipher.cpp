// WinZip AES encryption, AE-2 with a 256-bit key (the WinZip "AES Encryption Information"
// note): method 99 in the headers and an extra field 0x9901 that names the real compression;
// before the data a 16-byte random salt and a 2-byte password verifier, after it the first 10
// bytes of an HMAC-SHA1 over the encrypted data; the CRC fields hold 0 (AE-2), the code takes
// their place. The keys come from PBKDF2-HMAC-SHA1 of the password and the salt, 1000 rounds,
// 32 + 32 + 2 bytes: the AES key, the HMAC key and the verifier. The data is encrypted in
// WinZip's counter mode: AES of a 16-byte little-endian block counter that starts at 1, XORed
// with the data. Every primitive is OpenSSL's (RAND_bytes, PKCS5_PBKDF2_HMAC, AES-256 through
// EVP, HMAC through EVP_MAC); only the counter blocks are made here.
#include "AesCipher.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <algorithm>
#include <cstring>

namespace zipw {

namespace {
constexpr std::uint16_t kMethodAes = 99;
constexpr std::uint16_t kAesExtraTag = 0x9901;
constexpr std::uint16_t kVendorAe2 = 2;
constexpr unsigned char kStrength256 = 3;
constexpr int kRounds = 1000;
constexpr std::size_t kKey = 32;
constexpr const char* kRandomFailed = "Falha do gerador de números aleatórios";
constexpr const char* kCryptoFailed = "Falha da biblioteca de criptografia (OpenSSL)";
}  // namespace

AesCipher::AesCipher(const CipherKey& key)
    : key_(key),
      aes_(EVP_CIPHER_fetch(nullptr, "AES-256-ECB", nullptr)),
      hmac_(EVP_MAC_fetch(nullptr, "HMAC", nullptr)),
      ctx_(EVP_CIPHER_CTX_new()) {}

AesCipher::~AesCipher() {
  wipe();
  EVP_CIPHER_CTX_free(ctx_);
  EVP_MAC_free(hmac_);
  EVP_CIPHER_free(aes_);
}

void AesCipher::extra(std::uint16_t compression, Bytes& out) const {
  out.u16(kAesExtraTag).u16(7).u16(kVendorAe2).str("AE").raw(&kStrength256, 1).u16(compression);
}

std::uint16_t AesCipher::method(std::uint16_t) const { return kMethodAes; }

bool AesCipher::begin(const CipherStart&) {
  wipe();
  if (!aes_ || !hmac_ || !ctx_) return fail(kCryptoFailed);
  if (RAND_bytes(header_, kSalt) != 1) return fail(kRandomFailed);
  const std::string_view password = key_.password();
  // The AES key, the HMAC key and the verifier, one after the other.
  unsigned char derived[2 * kKey + kVerifier];
  bool ok = PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), header_, kSalt, kRounds,
                              EVP_sha1(), sizeof derived, derived) == 1;
  ok = ok && EVP_EncryptInit_ex2(ctx_, aes_, derived, nullptr, nullptr) == 1 &&
       EVP_CIPHER_CTX_set_padding(ctx_, 0) == 1;
  if (ok) {
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    mac_ = EVP_MAC_CTX_new(hmac_);
    ok = mac_ && EVP_MAC_init(mac_, derived + kKey, kKey, params) == 1;
  }
  std::memcpy(header_ + kSalt, derived + 2 * kKey, kVerifier);
  OPENSSL_cleanse(derived, sizeof derived);
  if (!ok) return fail(kCryptoFailed);
  counter_ = 0;
  used_ = avail_ = 0;
  return true;
}

// The key stream for the next blocks: AES of the counter blocks, made in one call (enough for
// `want` bytes, a batch at most).
bool AesCipher::refill(std::size_t want) {
  const std::size_t blocks = std::min(kBatch, (want + 15) / 16);
  for (std::size_t b = 0; b < blocks; ++b) {
    ++counter_;
    unsigned char* c = counters_ + 16 * b;
    for (int i = 0; i < 8; ++i) c[i] = static_cast<unsigned char>(counter_ >> (8 * i));
    std::memset(c + 8, 0, 8);  // no entry comes near 2^64 blocks
  }
  int n = 0;
  if (EVP_EncryptUpdate(ctx_, stream_, &n, counters_, static_cast<int>(16 * blocks)) != 1 ||
      n != static_cast<int>(16 * blocks))
    return fail(kCryptoFailed);
  used_ = 0;
  avail_ = 16 * blocks;
  return true;
}

bool AesCipher::encrypt(unsigned char* data, std::size_t size) {
  if (!mac_) return fail(kCryptoFailed);
  unsigned char* p = data;
  std::size_t left = size;
  while (left > 0) {
    if (used_ == avail_ && !refill(left)) return false;
    const std::size_t n = std::min(left, avail_ - used_);
    const unsigned char* k = stream_ + used_;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t a, b;
      std::memcpy(&a, p + i, 8);
      std::memcpy(&b, k + i, 8);
      a ^= b;
      std::memcpy(p + i, &a, 8);
    }
    for (; i < n; ++i) p[i] ^= k[i];
    used_ += n;
    p += n;
    left -= n;
  }
  if (EVP_MAC_update(mac_, data, size) != 1) return fail(kCryptoFailed);
  return true;
}

bool AesCipher::finish() {
  unsigned char code[EVP_MAX_MD_SIZE];
  std::size_t n = 0;
  const bool ok = mac_ && EVP_MAC_final(mac_, code, &n, sizeof code) == 1 && n >= kCode;
  if (ok) std::memcpy(trailer_, code, kCode);
  OPENSSL_cleanse(code, sizeof code);
  wipe();
  return ok || fail(kCryptoFailed);
}

// Forgets the entry's keys: the AES key schedule, the HMAC state and the key stream.
void AesCipher::wipe() {
  if (ctx_) EVP_CIPHER_CTX_reset(ctx_);
  EVP_MAC_CTX_free(mac_);
  mac_ = nullptr;
  OPENSSL_cleanse(stream_, sizeof stream_);
  OPENSSL_cleanse(counters_, sizeof counters_);
  counter_ = 0;
  used_ = avail_ = 0;
}

bool AesCipher::fail(const char* why) {
  error_ = why;
  return false;
}

}  // namespace zipw
