// A host on the other end of a simulated board: the fake serial device and the test
// clock, with the byte exchanges the tests need.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "chips/chip_traits.h"
#include "link/protocol.h"
#include "platform/clock.h"
#include "platform/testing/fake_serial.h"
#include "sim/simulated_board.h"

namespace vexlor::sim::testbench {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kBootRate = 9600;
constexpr uint32_t kKernelRate0 = 19200;
constexpr uint32_t kKernelRate1 = 38400;
constexpr uint32_t kLoadAddress = 0xFFFF8000;

inline BoardConfig Config(const std::string& chip) {
  BoardConfig c;
  c.chip = chip;
  c.bootRate = kBootRate;
  c.kernelRates = {kKernelRate0, kKernelRate1};
  return c;
}

// A kernel image whose parameter block names the crystal, chip select and window.
inline Bytes KernelImage(uint8_t crystal = 0, uint32_t start = 0, uint32_t end = 0xFFFFF,
                         size_t size = 64) {
  Bytes k(size);
  for (size_t i = 0; i < size; ++i) k[i] = static_cast<uint8_t>(i * 7 + 3);
  k[2] = crystal;
  k[3] = 0;
  for (int i = 0; i < 4; ++i) {
    k[4 + i] = static_cast<uint8_t>(start >> (24 - 8 * i));
    k[8 + i] = static_cast<uint8_t>(end >> (24 - 8 * i));
  }
  return k;
}

inline uint8_t Sum(const Bytes& b) {
  unsigned s = 0;
  for (uint8_t x : b) s += x;
  return static_cast<uint8_t>(s);
}

inline void PutLE(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A block frame as the host sends it: data, CRC high byte first.
inline Bytes BlockFrame(const Bytes& data) {
  Bytes f = data;
  uint16_t crc = BlockCrc(data.data(), data.size());
  f.push_back(static_cast<uint8_t>(crc >> 8));
  f.push_back(static_cast<uint8_t>(crc));
  return f;
}

// Request bytes: command, two little-endian addresses.
inline Bytes Request(uint8_t cmd, uint32_t a, uint32_t b) {
  Bytes r{cmd};
  PutLE(r, a);
  PutLE(r, b);
  return r;
}

// The sector table: flag, enables, address pairs for count sectors.
inline Bytes SectorTable(int count, bool select, const std::vector<int>& enabled,
                         const std::vector<std::pair<uint32_t, uint32_t>>& sectors) {
  Bytes t{static_cast<uint8_t>(select ? 1 : 0)};
  for (int i = 0; i < count; ++i) {
    bool on = false;
    for (int e : enabled) on = on || e == i;
    t.push_back(on ? 1 : 0);
  }
  for (int i = 0; i < count; ++i) {
    auto [s, e] = static_cast<size_t>(i) < sectors.size() ? sectors[static_cast<size_t>(i)]
                                                          : std::pair<uint32_t, uint32_t>{0, 0};
    PutLE(t, s);
    PutLE(t, e);
  }
  return t;
}

struct Bench {
  explicit Bench(const BoardConfig& c) : board(c), dev(clock, board) {
    dev.Open("sim", c.bootRate);
  }
  // Command bytes go one per write call, as the host sends them.
  void SendEach(const Bytes& bytes) {
    for (uint8_t b : bytes) {
      size_t w = 0;
      dev.Write(&b, 1, &w);
    }
  }
  void SendBlock(const Bytes& bytes) {
    size_t w = 0;
    dev.Write(bytes.data(), bytes.size(), &w);
  }
  // Up to n bytes, within the device's read time-outs.
  Bytes Read(size_t n) {
    Bytes b(n);
    size_t got = 0;
    dev.Read(b.data(), n, &got);
    b.resize(got);
    return b;
  }
  // n bytes, reading on for up to limitMs (a single read gives up after 80*n+80 ms).
  Bytes ReadN(size_t n, int64_t limitMs) {
    Bytes all;
    const int64_t until = clock.ElapsedUs() + limitMs * 1000;
    while (all.size() < n && clock.ElapsedUs() < until) {
      Bytes b = Read(n - all.size());
      all.insert(all.end(), b.begin(), b.end());
    }
    return all;
  }
  // Everything the board sends within ms of silence-bounded waiting.
  Bytes ReadFor(int64_t ms) {
    Bytes all;
    const int64_t until = clock.ElapsedUs() + ms * 1000;
    while (clock.ElapsedUs() < until) {
      uint8_t b = 0;
      size_t got = 0;
      dev.Read(&b, 1, &got);
      if (got) all.push_back(b);
    }
    return all;
  }
  // The next byte that is not '0' (busy), within limitMs; 0 when none came.
  uint8_t AwaitAnswer(int64_t limitMs, int* busyBytes = nullptr) {
    const int64_t until = clock.ElapsedUs() + limitMs * 1000;
    while (clock.ElapsedUs() < until) {
      Bytes b = Read(1);
      if (b.empty()) continue;
      if (b[0] == kBusy) {
        if (busyBytes) ++*busyBytes;
        continue;
      }
      return b[0];
    }
    return 0;
  }
  void SetBaud(uint32_t rate) { dev.SetBaud(rate); }

  TestClock clock;
  SimulatedBoard board;
  testing::FakeSerialDevice dev;
};

// The host side of a successful download for the chip's variant; kernel rate set after.
// Returns a description of the first step that went wrong, or "".
inline std::string Download(Bench& h, const Bytes& kernel, uint32_t kernelRate) {
  auto expect = [&](const Bytes& want, const char* step) -> std::string {
    Bytes got = h.Read(want.size());
    if (got != want) {
      std::string s = std::string(step) + ": got";
      char buf[8];
      for (uint8_t b : got) {
        snprintf(buf, sizeof buf, " %02X", b);
        s += buf;
      }
      return s;
    }
    return "";
  };
  std::string e;
  const DownloadVariant v = TraitsOf(h.board.config().chip).download;
  if (v == DownloadVariant::Special) {
    h.SendEach({'V'});
    if (!(e = expect({'F'}, "V")).empty()) return e;
    Bytes frame{0x01, 0x03};
    PutLE(frame, kLoadAddress);
    frame.push_back(static_cast<uint8_t>(kernel.size()));
    frame.push_back(static_cast<uint8_t>(kernel.size() >> 8));
    h.SendBlock(frame);
    h.SendBlock(kernel);
    Bytes ans = h.Read(4);
    if (ans.size() != 4 || ans[0] != 0xF1 || ans[1] != 0x83) return "load frame answer";
    Bytes start{0x01, 0x04};
    PutLE(start, kLoadAddress);
    h.SendBlock(start);
    if (!(e = expect({0xF1, 0x84}, "start frame")).empty()) return e;
  } else {
    h.SendEach({kCmdSync});
    if (!(e = expect({0x11}, "sync")).empty()) return e;
    auto f = LoaderFrame(kCmdLoad, kLoadAddress, static_cast<uint32_t>(kernel.size()));
    h.SendEach(Bytes(f.begin(), f.end()));
    if (!(e = expect({0x01}, "load frame")).empty()) return e;
    Bytes data = kernel;
    data.push_back(Sum(kernel));
    h.SendEach(data);
    if (v != DownloadVariant::NoRun && v != DownloadVariant::NoRunNoPrompt) {
      if (!(e = expect({0x01}, "kernel data")).empty()) return e;
      h.SendEach({kCmdSync});
      if (!(e = expect({0x11}, "second sync")).empty()) return e;
      auto run = LoaderFrame(v == DownloadVariant::RunC0 ? kCmdRunC0 : kCmdRun, 0, 0);
      h.SendEach(Bytes(run.begin(), run.end()));
    }
  }
  if (!(e = expect({0x31}, "kernel start")).empty()) return e;
  h.clock.AdvanceMs(250);
  h.SetBaud(kernelRate);
  h.clock.AdvanceMs(250);
  h.SendEach({kCmdBaudConfirm});
  return expect({0x31}, "baud confirmation");
}

}  // namespace vexlor::sim::testbench
