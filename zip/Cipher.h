// The cipher of an entry, behind one small interface: the method, flags and extra field it puts
// into the entry's records, the bytes it writes before the data (its header) and after it (its
// trailer), and the data encrypted in place as it streams through. The writer knows nothing else
// of any cipher; a new one is one new class and one line in CipherKey::make.
#pragma once

#include "Records.h"
#include "zipw.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace zipw {

// The most bytes any cipher writes before and after an entry's data.
inline constexpr std::size_t kMaxCipherHeader = 18;
inline constexpr std::size_t kMaxCipherTrailer = 10;

// What a cipher is told of the entry it starts.
struct CipherStart {
  std::uint32_t crc = 0;          // of the whole data, when the local header holds it
  std::uint32_t dosDateTime = 0;  // the entry's time, as its headers hold it
  bool descriptor = false;        // the CRC and sizes follow the data (the CRC is not known yet)
};

class EntryCipher {
 public:
  virtual ~EntryCipher() = default;

  // ---- what it puts into the entry's records: the same for every entry of an archive ----
  // The method field of the headers for data compressed with `compression`.
  virtual std::uint16_t method(std::uint16_t compression) const = 0;
  virtual std::uint16_t flags() const = 0;          // general purpose bits it sets
  virtual std::uint16_t versionNeeded() const = 0;  // the least "version needed to extract"
  virtual bool storesCrc() const = 0;               // false: the CRC fields hold 0
  virtual std::size_t headerSize() const = 0;
  virtual std::size_t trailerSize() const = 0;
  // Its extra field (tag, size, data), for the local and the central header alike; extraSize()
  // bytes appended to `out`.
  virtual std::size_t extraSize() const = 0;
  virtual void extra(std::uint16_t compression, Bytes& out) const = 0;

  // ---- one entry ----
  // Starts an entry: fresh random bytes and keys; header() then holds the bytes before the data.
  // False when the random source or the crypto library fails (error() says which).
  virtual bool begin(const CipherStart& start) = 0;
  virtual std::span<const unsigned char> header() const = 0;
  // Encrypts in place, continuing the entry's stream. False when the crypto library fails.
  virtual bool encrypt(unsigned char* data, std::size_t size) = 0;
  // Ends the entry: trailer() then holds the bytes after the data; the entry's keys are wiped.
  // False when the crypto library fails.
  virtual bool finish() = 0;
  virtual std::span<const unsigned char> trailer() const = 0;
  virtual const char* error() const = 0;
};

// The archive's choice of cipher and its password; makes the cipher of each entry. The password
// is wiped when it is replaced and when the key goes. The ciphers it makes read its password
// when an entry begins: they must not outlive it, and a set() after them changes what they use.
class CipherKey {
 public:
  CipherKey() = default;
  ~CipherKey();
  CipherKey(const CipherKey&) = delete;
  CipherKey& operator=(const CipherKey&) = delete;

  // An empty password means no encryption, whatever the choice.
  void set(Encryption encryption, std::string_view password);
  Encryption encryption() const { return encryption_; }
  std::string_view password() const {
    return {reinterpret_cast<const char*>(password_.data()), password_.size()};
  }
  std::unique_ptr<EntryCipher> make() const;

 private:
  Encryption encryption_ = Encryption::None;
  std::vector<unsigned char> password_;
};

// Bytes a cipher adds to an entry at most: header, trailer and its extra field in both headers.
std::size_t cipherOverhead(Encryption encryption);

}  // namespace zipw
