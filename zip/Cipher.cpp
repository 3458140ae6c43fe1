// The archive's cipher key, and the two plain ciphers: none, and the traditional PKWARE one.
#include "Cipher.h"

#include "AesCipher.h"
#include "ZipCrypto.h"

#include <openssl/crypto.h>

namespace zipw {

namespace {

constexpr std::size_t kEncHeader = 12;  // the traditional cipher's header

// No encryption: the records as they are, the data untouched.
class NoCipher final : public EntryCipher {
 public:
  std::uint16_t method(std::uint16_t compression) const override { return compression; }
  std::uint16_t flags() const override { return 0; }
  std::uint16_t versionNeeded() const override { return 0; }
  bool storesCrc() const override { return true; }
  std::size_t headerSize() const override { return 0; }
  std::size_t trailerSize() const override { return 0; }
  std::size_t extraSize() const override { return 0; }
  void extra(std::uint16_t, Bytes&) const override {}
  bool begin(const CipherStart&) override { return true; }
  std::span<const unsigned char> header() const override { return {}; }
  bool encrypt(unsigned char*, std::size_t) override { return true; }
  bool finish() override { return true; }
  std::span<const unsigned char> trailer() const override { return {}; }
  const char* error() const override { return ""; }
};

// Traditional PKWARE encryption (APPNOTE 6.1): a 12-byte header of 10 random bytes and 2 check
// bytes, encrypted with the key stream that then encrypts the data; nothing after the data.
class TraditionalCipher final : public EntryCipher {
 public:
  explicit TraditionalCipher(const CipherKey& key) : key_(key) {}
  ~TraditionalCipher() override { OPENSSL_cleanse(header_, sizeof header_); }
  TraditionalCipher(const TraditionalCipher&) = delete;
  TraditionalCipher& operator=(const TraditionalCipher&) = delete;

  std::uint16_t method(std::uint16_t compression) const override { return compression; }
  std::uint16_t flags() const override { return kFlagEncrypted; }
  std::uint16_t versionNeeded() const override { return 20; }
  bool storesCrc() const override { return true; }
  std::size_t headerSize() const override { return kEncHeader; }
  std::size_t trailerSize() const override { return 0; }
  std::size_t extraSize() const override { return 0; }
  void extra(std::uint16_t, Bytes&) const override {}

  bool begin(const CipherStart& start) override {
    const std::string_view password = key_.password();
    crypt_.init(reinterpret_cast<const unsigned char*>(password.data()), password.size());
    // The check bytes: the CRC's high half, or with a data descriptor the DOS time's low half
    // (APPNOTE 6.1.6).
    const auto check =
        static_cast<std::uint16_t>(start.descriptor ? start.dosDateTime & 0xFFFF : start.crc >> 16);
    return crypt_.header(check, header_);
  }
  std::span<const unsigned char> header() const override { return {header_, kEncHeader}; }
  bool encrypt(unsigned char* data, std::size_t size) override {
    crypt_.encrypt(data, size);
    return true;
  }
  bool finish() override {
    crypt_.wipe();
    return true;
  }
  std::span<const unsigned char> trailer() const override { return {}; }
  const char* error() const override { return "Falha do gerador de números aleatórios"; }

 private:
  const CipherKey& key_;
  ZipCrypto crypt_;
  unsigned char header_[kEncHeader] = {};
};

}  // namespace

CipherKey::~CipherKey() { OPENSSL_cleanse(password_.data(), password_.size()); }

void CipherKey::set(Encryption encryption, std::string_view password) {
  OPENSSL_cleanse(password_.data(), password_.size());
  password_.assign(password.begin(), password.end());
  encryption_ = password_.empty() ? Encryption::None : encryption;
}

std::unique_ptr<EntryCipher> CipherKey::make() const {
  switch (encryption_) {
    case Encryption::Traditional:
      return std::make_unique<TraditionalCipher>(*this);
    case Encryption::Aes256:
      return std::make_unique<AesCipher>(*this);
    case Encryption::None:
      break;
  }
  return std::make_unique<NoCipher>();
}

std::size_t cipherOverhead(Encryption encryption) {
  CipherKey key;
  key.set(encryption, "-");
  const auto c = key.make();
  return c->headerSize() + c->trailerSize() + 2 * c->extraSize();
}

}  // namespace zipw
