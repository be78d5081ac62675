#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hexfile/elf_reader.h"
#include "hexfile/hex_format.h"
#include "hexfile/intel_hex_reader.h"
#include "platform/testing/temp_dir.h"

namespace vexlor {
namespace {

using testing::TempDir;

// One Intel HEX line with its count and checksum.
std::string Ihex(uint8_t type, uint16_t address, const std::vector<uint8_t>& data = {}) {
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(data.size()),
                                static_cast<uint8_t>(address >> 8),
                                static_cast<uint8_t>(address), type};
  bytes.insert(bytes.end(), data.begin(), data.end());
  unsigned sum = 0;
  for (uint8_t b : bytes) sum += b;
  bytes.push_back(static_cast<uint8_t>(-sum));
  std::string line = ":";
  char hex[3];
  for (uint8_t b : bytes) {
    std::snprintf(hex, sizeof hex, "%02X", b);
    line += hex;
  }
  return line + "\n";
}

const std::string kEnd = ":00000001FF\n";

std::vector<uint8_t> Bytes(size_t n, uint8_t first) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

struct Decoded {
  DecodeResult result;
  std::vector<uint8_t> buffer;
};

// The window 0x10000..0x2FFFF unless told otherwise.
Decoded DecodeIhex(const std::string& text, uint32_t base = 0x10000, uint32_t highest = 0x2FFFF,
                   size_t chunk = 0) {
  TempDir dir;
  Decoded d;
  d.buffer.assign(WindowSize(base, highest), 0xFF);
  d.result = DecodeIntelHexInto(dir.Write("in.hex", text), d.buffer, base, highest, chunk);
  return d;
}

TEST(IntelHexReader, ExtendedAddressesPlaceDataAndStartRecordsAreSkipped) {
  // Segment 0x1000 (x16 = 0x10000), then linear 0x0002: 0x20000. Lower-case digits, CR LF
  // and an empty line are all fine.
  std::string text = Ihex(2, 0, {0x10, 0x00}) + Ihex(0, 0x0010, Bytes(16, 0xA0)) + "\n" +
                     Ihex(3, 0, {0x12, 0x34, 0x56, 0x78}) + Ihex(4, 0, {0x00, 0x02});
  std::string lower = Ihex(0, 0xFFF0, Bytes(16, 0x10));
  for (char& c : lower) c = static_cast<char>(std::tolower(c));
  text += lower;
  for (size_t p = text.find('\n'); p != std::string::npos; p = text.find('\n', p + 2))
    text.insert(p, "\r");
  text += Ihex(5, 0, {0, 0, 0, 0}) + kEnd + "\n";
  // Read whole, and in reads that cut lines in two: the same outcome.
  for (size_t chunk : {size_t{0}, size_t{523}}) {
    SCOPED_TRACE(chunk);
    std::string padded = text;
    padded.insert(0, std::string(600, '\n'));  // pushes records across read boundaries
    const Decoded d = DecodeIhex(padded, 0x10000, 0x2FFFF, chunk);
    ASSERT_TRUE(d.result.ok()) << DecodeErrorText(d.result);
    EXPECT_EQ(d.buffer[0x10], 0xA0);
    EXPECT_EQ(d.buffer[0x1F], 0xAF);
    EXPECT_EQ(d.buffer[0x20], 0xFF);
    EXPECT_EQ(d.buffer[0x1FFF0], 0x10);
    EXPECT_EQ(d.buffer[0x1FFFF], 0x1F);
    EXPECT_EQ(d.result.lowestAddress, 0x10010u);
    EXPECT_EQ(d.result.highestAddress, 0x2FFFFu);
  }
}

struct IhexErrorCase {
  const char* name;
  std::string text;
  const char* message;
};

class IntelHexErrors : public ::testing::TestWithParam<IhexErrorCase> {};

TEST_P(IntelHexErrors, StopWithTheLineNumber) {
  const Decoded d = DecodeIhex(GetParam().text);
  EXPECT_FALSE(d.result.ok());
  EXPECT_EQ(DecodeErrorText(d.result), GetParam().message);
}

std::string WithChecksum(std::string line, char last) {
  line[line.size() - 2] = last;
  return line;
}

const std::string kLinear1 = Ihex(4, 0, {0x00, 0x01});

INSTANTIATE_TEST_SUITE_P(
    Cases, IntelHexErrors,
    ::testing::Values(
        IhexErrorCase{"NotARecord", kLinear1 + "S1130000\n", "file error in 2"},
        IhexErrorCase{"Checksum", kLinear1 + WithChecksum(Ihex(0, 0, {1, 2, 3}), '0') + kEnd,
                      "decode error in 2"},
        IhexErrorCase{"CountTooLarge", ":04000000010203F6\n" + kEnd, "decode error in 1"},
        IhexErrorCase{"OddDigits", ":0100000001FE0\n" + kEnd, "decode error in 1"},
        IhexErrorCase{"NotADigit", ":01000000G1FE\n" + kEnd, "decode error in 1"},
        IhexErrorCase{"TooShort", ":00000001\n", "decode error in 1"},
        IhexErrorCase{"UnknownType", kLinear1 + Ihex(6, 0, {1}) + kEnd, "record type error in 2"},
        IhexErrorCase{"SegmentOfOneByte", Ihex(2, 0, {1}) + kEnd, "decode error in 1"},
        IhexErrorCase{"StartOfTwoBytes", Ihex(5, 0, {1, 2}) + kEnd, "decode error in 1"},
        IhexErrorCase{"EndWithData", Ihex(1, 0, {1}), "decode error in 1"},
        IhexErrorCase{"BelowTheWindow", Ihex(0, 0xFFF0, {1}) + kEnd, "address error in 1"},
        IhexErrorCase{"AboveTheWindow", Ihex(4, 0, {0, 3}) + Ihex(0, 0, {1}) + kEnd,
                      "address error in 2"},
        // Across 64 KiB into 0x30000, past the window's end.
        IhexErrorCase{"AcrossTheWindowsEnd",
                      Ihex(4, 0, {0, 2}) + Ihex(0, 0xFFF8, Bytes(16, 0)) + kEnd,
                      "address error in 2"},
        IhexErrorCase{"AnotherFileAfterTheEnd",
                      kLinear1 + kEnd + "\n" + kLinear1 + Ihex(0, 0, {1}) + kEnd,
                      "file error in 4"},
        IhexErrorCase{"EndlessLine", ":" + std::string(5'000'000, '0'), "decode error in 1"}),
    [](const auto& info) { return info.param.name; });

// A record that crosses a 64 KiB boundary is valid: under an extended linear address it
// runs on into the next 64 KiB, under a segment address it wraps to the segment's start.
TEST(IntelHexReader, RecordsAcrossSixtyFourKilobytesFollowTheirAddressKind) {
  const Decoded linear = DecodeIhex(kLinear1 + Ihex(0, 0xFFF8, Bytes(16, 0x40)) + kEnd);
  ASSERT_TRUE(linear.result.ok()) << DecodeErrorText(linear.result);
  EXPECT_EQ(linear.buffer[0xFFF8], 0x40);
  EXPECT_EQ(linear.buffer[0xFFFF], 0x47);
  EXPECT_EQ(linear.buffer[0x10000], 0x48);  // file address 0x20000
  EXPECT_EQ(linear.buffer[0x10007], 0x4F);
  EXPECT_EQ(linear.result.highestAddress, 0x20007u);

  // Segment 0x1000: base 0x10000; offset 0xFFF8 + 8 wraps to the base again.
  const Decoded segment =
      DecodeIhex(Ihex(2, 0, {0x10, 0x00}) + Ihex(0, 0xFFF8, Bytes(16, 0x40)) + kEnd);
  ASSERT_TRUE(segment.result.ok()) << DecodeErrorText(segment.result);
  EXPECT_EQ(segment.buffer[0xFFFF], 0x47);
  EXPECT_EQ(segment.buffer[0x0000], 0x48);
  EXPECT_EQ(segment.buffer[0x0007], 0x4F);
  EXPECT_EQ(segment.buffer[0x10000], 0xFF);
  EXPECT_EQ(segment.result.lowestAddress, 0x10000u);
  EXPECT_EQ(segment.result.highestAddress, 0x1FFFFu);

  // The wrapped part still has to be in the window: segment 0xF00 is based at 0xF000.
  const Decoded below = DecodeIhex(Ihex(2, 0, {0x0F, 0x00}) + Ihex(0, 0xFFFF, {1, 2}) + kEnd);
  EXPECT_EQ(below.result.error, DecodeError::BelowWindow);
}

// A file that ends without its end record was maybe cut short, but older tools wrote
// none: it is read, with a warning. A byte order mark in front is skipped.
TEST(IntelHexReader, AMissingEndRecordIsAWarningAndAByteOrderMarkIsSkipped) {
  const Decoded cut = DecodeIhex(kLinear1 + "\n" + Ihex(0, 0, {1}));
  ASSERT_TRUE(cut.result.ok()) << DecodeErrorText(cut.result);
  EXPECT_EQ(cut.buffer[0], 1);
  ASSERT_EQ(cut.result.warnings.size(), 1u);
  EXPECT_EQ(cut.result.warnings[0],
            "no end record (type 01) after line 3: the file may have been cut short");
  EXPECT_EQ(DecodeIhex("").result.warnings.size(), 1u);

  const Decoded bom = DecodeIhex("\xEF\xBB\xBF" + kLinear1 + Ihex(0, 0, {7}) + kEnd);
  ASSERT_TRUE(bom.result.ok()) << DecodeErrorText(bom.result);
  EXPECT_EQ(bom.buffer[0], 7);
  EXPECT_TRUE(bom.result.warnings.empty());
  EXPECT_EQ(bom.result.format, HexFormat::IntelHex);
}

#ifndef _WIN32  // FIFOs
TEST(IntelHexReader, OnlyRegularFilesAreRead) {
  TempDir dir;
  std::vector<uint8_t> buffer(0x100);
  const std::string fifo = dir.File("fifo.hex");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, dir.path(), dir.File("missing.hex")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(DecodeIntelHexInto(path, buffer, 0, 0xFF).error, DecodeError::OpenFailed);
  }
}
#endif  // _WIN32

