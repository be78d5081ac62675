// The board's flash: 32-bit addresses, erased bytes read 0xFF, programming can only
// clear bits. Kept sparse in 64 KiB pages so a full 32-bit address space costs nothing
// until it is touched; a page that holds one value throughout stores no bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace vexlor::sim {

class FlashModel {
 public:
  explicit FlashModel(uint8_t fill = 0xFF) : fill_(fill) {}

  uint8_t Get(uint32_t address) const;
  // Addresses wrap at 4 GiB, as a 32-bit address bus does.
  void Read(uint32_t address, uint8_t* out, size_t n) const;
  std::vector<uint8_t> Read(uint32_t address, size_t n) const;
  // Sets bytes as they are, without the programming rule (initial contents, faults).
  void Preset(uint32_t address, const uint8_t* data, size_t n);
  // Programs bytes: each cell keeps only the bits that are 0 in either value.
  void Program(uint32_t address, const uint8_t* data, size_t n);
  // Erases first..last (inclusive) to 0xFF.
  void Erase(uint32_t first, uint32_t last);
  // The lowest address in first..last (inclusive) whose byte is not 0xFF.
  std::optional<uint32_t> FirstNotBlank(uint32_t first, uint32_t last) const;
  // A worn cell stuck at 0x00: it reads 0x00 from now on, whatever is erased, programmed
  // or preset over it.
  void StickAtZero(uint32_t address);

  size_t PagesHeld() const { return pages_.size(); }

 private:
  static constexpr uint32_t kPageBits = 16;
  static constexpr uint32_t kPageSize = 1u << kPageBits;
  struct Page {
    uint8_t uniform = 0xFF;      // the value of every byte while bytes is empty
    std::vector<uint8_t> bytes;  // kPageSize bytes once the page holds mixed values
  };
  Page& Materialize(uint32_t index);
  // Calls f(pageIndex, offsetInPage, count, done) for each page piece of a range.
  template <typename F>
  static void ForPieces(uint32_t address, size_t n, F f);
  // Puts the stuck cells among the n bytes from address back to 0x00.
  void HoldStuck(uint32_t address, uint64_t n);

  uint8_t fill_;
  std::map<uint32_t, Page> pages_;
  std::set<uint32_t> stuck_;
};

}  // namespace vexlor::sim
