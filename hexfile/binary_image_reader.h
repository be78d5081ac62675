// Raw binary input (".bin"): the file's bytes go to image byte 0 onward, image byte 0
// standing for the first byte of the flash window. Toolkit-free; DecodeHexFile and the
// command-line converter show the outcome their own way.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "hexfile/memory_image.h"

namespace vexlor {

enum class BinaryReadError {
  None,
  OpenFailed,     // cannot be opened for reading                "file open error bin data"
  SizeFailed,     // its size cannot be taken                     message 220
  NoMemory,       // no read buffer                               message 227
  ReadFailed,     // reading failed or the file shrank meanwhile  message 220
  TooLarge,       // longer than the 16 MiB image: refused before reading
  BeyondWindow,   // holds a byte other than 0xFF past the window end: refused
};

struct BinaryReadResult {
  BinaryReadError error = BinaryReadError::None;
  uint64_t fileSize = 0;
  uint64_t offendingIndex = 0;  // BeyondWindow: file offset of the first such byte

  bool ok() const { return error == BinaryReadError::None; }
};

// Copies the file into buffer[0 ..]. windowSize is how many bytes of the buffer stand for
// flash (at most buffer.size()). Bytes past the window are accepted only when they are
// all 0xFF: they would never be programmed, and a file read out in whole 512-byte blocks
// may carry such an erased tail; any other byte there would be silently lost, so such a
// file is refused. A file larger than the buffer is refused before anything is read. The
// buffer is not filled first: callers fill it with 0xFF.
BinaryReadResult ReadBinaryInto(const std::string& path, std::span<uint8_t> buffer,
                                uint64_t windowSize);

// The same into a MemoryImage (its imageBase is left as it is).
BinaryReadResult ReadBinaryImage(const std::string& path, MemoryImage& image, uint64_t windowSize);

// A text for users of the refusals and failures above ("" for None).
std::string BinaryReadErrorText(const BinaryReadResult& result);

}  // namespace vexlor
