// Little-endian record building and the fixed values of the ZIP format (APPNOTE 4.3, 4.4, 4.5).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace zipw {

// Supplies the constants and the byte builder from which the writer assembles its headers,
// descriptors and end records. Fields are chained in on-disk order, then data() and size() hand
// the finished bytes to the volume sink.
inline constexpr std::uint32_t kSigLocal = 0x04034b50;
inline constexpr std::uint32_t kSigCentral = 0x02014b50;
inline constexpr std::uint32_t kSigDescriptor = 0x08074b50;
inline constexpr std::uint32_t kSigEnd = 0x06054b50;
inline constexpr std::uint32_t kSigZip64End = 0x06064b50;
inline constexpr std::uint32_t kSigZip64Locator = 0x07064b50;

// All ones in a 32-bit or 16-bit field means the real number is in a Zip64 record.
inline constexpr std::uint32_t kMax32 = 0xFFFFFFFFu;
inline constexpr std::uint16_t kMax16 = 0xFFFFu;

inline constexpr std::uint16_t kFlagEncrypted = 1u << 0;
inline constexpr std::uint16_t kFlagDescriptor = 1u << 3;
inline constexpr std::uint16_t kFlagUtf8 = 1u << 11;

inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflate = 8;

inline constexpr std::uint16_t kMadeBy = (3u << 8) | 63u;  // Unix, APPNOTE 6.3
inline constexpr std::uint16_t kZip64ExtraTag = 0x0001;

class Bytes {
 public:
  // Keeps the vector's capacity, so a reused header buffer rarely allocates.
  void clear() { b_.clear(); }
  Bytes& u16(std::uint16_t v) {
    b_.push_back(static_cast<unsigned char>(v));
    b_.push_back(static_cast<unsigned char>(v >> 8));
    return *this;
  }
  // Shifting gives the same bytes on any host: 0x04034b50 is appended as 50 4b 03 04.
  Bytes& u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b_.push_back(static_cast<unsigned char>(v >> (8 * i)));
    return *this;
  }
  Bytes& u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b_.push_back(static_cast<unsigned char>(v >> (8 * i)));
    return *this;
  }
  // `p` must not point into this buffer, because growth may move it.
  Bytes& raw(const void* p, std::size_t n) {
    auto c = static_cast<const unsigned char*>(p);
    b_.insert(b_.end(), c, c + n);
    return *this;
  }
  Bytes& str(std::string_view s) { return raw(s.data(), s.size()); }
  const unsigned char* data() const { return b_.data(); }
  std::size_t size() const { return b_.size(); }

 private:
  std::vector<unsigned char> b_;
};

// Exactly 0xFFFFFFFF counts as too large too, matching the >= tests in Writer::close that emit the
// Zip64 value.
inline std::uint32_t clamp32(std::uint64_t v) { return v >= kMax32 ? kMax32 : static_cast<std::uint32_t>(v); }
inline std::uint16_t clamp16(std::uint64_t v) { return v >= kMax16 ? kMax16 : static_cast<std::uint16_t>(v); }

}  // namespace zipw
