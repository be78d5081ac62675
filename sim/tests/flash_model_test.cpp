/*
 * Checks the flash model against the rules the simulator relies on. Memory never written reads as
 * the fill value given to the constructor, which is 0xFF by default. Program can only turn bits
 * from 1 to 0, and Erase sets an inclusive first..last range to 0xFF. Preset writes bytes as
 * given, and addresses wrap at 32 bits. FirstNotBlank returns the lowest address in a range that
 * does not read 0xFF, or nullopt. A cell passed to StickAtZero reads 0x00 whatever is done over
 * it.
 */
#include "sim/flash_model.h"

#include <gtest/gtest.h>

namespace vexlor::sim {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(FlashModel, ProgrammingOnlyClearsBitsAndEraseSetsThemAgain) {
  FlashModel f;
  EXPECT_EQ(f.Get(0x12345678), 0xFF);
  Bytes a{0xF0, 0x0F, 0x55};
  f.Program(0x1000, a.data(), a.size());
  Bytes b{0x3C, 0x3C, 0xFF};
  f.Program(0x1000, b.data(), b.size());
  // Programming ANDs with what is there: 0xF0&0x3C gives 0x30, 0x0F&0x3C gives 0x0C, and 0xFF
  // leaves 0x55 as it was.
  EXPECT_EQ(f.Read(0x1000, 3), (Bytes{0x30, 0x0C, 0x55}));
  f.Erase(0x1001, 0x1001);
  EXPECT_EQ(f.Read(0x1000, 3), (Bytes{0x30, 0xFF, 0x55}));
}

TEST(FlashModel, FillValueAndPagesAcrossBoundaries) {
  FlashModel f(0x00);
  EXPECT_EQ(f.FirstNotBlank(0, 0xFFFFFFFF), 0u);
  f.Erase(0xFFF0, 0x2000F);  // partial page, a whole page, partial page
  // The byte just below the erased range keeps the fill value 0x00.
  EXPECT_EQ(f.Get(0xFFEF), 0x00);
  EXPECT_EQ(f.FirstNotBlank(0xFFF0, 0x2000F), std::nullopt);
  EXPECT_EQ(f.FirstNotBlank(0xFFF0, 0x20010), 0x20010u);
  Bytes d(0x20, 0xAB);
  f.Preset(0x1FFF0, d.data(), d.size());
  EXPECT_EQ(f.FirstNotBlank(0x10000, 0x2000F), 0x1FFF0u);
}

TEST(FlashModel, WholeAddressSpaceStaysSmall) {
  FlashModel f(0x5A);
  f.Erase(0, 0xFFFFFFFF);
  EXPECT_EQ(f.FirstNotBlank(0, 0xFFFFFFFF), std::nullopt);
  Bytes top{0x01, 0x02, 0x03, 0x04};
  // The four bytes land at 0xFFFFFFFE, 0xFFFFFFFF, 0x0 and 0x1, so the byte 0x04 is found at
  // address 1.
  f.Preset(0xFFFFFFFE, top.data(), top.size());  // wraps like a 32-bit bus
  EXPECT_EQ(f.Read(0xFFFFFFFE, 4), top);
  EXPECT_EQ(f.Get(0x1), 0x04);
  EXPECT_EQ(f.FirstNotBlank(0x2, 0xFFFFFFFD), std::nullopt);
}

TEST(FlashModel, StuckCellStaysZeroWhateverIsErasedProgrammedOrPresetOverIt) {
  FlashModel f;
  f.StickAtZero(0x20005);
  EXPECT_EQ(f.Get(0x20005), 0x00);
  EXPECT_EQ(f.FirstNotBlank(0x10000, 0x2FFFF), 0x20005u);
  // A whole-page erase (the page drops its bytes) and a partial one.
  for (auto [first, last] :
       {std::pair<uint32_t, uint32_t>{0x20000, 0x2FFFF}, {0x20004, 0x20006}, {0, 0xFFFFFFFF}}) {
    f.Erase(first, last);
    EXPECT_EQ(f.Read(0x20004, 3), (Bytes{0xFF, 0x00, 0xFF})) << std::hex << first << ".." << last;
  }
  Bytes ones(8, 0xFF);
  f.Preset(0x20000, ones.data(), ones.size());
  f.Program(0x20000, ones.data(), ones.size());
  EXPECT_EQ(f.Get(0x20005), 0x00);
  EXPECT_EQ(f.FirstNotBlank(0x20006, 0x2FFFF), std::nullopt);
}

}  // namespace
}  // namespace vexlor::sim
