#pragma once
// Values drawn from a fuzzer's bytes, for the targets that build their inputs: zeros once the
// bytes are used up, so every input gives a complete case.

#include <cstddef>
#include <cstdint>
#include <cstring>

struct byte_source {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;

  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  // The next `bytes` bytes as one unsigned number, the first byte highest.
  std::uint64_t bits(int bytes) {
    std::uint64_t value = 0;
    for (int k = 0; k < bytes; ++k) value = value << 8 | byte();
    return value;
  }
  // A whole number from lo to hi.
  long in_range(long lo, long hi) {
    return lo + static_cast<long>(bits(4) % static_cast<std::uint64_t>(hi - lo + 1));
  }
  // Any double, not-a-numbers and infinities included.
  double raw_double() {
    const std::uint64_t b = bits(8);
    double value;
    std::memcpy(&value, &b, sizeof value);
    return value;
  }
  // A number of ordinary size: a signed byte scaled by a power of ten (1e-12 to 1e4) from the
  // next byte.
  double scaled() {
    const double mantissa = static_cast<double>(static_cast<std::int8_t>(byte())) / 127.0;
    double scale = 1.0;
    const int exponent = static_cast<int>(byte() % 17) - 12;
    for (int k = 0; k < (exponent < 0 ? -exponent : exponent); ++k) {
      scale = exponent < 0 ? scale / 10.0 : scale * 10.0;
    }
    return mantissa * scale;
  }
};
