/*
 * Reads a raw binary file into a caller's buffer. The part up to windowSize goes straight into the
 * buffer, and any tail past it is read in 64 KiB chunks and must be all 0xFF. Every failure closes
 * the descriptor and returns a BinaryReadResult naming the error, with the file offset for a
 * non-blank tail. BinaryReadErrorText turns that result into a user message, and ReadBinaryImage
 * runs the same read over a MemoryImage's bytes.
 */
#include "hexfile/binary_image_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <new>
#include <vector>

#include "hexfile/hex_file_open.h"

namespace vexlor {

namespace {

// Reads exactly size bytes unless the file ends first; returns the bytes read or -1.
int64_t ReadFully(int fd, uint8_t* to, uint64_t size) {
  uint64_t done = 0;
  while (done < size) {
    // Each request is capped at 2^30 bytes; a shorter answer from read just goes round the loop
    // again.
    const size_t want = static_cast<size_t>(size - done < (1u << 30) ? size - done : (1u << 30));
    ssize_t got = ::read(fd, to + done, want);
    if (got < 0) {
      // A read interrupted by a signal is retried rather than reported.
      if (errno == EINTR) continue;
      return -1;
    }
    // End of file ends the loop early with a short count, which callers compare against what they
    // asked for.
    if (got == 0) break;
    done += static_cast<uint64_t>(got);
  }
  return static_cast<int64_t>(done);
}

}  // namespace

BinaryReadResult ReadBinaryInto(const std::string& path, std::span<uint8_t> buffer,
                                uint64_t windowSize) {
  BinaryReadResult result;
  // Clamping here keeps head, and so the direct read, within the buffer.
  if (windowSize > buffer.size()) windowSize = buffer.size();
  // A directory, a FIFO or a device (/dev/zero reads for ever) is not a file to read: as
  // elsewhere, a path that cannot be opened as a file.
  const int fd = OpenHexFileForReading(path);
  if (fd < 0) {
    result.error = BinaryReadError::OpenFailed;
    return result;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    result.error = BinaryReadError::SizeFailed;
    return result;
  }
  result.fileSize = static_cast<uint64_t>(st.st_size);
  // The size is checked against the buffer, not the window. For example, a 1 MiB file with a 512
  // KiB window in a 16 MiB buffer passes here, and its second half is checked for 0xFF below.
  if (result.fileSize > buffer.size()) {
    ::close(fd);
    result.error = BinaryReadError::TooLarge;
    return result;
  }
  // The window part goes straight into the image; only the tail past it needs a buffer.
  const uint64_t head = result.fileSize < windowSize ? result.fileSize : windowSize;
  int64_t got = ReadFully(fd, buffer.data(), head);
  // A short count means the file shrank after fstat took its size.
  if (got < 0 || static_cast<uint64_t>(got) != head) {
    ::close(fd);
    result.error = BinaryReadError::ReadFailed;
    return result;
  }
  uint64_t position = head;
  if (position < result.fileSize) {
    std::vector<uint8_t> scratch;
    try {
      // Allocating the scratch buffer may throw, which is reported as NoMemory rather than
      // propagated.
      scratch.resize(64 * 1024);
    } catch (const std::bad_alloc&) {
      ::close(fd);
      result.error = BinaryReadError::NoMemory;
      return result;
    }
    while (position < result.fileSize) {
      const uint64_t left = result.fileSize - position;
      const uint64_t want = left < scratch.size() ? left : scratch.size();
      got = ReadFully(fd, scratch.data(), want);
      if (got < 0 || static_cast<uint64_t>(got) != want) {
        ::close(fd);
        result.error = BinaryReadError::ReadFailed;
        return result;
      }
      for (uint64_t i = 0; i < want; ++i) {
        if (scratch[i] != 0xFF) {
          ::close(fd);
          result.error = BinaryReadError::BeyondWindow;
          // This is a file offset. With a window of 0x1000 and a non-0xFF byte at scratch index 5
          // of the first chunk, it is 0x1005.
          result.offendingIndex = position + i;
          return result;
        }
      }
      position += want;
    }
  }
  ::close(fd);
  return result;
}

BinaryReadResult ReadBinaryImage(const std::string& path, MemoryImage& image,
                                 uint64_t windowSize) {
  return ReadBinaryInto(path, image.bytes, windowSize);
}

std::string BinaryReadErrorText(const BinaryReadResult& result) {
  char text[160];
  switch (result.error) {
    case BinaryReadError::None: return {};
    case BinaryReadError::OpenFailed: return "file open error bin data";
    case BinaryReadError::SizeFailed:
    case BinaryReadError::ReadFailed: return "bin data: file access error";
    case BinaryReadError::NoMemory: return "bin data: memory is not available";
    case BinaryReadError::TooLarge:
      std::snprintf(text, sizeof text,
                    "bin data too large: %" PRIu64 " bytes, the memory image holds 16777216",
                    result.fileSize);
      return text;
    case BinaryReadError::BeyondWindow:
      std::snprintf(text, sizeof text,
                    "bin data longer than the flash window: byte 0x%" PRIX64
                    " lies past its end and is not blank",
                    result.offendingIndex);
      return text;
  }
  // Reached only for a value outside the enumerators listed.
  return {};
}

}  // namespace vexlor
