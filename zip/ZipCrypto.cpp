/*
 * Keeps a three-word key state that init seeds from the password and every plaintext byte then
 * advances. Calls must therefore follow stream order: init, header, then the data.
 */
#include "ZipCrypto.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <zlib.h>

namespace zipw {

namespace {
const z_crc_t* crcTable() {
  static const z_crc_t* t = get_crc_table();
  return t;
}
}  // namespace

ZipCrypto::~ZipCrypto() { wipe(); }

void ZipCrypto::wipe() {
  // A plain memset before destruction could be optimized away; OPENSSL_cleanse is not.
  OPENSSL_cleanse(&k0_, sizeof k0_);
  OPENSSL_cleanse(&k1_, sizeof k1_);
  OPENSSL_cleanse(&k2_, sizeof k2_);
}

inline void ZipCrypto::update(unsigned char c) {
  const z_crc_t* t = crcTable();
  k0_ = t[(k0_ ^ c) & 0xff] ^ (k0_ >> 8);
  k1_ = (k1_ + (k0_ & 0xff)) * 134775813u + 1;
  k2_ = t[(k2_ ^ (k1_ >> 24)) & 0xff] ^ (k2_ >> 8);
}

void ZipCrypto::init(const unsigned char* password, std::size_t size) {
  k0_ = 0x12345678u;
  k1_ = 0x23456789u;
  k2_ = 0x34567890u;
  for (std::size_t i = 0; i < size; ++i) update(password[i]);
}

void ZipCrypto::encrypt(unsigned char* data, std::size_t size) {
  const z_crc_t* t = crcTable();
  std::uint32_t k0 = k0_, k1 = k1_, k2 = k2_;
  for (std::size_t i = 0; i < size; ++i) {
    // Saved before the in-place overwrite, because the keys advance on plaintext.
    unsigned c = data[i];
    // After init with size 0, k2 gives tmp 0x7892, and the first key byte is 0xAB.
    unsigned tmp = (k2 & 0xffff) | 2;
    data[i] = static_cast<unsigned char>(c ^ ((tmp * (tmp ^ 1)) >> 8));
    k0 = t[(k0 ^ c) & 0xff] ^ (k0 >> 8);
    k1 = (k1 + (k0 & 0xff)) * 134775813u + 1;
    k2 = t[(k2 ^ (k1 >> 24)) & 0xff] ^ (k2 >> 8);
  }
  k0_ = k0;
  k1_ = k1;
  k2_ = k2;
}

bool ZipCrypto::header(std::uint16_t check, unsigned char out[12]) {
  // Failure returns before encrypt, leaving the key state unadvanced.
  if (RAND_bytes(out, 10) != 1) return false;
  out[10] = static_cast<unsigned char>(check & 0xff);
  out[11] = static_cast<unsigned char>(check >> 8);
  encrypt(out, 12);
  return true;
}

}  // namespace zipw
