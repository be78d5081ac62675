#include "hexfile/srecord_decoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "hexfile/hex_file_open.h"

namespace vexlor {

namespace {

// Upper-case hexadecimal digit values; -1 for every other byte (lower case included).
constexpr std::array<int8_t, 256> MakeHexTable() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<int8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) t[c] = static_cast<int8_t>(c - 'A' + 10);
  return t;
}
constexpr std::array<int8_t, 256> kHex = MakeHexTable();

// Digit pairs to byte values in one look-up: index first | second << 8; -1 when either
// character is not an upper-case hex digit. 128 KiB, built once.
struct PairTable {
  int16_t value[65536];
  PairTable() {
    for (int first = 0; first < 256; ++first)
      for (int second = 0; second < 256; ++second) {
        const int hi = kHex[first], lo = kHex[second];
        value[first | second << 8] = static_cast<int16_t>((hi | lo) < 0 ? -1 : hi << 4 | lo);
      }
  }
};
const PairTable kPairs;

// Large reads keep a 45 MB file to a few dozen system calls.
constexpr size_t kChunk = 1 << 20;
// Longest line kept whole when it straddles two chunks. A good record is at most
// 2 + 512 + 1 characters plus CR, so anything longer only needs its first characters.
constexpr size_t kKeep = 1024;

std::string Format(const char* pattern, int64_t line) {
  char text[160];
  std::snprintf(text, sizeof text, pattern, static_cast<long long>(line));
  return text;
}

}  // namespace

std::string DecodeErrorText(const DecodeResult& result) {
  if (!result.ok() && !result.detail.empty()) return result.detail;
  switch (result.error) {
    case DecodeError::None: return {};
    case DecodeError::NotARecord: return Format("file error in %lld", result.line);
    case DecodeError::BadType: return Format("S-format error in %lld", result.line);
    case DecodeError::Undecodable: return Format("decode error in %lld", result.line);
    case DecodeError::BelowWindow:
    case DecodeError::AboveWindow: return Format("address error in %lld", result.line);
    case DecodeError::OpenFailed: return "file open error";
    case DecodeError::WindowTooLarge:
      return "address error: the flash window is larger than the 16 MiB memory image";
    case DecodeError::UnknownRecord:
      return Format("record type error in %lld", result.line);
    case DecodeError::NotElf: return "not an ELF file";
    case DecodeError::Truncated: return "the file is cut short";
    case DecodeError::NothingToLoad: return "nothing to load";
    case DecodeError::NotForTarget:
      return "not a program for the target";
    case DecodeError::WindowEmpty:
      return "address error: the flash window is empty (ROMSIZE 0)";
    case DecodeError::ReadFailed: break;
  }
  return Format("system error in %lld", result.line);
}

uint64_t WindowSize(uint32_t imageBase, uint32_t highest) {
  return highest < imageBase ? 0 : uint64_t{highest} - imageBase + 1;
}

bool DecodeRecordLine(std::string_view line, DecodedRecord& record) {
  record.ok = false;
  if (line.size() < 2 || line[0] != 'S' || line[1] < '1' || line[1] > '3') return false;
  const int type = line[1] - '0';
  const size_t addressBytes = static_cast<size_t>(type) + 1;
  const size_t digits = line.size() - 2;
  const size_t pairs = digits / 2;
  if (pairs > sizeof record.bytes) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(line.data()) + 2;
  unsigned sum = 0;
  int bad = 0;
  for (size_t i = 0; i < pairs; ++i) {
    const int v = kPairs.value[p[2 * i] | p[2 * i + 1] << 8];
    bad |= v;  // negative once any pair was bad; checked once after the loop
    record.bytes[i] = static_cast<uint8_t>(v);
    sum += static_cast<uint8_t>(v);
  }
  if (bad < 0) return false;
  // An odd digit at the end is ignored, but it must still be a digit.
  if ((digits & 1) && kHex[p[digits - 1]] < 0) return false;
  if (pairs == 0) return false;
  const size_t count = record.bytes[0];
  if (pairs - 1 != count || count < addressBytes + 2 || (sum & 0xFF) != 0xFF) return false;
  uint32_t address = 0;
  for (size_t i = 1; i <= addressBytes; ++i) address = address << 8 | record.bytes[i];
  record.type = type;
  record.address = address;
  record.dataOffset = static_cast<uint16_t>(1 + addressBytes);
  record.dataLength = static_cast<uint16_t>(count - addressBytes - 1);
  record.ok = true;
  return true;
}

namespace {

// Classifies and decodes one line (line end removed). truncated: the line was longer
// than what was kept, so only its first characters are known.
DecodeError HandleLine(std::string_view line, bool truncated, int64_t number, DecodedRecord& record,
                       const RecordSink& sink, bool& sawEnd) {
  if (line.empty()) return DecodeError::None;
  if (line[0] != 'S') return DecodeError::NotARecord;
  const char type = line.size() > 1 ? line[1] : '\0';
  switch (type) {
    case '7':
    case '8':
    case '9':
      sawEnd = true;
      return DecodeError::None;
    case '0':
    case '5':
    case '6':
      return DecodeError::None;
    case '1': case '2': case '3':
      if (truncated || !DecodeRecordLine(line, record)) return DecodeError::Undecodable;
      return sink(number, record);
    default:
      return DecodeError::BadType;
  }
}

std::string_view WithoutCr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The verdict on a line whose end has not been read yet, from its first characters and
// its length so far: None while it may still turn out good (or is skipped unchecked).
DecodeError JudgeUnfinished(std::string_view start, uint64_t length) {
  if (start.empty()) return DecodeError::None;
  // A CR alone may yet be the end of an empty line.
  if (start[0] != 'S') return start[0] == '\r' && length == 1 ? DecodeError::None
                                                                : DecodeError::NotARecord;
  if (start.size() < 2) return DecodeError::None;
  switch (start[1]) {
    case '0': case '5': case '6': case '7': case '8': case '9':
      return DecodeError::None;
    case '1': case '2': case '3':
      return length > kLongestRecordLine ? DecodeError::Undecodable : DecodeError::None;
    default:
      return DecodeError::BadType;
  }
}

}  // namespace