#ifndef _WIN32  // the Windows build reads no ELF files (no libelf for mingw-w64)
// --- ELF files, written here byte by byte so that every field can be chosen.

struct Segment {
  uint32_t type = 1;  // PT_LOAD
  uint64_t paddr = 0, vaddr = 0;
  std::vector<uint8_t> bytes;
  uint64_t memsz = 0;  // 0: as many as bytes
};

class ElfWriter {
 public:
  ElfWriter(bool is64, bool bigEndian, uint16_t type = 2, uint16_t machine = 40)
      : is64_(is64), big_(bigEndian), type_(type), machine_(machine) {}

  std::string Make(const std::vector<Segment>& segments) {
    out_.clear();
    const uint64_t header = is64_ ? 64 : 52, entry = is64_ ? 56 : 32;
    uint64_t data = header + entry * segments.size();
    out_ += std::string("\x7F" "ELF", 4);
    out_ += static_cast<char>(is64_ ? 2 : 1);
    out_ += static_cast<char>(big_ ? 2 : 1);
    out_ += std::string("\x01", 1) + std::string(9, '\0');
    Put(2, type_);     // ET_EXEC unless told
    Put(2, machine_);  // EM_ARM unless told
    Put(4, 1);
    Word(0);      // entry
    Word(header); // phoff
    Word(0);      // shoff
    Put(4, 0);
    Put(2, header);
    Put(2, entry);
    Put(2, segments.size());
    Put(2, is64_ ? 64 : 40);
    Put(2, 0);
    Put(2, 0);
    for (const Segment& s : segments) {
      const uint64_t memsz = s.memsz ? s.memsz : s.bytes.size();
      Put(4, s.type);
      if (is64_) Put(4, 5);
      Word(data);
      Word(s.vaddr);
      Word(s.paddr);
      Word(s.bytes.size());
      Word(memsz);
      if (!is64_) Put(4, 5);
      Word(1);
      data += s.bytes.size();
    }
    for (const Segment& s : segments) out_.append(s.bytes.begin(), s.bytes.end());
    return out_;
  }

