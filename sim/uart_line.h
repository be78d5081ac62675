// What a UART receiving at one rate makes of bytes sent at another. Both ends use 8N1
// (start bit, eight data bits least significant first, stop bit). The receiver waits for
// a falling edge, samples each bit in the middle of its own bit time, and drops a byte
// whose stop bit reads low (a framing error); whatever survives is the garbage a real
// board or PC would see. At equal rates the bytes pass unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexlor::sim {

// The bytes a receiver at rxRate reads from a burst of n bytes sent back to back at
// txRate, with the line idle before and after. A rate of 0 (line dropped) receives
// nothing.
std::vector<uint8_t> ReceiveAtRate(const uint8_t* data, size_t n, uint32_t txRate,
                                   uint32_t rxRate);

// Microseconds one byte (10 bits) occupies on the wire at a rate; 0 for rate 0.
double ByteTimeUs(uint32_t rate);

}  // namespace vexlor::sim
