#include "hexfile/srecord_decoder.h"

#include "hexfile/binary_image_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <tuple>
#include <vector>

#include "platform/testing/temp_dir.h"

namespace vexlor {
namespace {

using testing::TempDir;

// S1 at 0000 with the sixteen bytes 00..0F.
const std::string kS1 = "S1130000000102030405060708090A0B0C0D0E0F74";

// A good data record of type 1, 2 or 3 for address and data.
std::string Record(int type, uint32_t address, const std::vector<uint8_t>& data) {
  const int addressBytes = type + 1;
  std::vector<uint8_t> bytes;
  bytes.push_back(static_cast<uint8_t>(addressBytes + data.size() + 1));
  for (int i = addressBytes - 1; i >= 0; --i) bytes.push_back(static_cast<uint8_t>(address >> (8 * i)));
  bytes.insert(bytes.end(), data.begin(), data.end());
  unsigned sum = 0;
  for (uint8_t b : bytes) sum += b;
  bytes.push_back(static_cast<uint8_t>(~sum));
  std::string line = "S" + std::to_string(type);
  char hex[3];
  for (uint8_t b : bytes) {
    std::snprintf(hex, sizeof hex, "%02X", b);
    line += hex;
  }
  return line;
}

struct Window {
  uint32_t base = 0;
  uint32_t highest = 0xFFFF;
};

struct Decoded {
  DecodeResult result;
  MemoryImage image;
};

std::unique_ptr<Decoded> Decode(const std::string& content, Window window = {}) {
  TempDir dir;
  auto out = std::make_unique<Decoded>();
  out->result = DecodeSRecordFile(dir.Write("in.mhx", content), out->image, window.base, window.highest);
  return out;
}

TEST(SRecordDecoder, RecordLineRoundTripsTheAddressAndData) {
  DecodedRecord record;
  ASSERT_TRUE(DecodeRecordLine(kS1, record));
  EXPECT_EQ(record.type, 1);
  EXPECT_EQ(record.address, 0u);
  ASSERT_EQ(record.dataLength, 16);
  EXPECT_EQ(record.data()[15], 0x0F);

  ASSERT_TRUE(DecodeRecordLine(Record(3, 0x12345678, {0xAB}), record));
  EXPECT_EQ(record.address, 0x12345678u);  // big-endian
  EXPECT_EQ(record.dataLength, 1);

  // Longest possible record: count FF, 256 bytes in all; one pair more is refused.
  std::vector<uint8_t> data(250, 0x5A);
  const std::string longest = Record(3, 0x100, data);
  ASSERT_TRUE(DecodeRecordLine(longest, record));
  EXPECT_EQ(record.dataLength, 250);
  EXPECT_FALSE(DecodeRecordLine(longest + "00", record));
  // An odd digit at the end is ignored, but only if it is a digit.
  EXPECT_TRUE(DecodeRecordLine(kS1 + "7", record));
  EXPECT_FALSE(DecodeRecordLine(kS1 + "x", record));
}

struct ErrorCase {
  const char* name;
  std::string content;
  DecodeError error;
  int line;
  Window window = {};
};

class SRecordDecoderErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(SRecordDecoderErrors, StopsWithKindAndLine) {
  const ErrorCase& c = GetParam();
  auto d = Decode(c.content, c.window);
  EXPECT_EQ(d->result.error, c.error);
  EXPECT_EQ(d->result.line, c.line);
}

std::string BadChecksum() {
  std::string s = kS1;
  s.back() = '5';
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SRecordDecoderErrors,
    ::testing::Values(
        ErrorCase{"LeadingBlank", "S0030000FC\n " + kS1 + "\n", DecodeError::NotARecord, 2},
        ErrorCase{"NotS", "S0030000FC\n:10000000\n", DecodeError::NotARecord, 2},
        ErrorCase{"TypeS4", "S0030000FC\nS4030000FC\n", DecodeError::BadType, 2},
        ErrorCase{"TypeLetter", "SX030000FC\n", DecodeError::BadType, 1},
        ErrorCase{"BareS", "S\n", DecodeError::BadType, 1},
        ErrorCase{"ChecksumWrong", BadChecksum() + "\n", DecodeError::Undecodable, 1},
        ErrorCase{"LowerCase", "S1130000000102030405060708090a0b0c0d0e0f74\n", DecodeError::Undecodable, 1},
        ErrorCase{"CountThreeNoData", "S1030000FC\n", DecodeError::Undecodable, 1},
        ErrorCase{"TwoPairsMore", kS1 + "0000\n", DecodeError::Undecodable, 1},
        ErrorCase{"TruncatedRecord", kS1.substr(0, 20) + "\n", DecodeError::Undecodable, 1},
        ErrorCase{"BlankInside", "S113 0000000102030405060708090A0B0C0D0E0F74\n", DecodeError::Undecodable, 1},
        ErrorCase{"StrayCrInside", "S1130000000102030405\r060708090A0B0C0D0E0F74\n", DecodeError::Undecodable, 1},
        ErrorCase{"NulInside", std::string("S11300000001\0" "02030405060708090A0B0C0D0E0F74\n", 44), DecodeError::Undecodable, 1},
        // Empty lines count: the error is on line 4, not 2.
        ErrorCase{"BlankLinesCounted", "S0030000FC\n\n\r\nS4\n", DecodeError::BadType, 4},
        ErrorCase{"OneBelowWindow", Record(2, 0x0FFF, {1, 2}) + "\n", DecodeError::BelowWindow, 1, {0x1000, 0x1FFF}},
        ErrorCase{"OnePastWindow", Record(2, 0x1FFF, {1, 2}) + "\n", DecodeError::AboveWindow, 1, {0x1000, 0x1FFF}},
        ErrorCase{"EmptyWindow", Record(1, 0x10, {1}) + "\n", DecodeError::AboveWindow, 1, {0x10, 0x0F}},
        // 32-bit wrap-around must not sneak a record past the window's end.
        ErrorCase{"WrapsAddressSpace", Record(3, 0xFFFFFFFF, {1, 2}) + "\n", DecodeError::AboveWindow, 1, {0xFF000000, 0xFFFFFFFF}},
        // The window reaching the image's last byte: a record past it is refused.
        ErrorCase{"PastImageEnd", Record(2, 0xFFFFF8, std::vector<uint8_t>(16, 0)) + "\n", DecodeError::AboveWindow, 1, {0, 0xFFFFFF}},
        ErrorCase{"WindowLargerThanImage", kS1 + "\n", DecodeError::WindowTooLarge, 0, {0, 0x1000000}},
        ErrorCase{"MegabyteLine", "S0030000FC\nS1" + std::string(3 << 20, '0') + "\n", DecodeError::Undecodable, 2},
        ErrorCase{"MegabyteLineNoEnd", "S1" + std::string(3 << 20, 'F'), DecodeError::Undecodable, 1},
        ErrorCase{"ErrorAfterLastLineWithoutEnd", "S0030000FC\nS4", DecodeError::BadType, 2}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

TEST(SRecordDecoder, SkipsHeaderCountAndEndRecordsUnchecked) {
  // S6 is a 24-bit record count; like S5 it is not examined at all.
  auto d = Decode("S0 anything\nS5garbage\nS6030000FC\nS7\nS8zz\nS9030000FC\n");
  ASSERT_TRUE(d->result.ok()) << DecodeErrorText(d->result);
  EXPECT_FALSE(d->result.anyData);
  EXPECT_EQ(d->image.bytes, std::vector<uint8_t>(kImageSize, 0xFF));
}

// A file cut short after whole lines looks like a good file but for its missing S7/S8/S9:
// it is read (older tools wrote no end record) with a warning naming the last line. An
// editor's UTF-8 byte order mark before the first line is skipped, also when reads are
// smaller than the mark.
TEST(SRecordDecoder, NoEndRecordWarnsAndAByteOrderMarkIsSkipped) {
  const std::string body = "S00600004844521B\r\n" + kS1 + "\n";
  auto cut = Decode(body);
  ASSERT_TRUE(cut->result.ok()) << DecodeErrorText(cut->result);
  EXPECT_EQ(cut->image.bytes[15], 0x0F);
  ASSERT_EQ(cut->result.warnings.size(), 1u);
  EXPECT_EQ(cut->result.warnings[0],
            "no end record (S7, S8 or S9) after line 2: the file may have been cut short");
  EXPECT_EQ(Decode("")->result.warnings.size(), 1u);
  for (const char* end : {"S804000000FB\r\n", "S70500000000FA\n", "S9030000FC"})
    EXPECT_TRUE(Decode(body + end)->result.warnings.empty()) << end;

  TempDir dir;
  const std::string path = dir.Write("bom.mhx", "\xEF\xBB\xBF" + body + "S9030000FC\n");
  for (size_t chunk : {size_t{0}, size_t{1}, size_t{2}}) {
    int64_t line = 0;
    const DecodeResult r = ReadSRecordFile(
        path,
        [&](int64_t n, const DecodedRecord&) {
          line = n;
          return DecodeError::None;
        },
        chunk);
    EXPECT_TRUE(r.ok()) << chunk << ": " << DecodeErrorText(r);
    EXPECT_EQ(line, 2) << chunk;
    EXPECT_TRUE(r.warnings.empty());
  }
  // Only a whole mark at the very start is skipped.
  EXPECT_EQ(Decode("\xEF\xBB" + kS1)->result.error, DecodeError::NotARecord);
  EXPECT_EQ(Decode("\n\xEF\xBB\xBF" + kS1)->result.error, DecodeError::NotARecord);
}

TEST(SRecordDecoder, StoresRecordsAtTheirWindowOffsetsWithLaterOnesWinning) {
  const std::string content = "S00600004844521B\r\n" + kS1 + "\r\n\r\n" +
                              Record(2, 0x000008, {0xAA, 0xBB}) + "\n" +
                              Record(3, 0x00001FFE, {0x11, 0x22}) +  // last byte at highest
                              "\r\nS9030000FC";                      // no line end at the end
  auto d = Decode(content, {0, 0x1FFF});
  ASSERT_TRUE(d->result.ok()) << DecodeErrorText(d->result);
  EXPECT_EQ(d->result.line, 6);
  const auto& b = d->image.bytes;
  for (int i = 0; i < 16; ++i) {
    if (i == 8 || i == 9) continue;
    EXPECT_EQ(b[i], i) << i;
  }
  EXPECT_EQ(b[8], 0xAA);
  EXPECT_EQ(b[9], 0xBB);
  EXPECT_EQ(b[16], 0xFF);
  EXPECT_EQ(b[0x1FFE], 0x11);
  EXPECT_EQ(b[0x1FFF], 0x22);
  EXPECT_TRUE(d->result.anyData);
  EXPECT_EQ(d->result.lowestAddress, 0u);
  EXPECT_EQ(d->result.highestAddress, 0x1FFFu);

  // With a base, file address A lands at A - base.
  auto based = Decode(Record(2, 0x080010, {7}) + "\n", {0x080000, 0x08FFFF});
  ASSERT_TRUE(based->result.ok());
  EXPECT_EQ(based->image.imageBase, 0x080000u);
  EXPECT_EQ(based->image.bytes[0x10], 7);
}

TEST(SRecordDecoder, CallsBackPerRecordWithLineNumbers) {
  TempDir dir;
  const std::string path =
      dir.Write("x.mhx", "S0030000FC\n" + Record(1, 0x10, {1}) + "\n\n" + Record(1, 0x20, {2, 3}) + "\n");
  std::vector<std::pair<int, uint32_t>> seen;
  DecodeResult r = ReadSRecordFile(path, [&](int line, const DecodedRecord& rec) {
    seen.emplace_back(line, rec.address);
    return rec.address == 0x20 ? DecodeError::AboveWindow : DecodeError::None;
  });
  EXPECT_EQ(seen, (std::vector<std::pair<int, uint32_t>>{{2, 0x10}, {4, 0x20}}));
  EXPECT_EQ(r.error, DecodeError::AboveWindow);
  EXPECT_EQ(r.line, 4);
}

// Lines straddling two reads (a CR LF split between them, a long skipped line, a last
// line without an end) give the same records and errors as lines read whole.
TEST(SRecordDecoder, LinesStraddlingReadsDecodeAsWhole) {
  TempDir dir;
  const std::string content = "S0" + std::string(3000, 'Z') + "\r\n" + kS1 + "\r\n\r\n" +
                              Record(2, 0x1234, {9, 8, 7}) + "\n" + Record(3, 0x40, {1}) +
                              "\r\nS1" + std::string(1500, '0') + "\r\n";
  const std::string path = dir.Write("s.mhx", content);
  auto read = [&](size_t chunk) {
    std::vector<std::pair<int, uint32_t>> seen;
    DecodeResult r = ReadSRecordFile(path, [&](int line, const DecodedRecord& rec) {
      seen.emplace_back(line, rec.address);
      return DecodeError::None;
    }, chunk);
    return std::make_tuple(r.error, r.line, seen);
  };
  const auto whole = read(0);
  EXPECT_EQ(std::get<0>(whole), DecodeError::Undecodable);
  EXPECT_EQ(std::get<1>(whole), 6);
  EXPECT_EQ(std::get<2>(whole), (std::vector<std::pair<int, uint32_t>>{{2, 0}, {4, 0x1234}, {5, 0x40}}));
  for (size_t chunk : {1, 2, 3, 43, 44, 1024, 1025}) EXPECT_EQ(read(chunk), whole) << chunk;
}

TEST(SRecordDecoder, MissingFileAndMessages) {
  TempDir dir;
  MemoryImage image;
  DecodeResult r = DecodeSRecordFile(dir.File("none.mhx"), image, 0, 0xFFFF);
  EXPECT_EQ(r.error, DecodeError::OpenFailed);
  EXPECT_EQ(DecodeErrorText(r), "file open error");

  const std::pair<DecodeError, const char*> texts[] = {
      {DecodeError::NotARecord, "file error in 7"},    {DecodeError::BadType, "S-format error in 7"},
      {DecodeError::Undecodable, "decode error in 7"}, {DecodeError::BelowWindow, "address error in 7"},
      {DecodeError::AboveWindow, "address error in 7"}, {DecodeError::ReadFailed, "system error in 7"}};
  for (const auto& [error, text] : texts) {
    DecodeResult e;
    e.error = error;
    e.line = 7;
    EXPECT_EQ(DecodeErrorText(e), text);
  }
  // Line numbers past 2^31 are counted and told as they are.
  DecodeResult far;
  far.error = DecodeError::NotARecord;
  far.line = 3'000'000'000;
  EXPECT_EQ(DecodeErrorText(far), "file error in 3000000000");
}

#ifndef _WIN32  // FIFOs and device links
// What is not a regular file is refused before anything is read: /dev/zero would read
// for ever, a FIFO without a writer would block the open for ever.
TEST(SRecordDecoder, OnlyRegularFilesAreRead) {
  TempDir dir;
  const std::string fifo = dir.File("pipe.mhx");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = dir.File("zero.mhx");
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
  for (const std::string& path : {dir.path(), fifo, zero}) {
    MemoryImage image;
    const DecodeResult r = DecodeSRecordFile(path, image, 0, 0xFFFF);
    EXPECT_EQ(r.error, DecodeError::OpenFailed) << path;
    EXPECT_EQ(DecodeErrorText(r), "file open error");
    const BinaryReadResult b = ReadBinaryInto(path, image.bytes, 0x10000);
    EXPECT_EQ(b.error, BinaryReadError::OpenFailed) << path;
  }
}
#endif  // _WIN32

#ifndef _WIN32  // a sparse terabyte through truncate()
// A line is judged by its first characters and its length: a file of one endless line is
// refused without reading it to its end (here a sparse terabyte).
TEST(SRecordDecoder, HopelessLinesEndTheReadingAtOnce) {
  TempDir dir;
  struct Case {
    const char* start;
    DecodeError error;
  } cases[] = {{"Xabc", DecodeError::NotARecord},
               {"S4", DecodeError::BadType},
               {"S1", DecodeError::Undecodable},
               {"\r\r", DecodeError::NotARecord}};
  for (const Case& c : cases) {
    const std::string path = dir.Write("endless.mhx", std::string("\n") + c.start);
    if (::truncate(path.c_str(), off_t{1} << 40) != 0) GTEST_SKIP() << "no sparse files here";
    const DecodeResult r = ReadSRecordFile(path, [](int64_t, const DecodedRecord&) {
      return DecodeError::None;
    });
    EXPECT_EQ(r.error, c.error) << c.start;
    EXPECT_EQ(r.line, 2) << c.start;
  }
}
#endif  // _WIN32

}  // namespace
}  // namespace vexlor