 private:
  void Put(int size, uint64_t v) {
    for (int i = 0; i < size; ++i)
      out_ += static_cast<char>(v >> (8 * (big_ ? size - 1 - i : i)));
  }
  void Word(uint64_t v) { Put(is64_ ? 8 : 4, v); }

  bool is64_, big_;
  uint16_t type_, machine_;
  std::string out_;
};

Decoded DecodeElf(const std::string& bytes, uint32_t base = 0x10000, uint32_t highest = 0x2FFFF) {
  TempDir dir;
  Decoded d;
  d.buffer.assign(WindowSize(base, highest), 0xFF);
  d.result = DecodeElfInto(dir.Write("app.elf", bytes), d.buffer, base, highest);
  return d;
}

struct ElfKind {
  bool is64, bigEndian;
};

class ElfReader : public ::testing::TestWithParam<ElfKind> {};

TEST_P(ElfReader, LoadsTheFileBytesOfLoadSegmentsAtTheirPhysicalAddresses) {
  ElfWriter w(GetParam().is64, GetParam().bigEndian);
  // Code linked to run at 0x20000000 but stored at 0x10100; data whose bss tail is not
  // in the file; a note segment far outside the window, which is not loaded.
  const std::string file =
      w.Make({{1, 0x10100, 0x20000000, Bytes(0x40, 0x00), 0},
              {4, 0x90000000, 0x90000000, Bytes(8, 0x77), 0},
              {1, 0x20000, 0x20001000, Bytes(4, 0xD0), 0x100}});
  const Decoded d = DecodeElf(file);
  ASSERT_TRUE(d.result.ok()) << DecodeErrorText(d.result);
  EXPECT_EQ(d.buffer[0x100], 0x00);
  EXPECT_EQ(d.buffer[0x13F], 0x3F);
  EXPECT_EQ(d.buffer[0x10000], 0xD0);
  EXPECT_EQ(d.buffer[0x10003], 0xD3);
  EXPECT_EQ(d.buffer[0x10004], 0xFF);  // the zero-filled tail stays erased
  EXPECT_EQ(d.result.lowestAddress, 0x10100u);
  EXPECT_EQ(d.result.highestAddress, 0x20003u);

  // A segment out of the window is refused by its number, as readelf counts them.
  const Decoded outside = DecodeElf(w.Make({{1, 0x10000, 0, {1}, 0}, {1, 0x30000, 0, {2, 3}, 0}}));
  EXPECT_EQ(outside.result.error, DecodeError::AboveWindow);
  EXPECT_EQ(DecodeErrorText(outside.result), "address error in segment 1 (0x00030000-0x00030001)");
  EXPECT_EQ(DecodeElf(w.Make({{1, 0xFFFF, 0, {1, 2}, 0}})).result.error, DecodeError::BelowWindow);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ElfReader,
                         ::testing::Values(ElfKind{false, false}, ElfKind{false, true},
                                           ElfKind{true, false}, ElfKind{true, true}),
                         [](const auto& info) {
                           return std::string(info.param.is64 ? "Elf64" : "Elf32") +
                                  (info.param.bigEndian ? "BigEndian" : "LittleEndian");
                         });

