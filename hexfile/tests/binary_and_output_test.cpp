/*
 * Tests the binary image reader, the S-record line writer and OutputFile by checking the exact
 * bytes that reach the disk, and checking that a stop or a failure leaves an older file, a device
 * or a FIFO as it was. Each test works inside its own TempDir. The OutputFile tests follow the
 * Open, WriteHeader, WriteBlock, then Finish or Abandon order, and some pass in a write function
 * that sets errno and returns -1 to fake a failure. A parameterized round trip writes random flash
 * in both formats and reads it back with the matching reader.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "hexfile/binary_image_reader.h"
#include "hexfile/output_file.h"
#include "hexfile/srecord_decoder.h"
#include "platform/program_dir.h"
#include "platform/testing/temp_dir.h"

namespace vexlor {
namespace {

using testing::ReadFile;
using testing::TempDir;

// Seeded mt19937 output cut to its low byte, so the same seed always gives the same bytes and a
// failing case can be repeated.
std::vector<uint8_t> RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(gen());
  return v;
}

// Splits on CR LF only; a last piece without CR LF gets a marker, so a missing line end fails a
// comparison, e.g. "A\r\nB" gives {"A", "B<no CR LF>"}.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t p = 0;
  while (p < text.size()) {
    size_t e = text.find("\r\n", p);
    if (e == std::string::npos) {
      lines.push_back(text.substr(p) + "<no CR LF>");
      break;
    }
    lines.push_back(text.substr(p, e - p));
    p = e + 2;
  }
  return lines;
}

// ------------------------------------------------------------------ binary input

TEST(BinaryImageReader, CopiesTheFileToImageByteZero) {
  TempDir dir;
  MemoryImage empty;
  EXPECT_TRUE(ReadBinaryImage(dir.Write("e.bin", ""), empty, 0x10000).ok());
  EXPECT_EQ(empty.bytes, std::vector<uint8_t>(kImageSize, 0xFF));

  auto data = RandomBytes(0x100, 1);
  MemoryImage image;
  ASSERT_TRUE(ReadBinaryImage(dir.WriteBytes("d.bin", data), image, 0x10000).ok());
  EXPECT_TRUE(std::equal(data.begin(), data.end(), image.bytes.begin()));
  // Only the file's length is copied: the first byte after the 0x100 data bytes keeps its erased
  // value.
  EXPECT_EQ(image.bytes[0x100], 0xFF);
}

TEST(BinaryImageReader, PastTheWindowOnlyAnErasedTailIsAccepted) {
  TempDir dir;
  // A 512-byte read-out of a 0x180-byte window: the tail is erased flash.
  auto data = RandomBytes(0x180, 2);
  data.resize(0x200, 0xFF);
  MemoryImage image;
  BinaryReadResult ok = ReadBinaryImage(dir.WriteBytes("a.bin", data), image, 0x180);
  EXPECT_TRUE(ok.ok());
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 0x180, image.bytes.begin()));

  // One byte that is not 0xFF past the 0x180-byte window makes the whole file refused, and its
  // index is reported.
  data[0x1F0] = 0x00;
  BinaryReadResult refused = ReadBinaryImage(dir.WriteBytes("b.bin", data), image, 0x180);
  EXPECT_EQ(refused.error, BinaryReadError::BeyondWindow);
  EXPECT_EQ(refused.offendingIndex, 0x1F0u);
  EXPECT_NE(BinaryReadErrorText(refused).find("0x1F0"), std::string::npos);
}

TEST(BinaryImageReader, RefusesAFileLargerThanTheImageAndReportsOpenFailure) {
  TempDir dir;
  const std::string big = dir.File("big.bin");
  { std::ofstream(big) << ""; }
  // A length of kImageSize + 1 is the smallest that is too large.
  ASSERT_EQ(::truncate(big.c_str(), kImageSize + 1), 0);  // sparse, costs no disk
  MemoryImage image;
  BinaryReadResult r = ReadBinaryImage(big, image, kImageSize);
  EXPECT_EQ(r.error, BinaryReadError::TooLarge);
  EXPECT_EQ(image.bytes[0], 0xFF);  // nothing was read

  EXPECT_EQ(ReadBinaryImage(dir.File("missing.bin"), image, 16).error, BinaryReadError::OpenFailed);
  // A directory cannot be opened as a file: the same quiet "file open error bin data".
  EXPECT_EQ(ReadBinaryImage(dir.path(), image, 16).error, BinaryReadError::OpenFailed);
}

// ------------------------------------------------------------------ S-format lines

TEST(SRecordWriter, WritesTheExactLines) {
  const uint8_t fw[] = {'F', 'W'};
  // The checksum is the complement of the byte sum: 05+00+00+46+57 = 0xA2 gives 5D, and
  // 04+00+00+00 = 4 gives FB for the S8 line.
  EXPECT_EQ(SRecordLine(0, 0, fw, 2), "S005000046575D\r\n");
  EXPECT_EQ(SRecordLine(8, 0, nullptr, 0), "S804000000FB\r\n");
  uint8_t ramp[16];
  for (int i = 0; i < 16; ++i) ramp[i] = static_cast<uint8_t>(i);
  // Count 0x14 = 20 is 3 address bytes, 16 data bytes and the checksum.
  EXPECT_EQ(SRecordLine(2, 0x080010, ramp, 16), "S214080010000102030405060708090A0B0C0D0E0F5B\r\n");
  // Only the low 24 bits of the address are written.
  EXPECT_EQ(SRecordLine(2, 0x12080010, ramp, 16), "S214080010000102030405060708090A0B0C0D0E0F5B\r\n");
}

// ------------------------------------------------------------------ output file

TEST(OutputFile, SFormatFileHasHeaderLinesLessTheOffsetAndEnd) {
  TempDir dir;
  OutputFile out;
  // Offset 0x100000 turns device address 0x180000 into file address 0x080000; 512 bytes make 32 S2
  // lines, plus S0 and S8, 34 lines in all.
  ASSERT_TRUE(out.Open(dir.File("c.mhx"), 0x100000));
  EXPECT_EQ(out.kind(), OutputKind::SRecord);
  ASSERT_TRUE(out.WriteHeader());
  std::vector<uint8_t> block(512, 0xFF);
  ASSERT_EQ(out.WriteBlock(0x180000, block.data(), block.size()), BlockWrite::Written);
  ASSERT_TRUE(out.Finish());
  auto lines = Lines(dir.Read("c.mhx"));
  ASSERT_EQ(lines.size(), 34u);
  EXPECT_EQ(lines.front(), "S005000046575D");
  EXPECT_EQ(lines[1].substr(0, 10), "S214080000");
  // The last S2 line is the 32nd: 0x080000 + 31 * 16 = 0x0801F0.
  EXPECT_EQ(lines[32].substr(0, 10), "S2140801F0");
  EXPECT_EQ(lines.back(), "S804000000FB");
}

TEST(OutputFile, CancelledSFormatLeavesNoFileCancelledBinaryKeepsBlocks) {
  TempDir dir;
  std::vector<uint8_t> block(512, 0x12);
  int polls = 0;
  // True on the fifth poll only, so the second block stops after its fifth line.
  auto cancelAfterFive = [&] { return ++polls == 5; };

  OutputFile s;
  ASSERT_TRUE(s.Open(dir.File("s.mhx")));
  s.WriteHeader();
  ASSERT_EQ(s.WriteBlock(0, block.data(), 512), BlockWrite::Written);
  EXPECT_EQ(s.WriteBlock(512, block.data(), 512, cancelAfterFive), BlockWrite::Cancelled);
  EXPECT_EQ(polls, 5);  // asked after each line, stopped mid-block
  s.Abandon();
  EXPECT_FALSE(std::filesystem::exists(dir.File("s.mhx")));

  OutputFile b;
  ASSERT_TRUE(b.Open(dir.File("p.BIN")));
  EXPECT_EQ(b.kind(), OutputKind::Binary);
  ASSERT_EQ(b.WriteBlock(0, block.data(), 512), BlockWrite::Written);
  // Binary Abandon keeps the block because no file had the name before.
  b.Abandon();
  EXPECT_EQ(dir.Read("p.BIN"), std::string(512, '\x12'));
}

TEST(OutputFile, BinaryOverAnOlderLongerFileKeepsNoStaleTail) {
  TempDir dir;
  // A 4096-byte older file must end up exactly 512 bytes long after Finish.
  const std::string path = dir.Write("old.bin", std::string(4096, 'x'));
  OutputFile out;
  ASSERT_TRUE(out.Open(path));
  std::vector<uint8_t> block(512, 0x34);
  ASSERT_EQ(out.WriteBlock(0, block.data(), 512), BlockWrite::Written);
  ASSERT_TRUE(out.Finish());
  EXPECT_EQ(ReadFile(path), std::string(512, '\x34'));
}

// Over a file that is there already, the old content stays whole until Finish, and
// whatever stops the writing before (a stop, a failed write) leaves it as it was.
TEST(OutputFile, TheOldFileStaysUntilFinishAndAfterEveryFailure) {
  enum class End { Finish, Abandon, WriteFails };
  for (const char* name : {"old.mhx", "old.bin"}) {
    for (End end : {End::Finish, End::Abandon, End::WriteFails}) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(static_cast<int>(end)));
      TempDir dir;
      const std::string path = dir.Write(name, "the old file");
      bool failWrites = false;
      // Writes pass through until failWrites is set, then every write fails with ENOSPC.
      OutputFile out([&](int fd, const void* data, size_t size) -> ssize_t {
        if (!failWrites) return ::write(fd, data, size);
        errno = ENOSPC;
        return -1;
      });
      ASSERT_TRUE(out.Open(path));
      out.WriteHeader();
      std::vector<uint8_t> block(512, 0x5A);
      ASSERT_EQ(out.WriteBlock(0, block.data(), 512), BlockWrite::Written);
      // The new bytes go to a temporary file, so the path still shows the old text.
      EXPECT_EQ(ReadFile(path), "the old file");
      failWrites = end == End::WriteFails;
      // Binary fails at this block, S-format (buffered) at Finish.
      if (end == End::WriteFails) out.WriteBlock(512, block.data(), 512);
      if (end == End::Abandon) out.Abandon();
      // Short-circuit: after Abandon, or after a binary write failure has closed the file, Finish
      // is never called.
      const bool finished = end != End::Abandon && out.isOpen() && out.Finish();
      EXPECT_EQ(finished, end == End::Finish);
      if (finished)
        EXPECT_NE(ReadFile(path).find(IsBinaryFileName(path) ? "ZZZZ" : "5A5A5A"),
                  std::string::npos);
      else
        EXPECT_EQ(ReadFile(path), "the old file");
      // Nothing else in the folder: no temporary left behind.
      size_t files = 0;
      for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++files;
      // Exactly one entry means the temporary file was renamed or deleted in every case.
      EXPECT_EQ(files, 1u);
    }
  }
}

#ifndef _WIN32  // devices and FIFOs
TEST(OutputFile, DiskFullOnADeviceClosesAndLeavesTheDevice) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  // A link to the device that always answers "no space". Only a regular file this run
  // wrote is ever deleted: not the device, nor the link that names it.
  const std::string path = dir.File("full.mhx");
  // The link names the device, so Open writes to it directly and nothing at the path may be
  // deleted.
  ASSERT_EQ(::symlink("/dev/full", path.c_str()), 0);
  OutputFile out;
  ASSERT_TRUE(out.Open(path));
  out.WriteHeader();
  std::vector<uint8_t> block(512, 0);
  BlockWrite w = BlockWrite::Written;
  // The cap of 2000 blocks bounds the loop; with buffered S-format lines, ENOSPC may show at a
  // block or only at Finish.
  for (int i = 0; i < 2000 && w == BlockWrite::Written; ++i) w = out.WriteBlock(i * 512, block.data(), 512);
  bool finished = w == BlockWrite::Written && out.Finish();
  EXPECT_FALSE(finished);
  EXPECT_EQ(out.error(), OutputError::DiskFull);
  EXPECT_FALSE(out.isOpen());
  EXPECT_TRUE(std::filesystem::is_symlink(path));
  EXPECT_TRUE(std::filesystem::exists("/dev/full"));
  EXPECT_EQ(OutputErrorText(out.kind(), out.error()), "ERROR : DISK FULL ERROR");
}

TEST(OutputFile, AFifoNobodyReadsIsRefusedAtOnceAndKept) {
  TempDir dir;
  const std::string fifo = dir.File("pipe.mhx");
  // Open must fail at once rather than block on a FIFO that has no reader, and the FIFO must
  // remain.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  OutputFile out;
  EXPECT_FALSE(out.Open(fifo));
  EXPECT_EQ(out.error(), OutputError::OpenFailed);
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}
#endif  // _WIN32

TEST(OutputFile, WriteFailuresByKind) {
  TempDir dir;
  // Builds a write function that fails every call with the given errno.
  auto failing = [](int err) {
    return [err](int, const void*, size_t) -> ssize_t {
      errno = err;
      return -1;
    };
  };
  std::vector<uint8_t> block(512, 0);

  // S-format: any other write failure; the file is deleted, Finish is where it shows.
  OutputFile s(failing(EIO));
  ASSERT_TRUE(s.Open(dir.File("w.mhx")));
  s.WriteHeader();
  // Still Written, because S-format lines are only buffered here.
  ASSERT_EQ(s.WriteBlock(0, block.data(), 512), BlockWrite::Written);  // still buffered
  EXPECT_FALSE(s.Finish());
  EXPECT_EQ(s.error(), OutputError::WriteFailed);
  EXPECT_FALSE(std::filesystem::exists(dir.File("w.mhx")));
  EXPECT_EQ(OutputErrorText(s.kind(), s.error()), "ERROR : WRITE FILE ERROR");

  // Binary: the block write fails at once; the file is closed and kept.
  OutputFile b(failing(ENOSPC));
  ASSERT_TRUE(b.Open(dir.File("w.bin")));
  // Binary output goes out in one write per block, so the failure shows on the block itself.
  EXPECT_EQ(b.WriteBlock(0, block.data(), 512), BlockWrite::Failed);
  EXPECT_FALSE(b.isOpen());
  EXPECT_TRUE(std::filesystem::exists(dir.File("w.bin")));
  EXPECT_EQ(OutputErrorText(b.kind(), b.error()), " No.017 file access error");

  OutputFile o;
  // The same object is reused after a failed Open; the error text follows the kind chosen from the
  // name, so ".mhx" and ".bin" give different texts.
  EXPECT_FALSE(o.Open(dir.File("no/such/dir/x.mhx")));
  EXPECT_EQ(OutputErrorText(o.kind(), o.error()), "ERROR : OPEN FILE ERROR");
  EXPECT_FALSE(o.Open(dir.File("no/such/dir/x.bin")));
  EXPECT_EQ(OutputErrorText(o.kind(), o.error()), "file open error bin data");
}

// ------------------------------------------------------------------ round trip

struct RoundTrip {
  const char* name;
  // start is the first file address, size the number of window bytes (a multiple of 512, since
  // whole blocks are written) and offset the difference to device addresses.
  uint32_t start, size, offset;
};

class OutputRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// A random flash written the way Copy writes it decodes back to the same image with the
// window that Program would use.
TEST_P(OutputRoundTrip, DecodesToTheSameImage) {
  const RoundTrip& c = GetParam();
  TempDir dir;
  // OutputFile subtracts the offset again, e.g. 0x080000 + 0x100000 = 0x180000 on the device is
  // written as 0x080000.
  const uint32_t deviceStart = c.start + c.offset;
  auto flash = RandomBytes(c.size, c.size ^ c.offset);
  for (const char* name : {"rt.mhx", "rt.bin"}) {
    OutputFile out;
    ASSERT_TRUE(out.Open(dir.File(name), c.offset));
    out.WriteHeader();
    for (uint32_t k = 0; k < c.size; k += 512)
      ASSERT_EQ(out.WriteBlock(deviceStart + k, flash.data() + k, 512), BlockWrite::Written);
    ASSERT_TRUE(out.Finish());

    MemoryImage image;
    const uint32_t base = c.start, highest = c.start + c.size - 1;
    // The binary file starts at image byte 0, while S-format is decoded with imageBase start;
    // either way image.bytes[0] should equal flash[0].
    if (out.kind() == OutputKind::Binary) {
      ASSERT_TRUE(ReadBinaryImage(dir.File(name), image, c.size).ok());
    } else {
      DecodeResult r = DecodeSRecordFile(dir.File(name), image, base, highest);
      ASSERT_TRUE(r.ok()) << name << ": " << DecodeErrorText(r);
    }
    EXPECT_TRUE(std::equal(flash.begin(), flash.end(), image.bytes.begin())) << name;
    // The byte just past the window must stay erased, so nothing was written beyond the data.
    EXPECT_EQ(image.bytes[c.size], 0xFF) << name;
  }
}

// 0x60000 bytes make 24576 lines of 46 characters, about 1.1 MB, which is more than one 1 MiB
// read, and the offset 0x3000000 is above 24 bits.
INSTANTIATE_TEST_SUITE_P(Windows, OutputRoundTrip,
                         ::testing::Values(RoundTrip{"NoOffset", 0, 0x40000, 0},
                                           RoundTrip{"WithOffset", 0x080000, 0x20000, 0x100000},
                                           // Several read chunks: lines straddle them.
                                           RoundTrip{"LargerThanAReadChunk", 0x10000, 0x60000, 0x3000000}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vexlor
