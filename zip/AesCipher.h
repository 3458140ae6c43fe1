// WinZip AES-256 (AE-2), the strong cipher of the entries; see AesCipher.cpp.
#pragma once

#include "Cipher.h"

#include <openssl/types.h>
#include <cstddef>
#include <cstdint>

namespace zipw {

// One object serves entries in turn: begin() draws a new salt and derives the keys, encrypt()
// takes the data in order in pieces of any size, and finish() fills the trailer and wipes the
// keys.
class AesCipher final : public EntryCipher {
 public:
  explicit AesCipher(const CipherKey& key);
  ~AesCipher() override;
  AesCipher(const AesCipher&) = delete;
  AesCipher& operator=(const AesCipher&) = delete;

  std::uint16_t method(std::uint16_t compression) const override;
  std::uint16_t flags() const override { return kFlagEncrypted; }
  std::uint16_t versionNeeded() const override { return 51; }  // APPNOTE 4.4.3.2: AES
  bool storesCrc() const override { return false; }            // AE-2
  std::size_t headerSize() const override { return kSalt + kVerifier; }
  std::size_t trailerSize() const override { return kCode; }
  // Tag 2 + size 2 + the 7 data bytes; must equal what extra() appends.
  std::size_t extraSize() const override { return 11; }
  void extra(std::uint16_t compression, Bytes& out) const override;

  bool begin(const CipherStart& start) override;
  std::span<const unsigned char> header() const override { return {header_, kSalt + kVerifier}; }
  bool encrypt(unsigned char* data, std::size_t size) override;
  bool finish() override;
  std::span<const unsigned char> trailer() const override { return {trailer_, kCode}; }
  const char* error() const override { return error_; }

 private:
  static constexpr std::size_t kSalt = 16;
  static constexpr std::size_t kVerifier = 2;
  static constexpr std::size_t kCode = 10;
  static constexpr std::size_t kBatch = 256;  // counter blocks encrypted in one call

  bool refill(std::size_t want);
  // Leaves header_ and trailer_ alone, so trailer() is still readable after finish().
  void wipe();
  bool fail(const char* why);

  const CipherKey& key_;
  EVP_CIPHER* aes_;
  EVP_MAC* hmac_;
  EVP_CIPHER_CTX* ctx_;
  // Null before begin() and after wipe(); encrypt() and finish() fail on null.
  EVP_MAC_CTX* mac_ = nullptr;
  std::uint64_t counter_ = 0;
  unsigned char counters_[16 * kBatch] = {};
  unsigned char stream_[16 * kBatch] = {};
  // Equal means refill() is due. A first piece of 100 bytes makes 7 blocks, 112 bytes; the 12 left
  // over start the next piece.
  std::size_t used_ = 0, avail_ = 0;  // of the key stream in stream_
  unsigned char header_[kSalt + kVerifier] = {};
  unsigned char trailer_[kCode] = {};
  const char* error_ = "";
};

}  // namespace zipw
