/*
 * Models flash as a map of 64 KiB pages keyed by address >> 16. A page missing from the map reads
 * fill_, and a page with no bytes reads its uniform value. Materialize turns either kind into a
 * full byte array when a write needs single bytes. Every read and write goes through ForPieces,
 * which splits a range at page edges. Every write ends with HoldStuck, so the cells in stuck_ read
 * 0x00 afterwards.
 */
#include "sim/flash_model.h"

#include <algorithm>
#include <cstring>

namespace vexlor::sim {

template <typename F>
void FlashModel::ForPieces(uint32_t address, size_t n, F f) {
  size_t done = 0;
  uint32_t a = address;
  while (done < n) {
    uint32_t index = a >> kPageBits;
    uint32_t offset = a & (kPageSize - 1);
    // Example: address 0x1FFF0 with n 0x20 gives page 1, offset 0xFFF0, count 16, then page 2,
    // offset 0, count 16.
    size_t count = std::min<size_t>(kPageSize - offset, n - done);
    f(index, offset, count, done);
    done += count;
    a += static_cast<uint32_t>(count);  // wraps at 4 GiB on purpose
  }
}

uint8_t FlashModel::Get(uint32_t address) const {
  auto it = pages_.find(address >> kPageBits);
  if (it == pages_.end()) return fill_;
  const Page& p = it->second;
  return p.bytes.empty() ? p.uniform : p.bytes[address & (kPageSize - 1)];
}

void FlashModel::Read(uint32_t address, uint8_t* out, size_t n) const {
  ForPieces(address, n, [&](uint32_t index, uint32_t offset, size_t count, size_t done) {
    auto it = pages_.find(index);
    if (it == pages_.end()) {
      std::memset(out + done, fill_, count);
    } else if (it->second.bytes.empty()) {
      std::memset(out + done, it->second.uniform, count);
    } else {
      std::memcpy(out + done, it->second.bytes.data() + offset, count);
    }
  });
}

std::vector<uint8_t> FlashModel::Read(uint32_t address, size_t n) const {
  std::vector<uint8_t> out(n);
  Read(address, out.data(), n);
  return out;
}

FlashModel::Page& FlashModel::Materialize(uint32_t index) {
  auto [it, inserted] = pages_.try_emplace(index);
  Page& p = it->second;
  // A new page starts at fill_, so materializing it does not change what it reads.
  if (inserted) p.uniform = fill_;
  if (p.bytes.empty()) p.bytes.assign(kPageSize, p.uniform);
  return p;
}

void FlashModel::Preset(uint32_t address, const uint8_t* data, size_t n) {
  ForPieces(address, n, [&](uint32_t index, uint32_t offset, size_t count, size_t done) {
    std::memcpy(Materialize(index).bytes.data() + offset, data + done, count);
  });
  HoldStuck(address, n);
}

void FlashModel::Program(uint32_t address, const uint8_t* data, size_t n) {
  ForPieces(address, n, [&](uint32_t index, uint32_t offset, size_t count, size_t done) {
    uint8_t* cells = Materialize(index).bytes.data() + offset;
    // A cell keeps a 1 only where both values have a 1: 0xF0 programmed with 0x3C reads 0x30.
    for (size_t i = 0; i < count; ++i) cells[i] &= data[done + i];
  });
  HoldStuck(address, n);
}

void FlashModel::Erase(uint32_t first, uint32_t last) {
  if (last < first) return;
  size_t n = static_cast<size_t>(last - first) + 1;
  ForPieces(first, n, [&](uint32_t index, uint32_t offset, size_t count, size_t) {
    // A piece spanning the whole page drops its bytes and becomes uniform 0xFF; a partial piece is
    // set byte by byte.
    if (count == kPageSize) {
      Page& p = pages_[index];
      p.bytes.clear();
      p.bytes.shrink_to_fit();
      p.uniform = 0xFF;
    } else {
      std::memset(Materialize(index).bytes.data() + offset, 0xFF, count);
    }
  });
  // This runs after the erase, so stuck cells in the range return to 0x00.
  HoldStuck(first, n);
}

void FlashModel::StickAtZero(uint32_t address) {
  stuck_.insert(address);
  HoldStuck(address, 1);
}

void FlashModel::HoldStuck(uint32_t address, uint64_t n) {
  for (uint32_t a : stuck_) {
    // Distance from the range start, modulo 4 GiB like the addresses themselves.
    if (uint64_t{static_cast<uint32_t>(a - address)} >= n) continue;
    Page& p = Materialize(a >> kPageBits);
    p.bytes[a & (kPageSize - 1)] = 0x00;
  }
}

std::optional<uint32_t> FlashModel::FirstNotBlank(uint32_t first, uint32_t last) const {
  if (last < first) return std::nullopt;
  size_t n = static_cast<size_t>(last - first) + 1;
  std::optional<uint32_t> found;
  ForPieces(first, n, [&](uint32_t index, uint32_t offset, size_t count, size_t) {
    // Once a byte is found, later pieces return at once, though ForPieces still walks them.
    if (found) return;
    auto it = pages_.find(index);
    uint8_t uniform = fill_;
    const uint8_t* bytes = nullptr;
    if (it != pages_.end()) {
      uniform = it->second.uniform;
      if (!it->second.bytes.empty()) bytes = it->second.bytes.data();
    }
    uint32_t base = index << kPageBits;
    if (!bytes) {
      // A uniform page holds one value throughout, so the piece's first address decides.
      if (uniform != 0xFF) found = base + offset;
      return;
    }
    for (size_t i = 0; i < count; ++i)
      if (bytes[offset + i] != 0xFF) {
        found = base + offset + static_cast<uint32_t>(i);
        return;
      }
  });
  return found;
}

}  // namespace vexlor::sim