TEST(ElfReaderErrors, NameTheFile) {
  ElfWriter w(false, true);
  const std::string good = w.Make({{1, 0x10000, 0, Bytes(0x20, 1), 0}});
  struct Case {
    const char* name;
    std::string bytes;
    DecodeError error;
    const char* message;
  } cases[] = {
      {"text", "S00600004844521B\n", DecodeError::NotElf, "app.elf is not an ELF file"},
      {"empty", "", DecodeError::NotElf, "app.elf is not an ELF file"},
      {"segment cut", good.substr(0, good.size() - 1), DecodeError::Truncated,
       "app.elf is cut short: segment 0 needs bytes up to 0x74 of a file of 0x73 bytes"},
      {"table cut", good.substr(0, 60), DecodeError::Truncated,
       "app.elf is cut short: its program header table is incomplete"},
      {"header cut", good.substr(0, 30), DecodeError::Truncated,
       "app.elf is cut short: its ELF header is incomplete"},
      {"nothing to load", w.Make({{4, 0x10000, 0, {1}, 0}, {1, 0x10000, 0, {}, 0x10}}),
       DecodeError::NothingToLoad, "app.elf has no loadable segment (an object file not yet linked?)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = DecodeElf(c.bytes);
    EXPECT_EQ(d.result.error, c.error);
    EXPECT_EQ(DecodeErrorText(d.result), c.message);
  }
  // Whatever it holds, a file that is no linked program for a microcontroller core would
  // put its own headers into flash: a host program (position-independent x86-64), a
  // program for another machine, an object file not yet linked.
  const std::vector<Segment> one = {{1, 0x10000, 0, {1}, 0}};
  const struct {
    ElfWriter writer;
    const char* message;
  } refused[] = {
      {ElfWriter(true, false, 3, 62),
       "app.elf holds a shared object or position-independent executable for x86-64 "
       "(e_machine 62, e_type 3): not a program for these microcontrollers"},
      {ElfWriter(false, false, 2, 3),
       "app.elf holds an executable for Intel 80386 (e_machine 3, e_type 2): not a program "
       "for these microcontrollers"},
      {ElfWriter(false, true, 1, 40),
       "app.elf holds a relocatable object (not yet linked) for Arm (e_machine 40, e_type 1): "
       "not a program for these microcontrollers"},
      {ElfWriter(false, false, 2, 0x7777),
       "app.elf holds an executable for an unknown machine (e_machine 30583, e_type 2): not "
       "a program for these microcontrollers"},
  };
  for (auto r : refused) {
    const Decoded d = DecodeElf(r.writer.Make(one));
    EXPECT_EQ(d.result.error, DecodeError::NotForTarget);
    EXPECT_EQ(DecodeErrorText(d.result), r.message);
    EXPECT_EQ(d.buffer[0], 0xFF);
  }
  // Beyond 4 GiB an ELF64 address cannot be in any window.
  const Decoded high = DecodeElf(ElfWriter(true, false).Make({{1, 0x100010000ull, 0, {1}, 0}}));
  EXPECT_EQ(high.result.error, DecodeError::AboveWindow);
}
#else
TEST(ElfReaderErrors, TheWindowsBuildSaysItReadsNoElfFiles) {
  TempDir dir;
  std::vector<uint8_t> buffer(0x100);
  const DecodeResult r = DecodeElfInto(dir.Write("app.elf", "\x7f" "ELF"), buffer, 0, 0xFF);
  EXPECT_EQ(r.error, DecodeError::ReadFailed);
  EXPECT_EQ(r.detail.rfind("app.elf: this build reads no ELF files; convert it", 0), 0u) << r.detail;
  EXPECT_EQ(DecodeElfInto(dir.File("missing.elf"), buffer, 0, 0xFF).error, DecodeError::OpenFailed);
}

#endif  // _WIN32

// What a file begins with decides its reader: toolchains name ELF output ".out", Intel HEX
// ".ihex". A name that says otherwise is noted; S-records under ".hex" are not (Copy
// writes them so).
TEST(HexFormat, ByContentWithANoteWhenTheNameSaysOtherwise) {
  TempDir dir;
  const std::string elf = std::string(
                              "\x7F"
                              "ELF\x01\x01\x01",
                              7) +
                          std::string(60, '\0');
  struct Case {
    std::string path;
    HexFormat format;
    const char* note;
  } cases[] = {
      {dir.Write("firmware.out", elf), HexFormat::Elf, ""},
      {dir.Write("app.ihex", kEnd), HexFormat::IntelHex, ""},
      {dir.Write("bom.mhx", "\xEF\xBB\xBF\r\nS9030000FC\n"), HexFormat::SRecord, ""},
      {dir.Write("app.elf", kEnd), HexFormat::IntelHex,
       "app.elf holds Intel HEX records, not ELF as its name says: read as Intel HEX"},
      {dir.Write("app.mhx", elf), HexFormat::Elf,
       "app.mhx holds an ELF file, not S-format as its name says: read as ELF"},
      {dir.Write("app.ihx", "S9030000FC\n"), HexFormat::SRecord, ""},
      {dir.Write("image.bin", elf), HexFormat::Binary, ""},
      // Nothing recognisable: the name decides, and that reader says what is wrong.
      {dir.Write("text.elf", "not an executable"), HexFormat::Elf, ""},
      {dir.Write("empty.hex", ""), HexFormat::IntelHex, ""},
  };
  for (const Case& c : cases) {
    const HexFormatChoice choice = ChooseHexFormat(c.path);
    EXPECT_EQ(choice.format, c.format) << c.path;
    EXPECT_EQ(choice.note, c.note) << c.path;
  }
  EXPECT_EQ(HexFormatByName(dir.File("firmware.out")), HexFormat::SRecord);
  EXPECT_EQ(HexFormatByName(dir.File("app.elf")), HexFormat::Elf);

  // The note comes with the result, before the reader's own warnings.
  MemoryImage image;
  const DecodeResult r =
      DecodeHexImage(dir.File("app.elf"), ChooseHexFormat(dir.File("app.elf")), image, 0, 0xFFFF);
  ASSERT_TRUE(r.ok()) << DecodeErrorText(r);
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0].rfind("app.elf holds Intel HEX records", 0), 0u);
}

TEST(HexFormat, ByNameAnyCaseWithSRecordsUnderAnIntelName) {
  TempDir dir;
  const std::string sInHex = dir.Write("old.hex", "\r\nS00600004844521B\n");
  const std::string ihex = dir.Write("new.HEX", kEnd);
  struct Case {
    std::string path;
    HexFormat format;
  } cases[] = {{"a.bin", HexFormat::Binary},      {"a.BIN", HexFormat::Binary},
               {ihex, HexFormat::IntelHex},       {"missing.ihx", HexFormat::IntelHex},
               {sInHex, HexFormat::SRecord},      {"a.Elf", HexFormat::Elf},
               {"a.axf", HexFormat::Elf},         {"a.mhx", HexFormat::SRecord},
               {"dir.hex/a", HexFormat::SRecord}, {"hex", HexFormat::SRecord}};
  for (const Case& c : cases) EXPECT_EQ(HexFormatOf(c.path), c.format) << c.path;
}

}  // namespace
}  // namespace vexlor
