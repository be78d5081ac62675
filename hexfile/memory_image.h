// The MemoryImage: 16 MiB standing for the flash window, 0xFF where the file gives
// nothing; image byte 0 stands for the device start address.
#pragma once

#include <cstdint>
#include <vector>

namespace vexlor {

constexpr uint32_t kImageSize = 0x1000000;

struct MemoryImage {
  MemoryImage() : bytes(kImageSize, 0xFF) {}
  std::vector<uint8_t> bytes;
  uint32_t imageBase = 0;  // the file address of image byte 0
};

}  // namespace vexlor
