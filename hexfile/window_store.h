// Stores data at file addresses into a buffer that stands for the window
// imageBase..highest, as every hex-file reader must: nothing below the window, nothing
// above it or past the buffer, later data over earlier. Keeps the lowest and highest
// address stored for DecodeResult.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

#include "hexfile/srecord_decoder.h"

namespace vexlor {

class WindowStore {
 public:
  WindowStore(std::span<uint8_t> buffer, uint32_t imageBase, uint32_t highest)
      : buffer_(buffer), imageBase_(imageBase), highest_(highest) {}

  // 64-bit addresses so that an ELF64 address or a record at the top of the 32-bit space
  // cannot wrap around into the window. n == 0 stores nothing and is always fine.
  DecodeError Store(uint64_t address, const uint8_t* data, uint64_t n) {
    if (n == 0) return DecodeError::None;
    if (address < imageBase_) return DecodeError::BelowWindow;
    const uint64_t last = address + n - 1;
    const uint64_t index = address - imageBase_;
    if (last > highest_ || index + n > buffer_.size()) return DecodeError::AboveWindow;
    std::memcpy(buffer_.data() + index, data, static_cast<size_t>(n));
    if (!any_ || address < lowest_) lowest_ = static_cast<uint32_t>(address);
    if (!any_ || last > top_) top_ = static_cast<uint32_t>(last);
    any_ = true;
    return DecodeError::None;
  }

  // Copies what was stored into the result's address fields.
  void Describe(DecodeResult& result) const {
    result.anyData = any_;
    result.lowestAddress = lowest_;
    result.highestAddress = top_;
  }

 private:
  std::span<uint8_t> buffer_;
  uint64_t imageBase_, highest_;
  bool any_ = false;
  uint32_t lowest_ = 0, top_ = 0;
};

}  // namespace vexlor
