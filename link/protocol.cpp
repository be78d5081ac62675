/*
 * Builds the bytes the wire carries: the boot loader's 10-byte frame with its sum byte, a
 * table-driven CRC over kernel blocks, and the little-endian fields of kernel requests.
 */
#include "link/protocol.h"

namespace vexlor {

std::array<uint8_t, 10> LoaderFrame(uint8_t command, uint32_t a, uint32_t b) {
  std::array<uint8_t, 10> f{};
  f[0] = command;
  for (int i = 0; i < 4; ++i) {
    f[1 + i] = static_cast<uint8_t>(a >> (24 - 8 * i));
    f[5 + i] = static_cast<uint8_t>(b >> (24 - 8 * i));
  }
  unsigned sum = 0;
  // Sums the command and the eight argument bytes and keeps only the low byte, e.g. command 0x40
  // with zero arguments gives 0x40.
  for (int i = 0; i < 9; ++i) sum += f[i];
  f[9] = static_cast<uint8_t>(sum);
  return f;
}

namespace {
struct CrcTable {
  uint16_t v[256];
  constexpr CrcTable() : v{} {
    for (int i = 0; i < 256; ++i) {
      uint16_t c = static_cast<uint16_t>(i << 8);
      for (int b = 0; b < 8; ++b)
        c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : (c << 1));
      v[i] = c;
    }
  }
};
constexpr CrcTable kCrc;
}  // namespace

uint16_t BlockCrc(const uint8_t* bytes, size_t count) {
  uint16_t crc = 0;
  for (size_t i = 0; i < count; ++i)
    crc = static_cast<uint16_t>((crc << 8) ^ kCrc.v[((crc >> 8) ^ bytes[i]) & 0xFF]);
  return crc;
}

void PutLittleEndian(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace vexlor
