#include "sim/uart_line.h"

namespace vexlor::sim {

double ByteTimeUs(uint32_t rate) { return rate == 0 ? 0.0 : 10.0 * 1e6 / rate; }

std::vector<uint8_t> ReceiveAtRate(const uint8_t* data, size_t n, uint32_t txRate,
                                   uint32_t rxRate) {
  std::vector<uint8_t> out;
  if (txRate == 0 || rxRate == 0) return out;
  if (txRate == rxRate) return std::vector<uint8_t>(data, data + n);

  // The line as a sequence of sender bit cells: 1 start, 8 data, 1 stop per byte.
  std::vector<uint8_t> bits;
  bits.reserve(n * 10);
  for (size_t i = 0; i < n; ++i) {
    bits.push_back(0);
    for (int b = 0; b < 8; ++b) bits.push_back((data[i] >> b) & 1);
    bits.push_back(1);
  }
  // Time in integer units: a sender bit lasts 2*rxRate units, a receiver bit 2*txRate,
  // so every sample instant (half receiver bits) is exact and the result deterministic.
  const int64_t txBit = 2 * static_cast<int64_t>(rxRate);
  const int64_t rxBit = 2 * static_cast<int64_t>(txRate);
  const int64_t halfRx = txRate;
  auto level = [&](int64_t t) -> int {
    if (t < 0) return 1;
    size_t cell = static_cast<size_t>(t / txBit);
    return cell < bits.size() ? bits[cell] : 1;
  };

  int64_t t = 0;  // the receiver hunts for a start bit from here
  size_t cell = 0;
  while (true) {
    // Next falling edge at or after t: a cell boundary where the line goes from 1 to 0.
    cell = static_cast<size_t>((t + txBit - 1) / txBit);
    while (cell < bits.size() && !(bits[cell] == 0 && (cell == 0 || bits[cell - 1] == 1)))
      ++cell;
    if (cell >= bits.size()) break;
    const int64_t edge = static_cast<int64_t>(cell) * txBit;
    if (level(edge + halfRx) != 0) {  // a glitch, not a start bit
      t = edge + halfRx;
      continue;
    }
    uint8_t value = 0;
    for (int b = 0; b < 8; ++b)
      if (level(edge + halfRx + (b + 1) * rxBit)) value |= static_cast<uint8_t>(1u << b);
    const int64_t stopSample = edge + halfRx + 9 * rxBit;
    if (level(stopSample) == 1) out.push_back(value);
    t = stopSample;
    // After a framing error the receiver waits for the line to return high before hunting.
    if (level(t) == 0) {
      size_t c = static_cast<size_t>(t / txBit);
      while (c < bits.size() && bits[c] == 0) ++c;
      t = static_cast<int64_t>(c) * txBit;
    }
  }
  return out;
}

}  // namespace vexlor::sim
