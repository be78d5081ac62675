#include "hexfile/intel_hex_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "hexfile/hex_file_open.h"
#include "hexfile/line_reader.h"
#include "hexfile/window_store.h"

namespace vexlor {

namespace {

// ":" and 1 count + 2 address + 1 type + 255 data + 1 checksum bytes.
constexpr size_t kLongestLine = 1 + 2 * (1 + 2 + 1 + 255 + 1);

enum : uint8_t {
  kData = 0x00,
  kEnd = 0x01,
  kSegmentAddress = 0x02,
  kStartSegment = 0x03,
  kLinearAddress = 0x04,
  kStartLinear = 0x05,
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

struct Record {
  uint8_t count = 0;
  uint16_t address = 0;
  uint8_t type = 0;
  uint8_t bytes[1 + 2 + 1 + 255 + 1];
  const uint8_t* data() const { return bytes + 4; }
};

// The line after its ':' into bytes; false when it is not a well-formed record.
bool DecodeLine(std::string_view digits, Record& r) {
  if (digits.size() % 2 != 0 || digits.size() < 2 * 5 || digits.size() > 2 * sizeof r.bytes)
    return false;
  const size_t n = digits.size() / 2;
  unsigned sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const int hi = HexDigit(digits[2 * i]), lo = HexDigit(digits[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    r.bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
    sum += r.bytes[i];
  }
  r.count = r.bytes[0];
  if (n != r.count + 5u || (sum & 0xFF) != 0) return false;
  r.address = static_cast<uint16_t>(r.bytes[1] << 8 | r.bytes[2]);
  r.type = r.bytes[3];
  return true;
}

// A data record's bytes at their addresses. Under an extended linear address (04, or
// none yet) the address runs on past 0xFFFF into the next 64 KiB; under a segment
// address (02) the offset wraps to 0 within the segment. Both are how the format defines
// them, and tools write records across such a boundary.
DecodeError StoreData(WindowStore& store, uint32_t extended, bool segmented, const Record& r) {
  const uint64_t address = uint64_t{extended} + r.address;
  if (!segmented) return store.Store(address, r.data(), r.count);
  const uint32_t first = std::min<uint32_t>(r.count, 0x10000u - r.address);
  const DecodeError error = store.Store(address, r.data(), first);
  if (error != DecodeError::None) return error;
  return store.Store(extended, r.data() + first, r.count - first);
}

}  // namespace

DecodeResult DecodeIntelHexInto(const std::string& path, std::span<uint8_t> buffer,
                                uint32_t imageBase, uint32_t highest, size_t chunk) {
  DecodeResult result;
  result.format = HexFormat::IntelHex;
  if (WindowSize(imageBase, highest) > buffer.size()) {
    result.error = DecodeError::WindowTooLarge;
    return result;
  }
  const int fd = OpenHexFileForReading(path);
  if (fd < 0 || !SkipUtf8Bom(fd)) {
    if (fd >= 0) ::close(fd);
    result.error = DecodeError::OpenFailed;
    return result;
  }
  WindowStore store(buffer, imageBase, highest);
  LineReader reader(fd, kLongestLine, chunk);
  Record record;
  uint32_t extended = 0;  // added to every data record's address
  bool segmented = false;  // extended is a segment base (type 02), not upper bits (04)
  bool ended = false;
  DecodeError error = DecodeError::None;
  std::string_view line;
  for (;;) {
    const LineReader::Status status = reader.Next(line);
    if (status == LineReader::Status::End) break;
    if (status == LineReader::Status::ReadFailed) {
      error = DecodeError::ReadFailed;
      break;
    }
    if (status == LineReader::Status::TooLong) {
      error = DecodeError::Undecodable;
      break;
    }
    if (line.empty()) continue;
    // After the end record a second file glued on, or anything else, would be lost.
    if (ended || line[0] != ':') {
      error = DecodeError::NotARecord;
      break;
    }
    if (!DecodeLine(line.substr(1), record)) {
      error = DecodeError::Undecodable;
      break;
    }
    const uint8_t count = record.count;
    switch (record.type) {
      case kData:
        error = StoreData(store, extended, segmented, record);
        break;
      case kEnd:
        if (count != 0) error = DecodeError::Undecodable;
        ended = true;
        break;
      case kSegmentAddress:
      case kLinearAddress:
        if (count != 2) {
          error = DecodeError::Undecodable;
          break;
        }
        extended = uint32_t{record.data()[0]} << 8 | record.data()[1];
        extended <<= record.type == kSegmentAddress ? 4 : 16;
        segmented = record.type == kSegmentAddress;
        break;
      case kStartSegment:
      case kStartLinear:
        if (count != 4) error = DecodeError::Undecodable;
        break;
      default:
        error = DecodeError::UnknownRecord;
        break;
    }
    if (error != DecodeError::None) break;
  }
  ::close(fd);
  result.error = error;
  result.line = reader.number();
  if (error == DecodeError::None && !ended) {
    char text[128];
    std::snprintf(text, sizeof text,
                  "no end record (type 01) after line %lld: the file may have been cut short",
                  static_cast<long long>(result.line));
    result.warnings.emplace_back(text);
  }
  store.Describe(result);
  return result;
}

}  // namespace vexlor
