// The Intel HEX reader (".hex", ".ihx"): the files GCC toolchains and most IDEs write.
//
// Rules of a line, as the programmer accepts them:
//   - ":" then pairs of hexadecimal digits (either case): count, address (2 bytes,
//     big-endian), type, count data bytes, checksum. The number of bytes must match the
//     count exactly and all of them must sum to 0 (mod 256); a line has at most 255 data
//     bytes. Lines end in LF or CR LF; empty lines are skipped but counted.
//   - 00 data: at the extended address plus the record's address. 02 (extended segment
//     address, 2 bytes: the paragraph, times 16) and 04 (extended linear address, 2 bytes:
//     the upper 16 address bits) set the extended address for the records after them.
//     03 and 05 (start address, 4 bytes) are checked and skipped. 01 (end, no data) ends
//     the file; only empty lines may follow it. Any other type is refused.
//   - A data record may cross a 64 KiB boundary: under 04 (or before any extended
//     address) its address runs on past 0xFFFF; under 02 its offset wraps to 0 within the
//     segment. Bytes outside the window are an address error as for any record.
//   - A UTF-8 byte order mark before the first line is skipped.
//   - A file that ends without the end record is read all the same, with a warning: it
//     may have been cut short.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "hexfile/srecord_decoder.h"

namespace vexlor {

// Decodes an Intel HEX file into buffer, which stands for file addresses
// imageBase .. imageBase + buffer.size() - 1, by the same window rules as
// DecodeSRecordsInto: below the window error 4, above it or past the buffer error 5, a
// window larger than the buffer refused before the file is opened; later data over
// earlier; the buffer is not filled first. Errors carry the line number. chunk: bytes per
// read (0: automatic).
DecodeResult DecodeIntelHexInto(const std::string& path, std::span<uint8_t> buffer,
                                uint32_t imageBase, uint32_t highest, size_t chunk = 0);

}  // namespace vexlor
