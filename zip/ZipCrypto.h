// Traditional PKWARE encryption (APPNOTE 6.1). The key state is wiped on destruction.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zipw {

class ZipCrypto {
 public:
  ZipCrypto() = default;
  ~ZipCrypto();
  ZipCrypto(const ZipCrypto&) = delete;
  ZipCrypto& operator=(const ZipCrypto&) = delete;

  void init(const unsigned char* password, std::size_t size);
  // Encrypts in place, continuing the key stream.
  void encrypt(unsigned char* data, std::size_t size);
  // The 12-byte encryption header: 10 random bytes and the 2 check bytes `check` (low, high),
  // encrypted. Returns false when the random source fails.
  bool header(std::uint16_t check, unsigned char out[12]);
  // Forgets the key state.
  void wipe();

 private:
  void update(unsigned char c);
  std::uint32_t k0_ = 0, k1_ = 0, k2_ = 0;
};

}  // namespace zipw
