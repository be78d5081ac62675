// The S-record (Motorola S-format) reader: one line at a time, or a whole file into a
// memory buffer that stands for an address window. Toolkit-free; the callers decide how
// an error is shown (see hexfile/decode_report.h).
//
// Rules of a line, as the programmer accepts them:
//   - "S" then a type digit. S1/S2/S3 carry data with 2/3/4 address bytes; S0, S5, S6
//     (record counts of 16/24 bits), S7, S8, S9 are skipped unchecked; anything else
//     (S4, a letter, nothing) is an S-format error.
//   - After the type digit only 0-9 and upper-case A-F; pairs become bytes, at most 256;
//     an odd digit at the end is ignored. Byte 0 is the count of the bytes after it and
//     must match exactly and be at least address bytes + 2; all bytes from the count
//     through the checksum must sum to 0xFF (mod 256). The address is big-endian.
//   - Lines end in LF or CR LF; a CR anywhere else makes an S1/S2/S3 line undecodable.
//     Empty lines are skipped but counted; line numbers count every line read.
//   - A UTF-8 byte order mark before the first line (an editor's doing) is skipped.
//   - A file without any S7, S8 or S9 line is read all the same (older tools wrote none)
//     but comes with a warning: it may have been cut short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hexfile/memory_image.h"

namespace vexlor {

// The formats of input files; which reader a file goes to is hexfile/hex_format.h's choice.
enum class HexFormat { SRecord, Binary, IntelHex, Elf };

// Error kinds of the decoder; 1..5 are the numbered kinds every caller shows by line.
enum class DecodeError : int {
  None = 0,
  NotARecord = 1,      // a non-empty line that does not begin with "S"       "file error in %d"
  BadType = 2,         // a record type other than 0-3, 5-9                  "S-format error in %d"
  Undecodable = 3,     // bad characters, count, too short, checksum          "decode error in %d"
  BelowWindow = 4,     // record starts below the window                      "address error in %d"
  AboveWindow = 5,     // record ends above the window or past the buffer     "address error in %d"
  ReadFailed = 6,      // the file could not be read to its end               "system error in %d"
  OpenFailed = 7,      // not a regular file, or it could not be opened      "file open error"
  WindowTooLarge = 8,  // the window does not fit the buffer; nothing read
  // Intel HEX and ELF input (hexfile/intel_hex_reader.h, hexfile/elf_reader.h).
  UnknownRecord = 9,  // an Intel HEX record type other than 00-05         "record type error in %d"
  NotElf = 11,        // no ELF file at all                                  detail names the file
  Truncated = 12,     // an ELF header, table or segment past the file end   detail names the file
  NothingToLoad = 13,  // an ELF file without loadable bytes                  detail names the file
  WindowEmpty = 14,    // the window holds no byte (ROMSIZE 0); nothing read
  NotForTarget = 15,   // an ELF file for another machine, or no executable    detail names both
};

struct DecodeResult {
  DecodeError error = DecodeError::None;
  int64_t line = 0;  // the line on which reading stopped (0 before the first line)
  // Where data records were stored (file addresses, inclusive); valid when anyData.
  bool anyData = false;
  uint32_t lowestAddress = 0;
  uint32_t highestAddress = 0;
  // The message in full when a reader has more to say than a line number (the ELF reader
  // names the file or segment); DecodeErrorText returns it as it is.
  std::string detail;
  // The reader that gave this result (its name is the caption of its messages).
  HexFormat format = HexFormat::SRecord;
  // What the user should know about a file that was read all the same, one text each: an
  // end record missing, a name that says another format than the content.
  std::vector<std::string> warnings;

  bool ok() const { return error == DecodeError::None; }
};

// The message of an error as users read it: "decode error in 12", "file open error", ...
// Empty for DecodeError::None.
std::string DecodeErrorText(const DecodeResult& result);

// One decoded S1/S2/S3 line. The data bytes live inside the object.
struct DecodedRecord {
  bool ok = false;
  int type = 0;           // 1, 2 or 3
  uint32_t address = 0;
  uint16_t dataOffset = 0;  // index of the first data byte in bytes
  uint16_t dataLength = 0;  // at least 1 when ok
  uint8_t bytes[256];       // count, address, data, checksum

  std::span<const uint8_t> data() const { return {bytes + dataOffset, dataLength}; }
};

// Decodes one line (without its line end) whose second character is '1', '2' or '3'.
// Returns record.ok; an S1/S2/S3 record always carries at least one data byte when ok.
bool DecodeRecordLine(std::string_view line, DecodedRecord& record);

// Called for each good data record with its line number; returns DecodeError::None to go
// on, anything else stops reading with that error on that line.
using RecordSink = std::function<DecodeError(int64_t line, const DecodedRecord& record)>;

// Reads an S-format file line by line (in large chunks, lines of any length, NUL bytes
// included), skipping and checking lines by the rules above and handing every good data
// record to sink. Stops at the first error. Only a regular file is read (a device, a
// FIFO or a directory is "file open error" before anything is read), and a line is
// judged as soon as it can be: a first character other than "S", a type that is never
// valid, or a data record longer than any valid one ends the reading at once, however
// long the rest of that line would be.
DecodeResult ReadSRecordFile(const std::string& path, const RecordSink& sink);
// The same with a given read size (0: automatic). Small sizes make every line straddle
// reads, which the fuzzer and tests use to check that path against the usual one.
DecodeResult ReadSRecordFile(const std::string& path, const RecordSink& sink, size_t chunkSize);

// Longest line a data record can have: "S", type, 256 digit pairs and an odd digit (which
// is ignored), and a CR before the line feed.
constexpr size_t kLongestRecordLine = 2 + 2 * 256 + 1 + 1;

// Decodes an S-format file into buffer, which stands for file addresses
// imageBase .. imageBase + buffer.size() - 1. Records must lie within
// imageBase .. highest (inclusive, unsigned): below is error 4, above (or past the end of
// the buffer) error 5. A window larger than the buffer is refused before the file is
// opened (WindowTooLarge). Later records overwrite earlier ones. The buffer is not filled
// first: callers fill it with 0xFF.
DecodeResult DecodeSRecordsInto(const std::string& path, std::span<uint8_t> buffer,
                                uint32_t imageBase, uint32_t highest);

// The same into a MemoryImage; sets image.imageBase.
DecodeResult DecodeSRecordFile(const std::string& path, MemoryImage& image, uint32_t imageBase,
                               uint32_t highest);

// Number of bytes in the window imageBase..highest (0 when highest < imageBase).
uint64_t WindowSize(uint32_t imageBase, uint32_t highest);

}  // namespace vexlor