DecodeResult ReadSRecordFile(const std::string& path, const RecordSink& sink) {
  return ReadSRecordFile(path, sink, 0);
}

DecodeResult ReadSRecordFile(const std::string& path, const RecordSink& sink, size_t chunkSize) {
  DecodeResult result;
  // Anything but a regular file (a FIFO, /dev/zero, a directory) is refused before
  // reading.
  const int fd = OpenHexFileForReading(path);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !SkipUtf8Bom(fd)) {
    if (fd >= 0) ::close(fd);
    result.error = DecodeError::OpenFailed;
    return result;
  }
  // Small files get a small buffer; large ones are read a megabyte at a time.
  size_t chunk = kChunk;
  if (static_cast<uint64_t>(st.st_size) < kChunk)
    chunk = static_cast<size_t>(st.st_size) + 1 < 4096 ? 4096 : static_cast<size_t>(st.st_size) + 1;
  if (chunkSize > 0) chunk = chunkSize;
  std::vector<char> buffer(chunk);
  char carry[kKeep];
  size_t carryKept = 0;     // characters of the unfinished line held in carry
  uint64_t carryTotal = 0;  // its full length so far
  DecodedRecord record;
  int64_t number = 0;
  DecodeError error = DecodeError::None;
  bool sawEnd = false;  // an S7, S8 or S9 line

  auto finishCarried = [&](const char* tail, size_t tailLength) {
    size_t room = kKeep - carryKept;
    size_t take = tailLength < room ? tailLength : room;
    if (take > 0) std::memcpy(carry + carryKept, tail, take);
    carryKept += take;
    carryTotal += tailLength;
    const bool truncated = carryTotal > kKeep;
    std::string_view line(carry, carryKept);
    if (!truncated) line = WithoutCr(line);
    carryKept = carryTotal = 0;
    return HandleLine(line, truncated, number, record, sink, sawEnd);
  };

  for (bool done = false; !done && error == DecodeError::None;) {
    ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      error = DecodeError::ReadFailed;
      break;
    }
    if (got == 0) {
      // The last line may have no line end.
      if (carryTotal > 0) {
        ++number;
        error = finishCarried(nullptr, 0);
      }
      break;
    }
    const char* p = buffer.data();
    const char* end = p + got;
    while (p < end) {
      const auto* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      if (!nl) {
        // Keep the start of the unfinished line; only its length matters beyond kKeep.
        size_t length = static_cast<size_t>(end - p);
        size_t room = kKeep - carryKept;
        size_t take = length < room ? length : room;
        std::memcpy(carry + carryKept, p, take);
        carryKept += take;
        carryTotal += length;
        // No need to read to the end of a line that is already wrong.
        error = JudgeUnfinished(std::string_view(carry, carryKept), carryTotal);
        if (error != DecodeError::None) ++number;
        break;
      }
      ++number;
      const size_t length = static_cast<size_t>(nl - p);
      if (carryTotal > 0) {
        error = finishCarried(p, length);
      } else {
        error =
            HandleLine(WithoutCr(std::string_view(p, length)), false, number, record, sink, sawEnd);
      }
      p = nl + 1;
      if (error != DecodeError::None) {
        done = true;
        break;
      }
    }
  }
  ::close(fd);
  result.error = error;
  result.line = number;
  if (error == DecodeError::None && !sawEnd)
    result.warnings.push_back(
        Format("no end record (S7, S8 or S9) after line %lld: the file "
               "may have been cut short",
               number));
  return result;
}

DecodeResult DecodeSRecordsInto(const std::string& path, std::span<uint8_t> buffer,
                                uint32_t imageBase, uint32_t highest) {
  if (WindowSize(imageBase, highest) > buffer.size()) {
    DecodeResult refused;
    refused.error = DecodeError::WindowTooLarge;
    return refused;
  }
  bool anyData = false;
  uint32_t lowest = 0, top = 0;
  uint8_t* const bytes = buffer.data();
  const uint64_t size = buffer.size();
  DecodeResult result = ReadSRecordFile(path, [&](int, const DecodedRecord& record) {
    const uint32_t a = record.address;
    const uint32_t n = record.dataLength;
    if (a < imageBase) return DecodeError::BelowWindow;
    // 64-bit so that a record at the top of the address space cannot wrap around.
    const uint64_t last = uint64_t{a} + n - 1;
    const uint64_t index = a - imageBase;
    if (last > highest || index + n > size) return DecodeError::AboveWindow;
    std::memcpy(bytes + index, record.bytes + record.dataOffset, n);
    if (!anyData || a < lowest) lowest = a;
    if (!anyData || last > top) top = static_cast<uint32_t>(last);
    anyData = true;
    return DecodeError::None;
  });
  result.anyData = anyData;
  result.lowestAddress = lowest;
  result.highestAddress = top;
  return result;
}

DecodeResult DecodeSRecordFile(const std::string& path, MemoryImage& image, uint32_t imageBase,
                               uint32_t highest) {
  image.imageBase = imageBase;
  return DecodeSRecordsInto(path, image.bytes, imageBase, highest);
}

}  // namespace vexlor
