// libFuzzer target for the hex-file readers: random bytes as an S-format, binary, Intel
// HEX or ELF file, read into a buffer exactly the size of a random window so that any
// store outside it trips AddressSanitizer. Also checks the single-line decoder's promises.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hexfile/binary_image_reader.h"
#include "hexfile/elf_reader.h"
#include "hexfile/intel_hex_reader.h"
#include "hexfile/srecord_decoder.h"

namespace {

uint32_t Take32(const uint8_t*& data, size_t& size) {
  uint32_t v = 0;
  for (int i = 0; i < 4 && size > 0; ++i, ++data, --size) v = v << 8 | *data;
  return v;
}

// The file lives in memory; the readers open it by its /proc path like any file.
class MemoryFile {
 public:
  MemoryFile(const uint8_t* data, size_t size) {
    fd_ = memfd_create("decoder-fuzz", MFD_CLOEXEC);
    if (fd_ < 0) std::abort();
    for (size_t done = 0; done < size;) {
      ssize_t n = write(fd_, data + done, size - done);
      if (n <= 0) std::abort();
      done += static_cast<size_t>(n);
    }
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~MemoryFile() { close(fd_); }
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

void CheckLineDecoder(const uint8_t* data, size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size > 600 ? 600 : size);
  vexlor::DecodedRecord record;
  if (!vexlor::DecodeRecordLine(line, record)) return;
  const size_t addressBytes = static_cast<size_t>(record.type) + 1;
  unsigned sum = 0;
  for (size_t i = 0; i < record.bytes[0] + 1u; ++i) sum += record.bytes[i];
  if (record.dataLength < 1 || record.dataOffset != 1 + addressBytes ||
      record.dataOffset + record.dataLength + 1u != record.bytes[0] + 1u || (sum & 0xFF) != 0xFF)
    std::abort();
}

// A successful decode stored only inside the window and the buffer.
void CheckStored(const vexlor::DecodeResult& r, uint32_t imageBase, uint32_t highest,
                 size_t bufferSize) {
  if (r.ok() && r.anyData &&
      (r.lowestAddress < imageBase || r.highestAddress > highest ||
       uint64_t{r.highestAddress} - imageBase >= bufferSize))
    std::abort();
  if (r.error == vexlor::DecodeError::WindowTooLarge &&
      vexlor::WindowSize(imageBase, highest) <= bufferSize)
    std::abort();
  (void)vexlor::DecodeErrorText(r);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  // 0 S-format, 1 binary, 2 Intel HEX, 3 ELF.
  const uint8_t reader = *data++ & 3;
  --size;
  const uint8_t mode = *data++;
  --size;
  const uint32_t imageBase = Take32(data, size);
  // Windows of up to 64 KiB keep each run fast; the buffer is the window, sometimes a
  // little larger, sometimes one byte short (which must be refused up front).
  const uint32_t windowSize = (uint32_t{data[0]} << 8 | data[1]) + 1;
  data += 2;
  size -= 2;
  const uint32_t highest = imageBase + windowSize - 1;  // may wrap: an empty window
  const size_t bufferSize = (mode & 2) ? windowSize + (mode >> 2 & 15) : windowSize - 1;

  CheckLineDecoder(data, size);

  MemoryFile file(data, size);
  std::vector<uint8_t> buffer(bufferSize, 0xFF);
  if (reader == 1) {
    vexlor::BinaryReadResult r = vexlor::ReadBinaryInto(file.path(), buffer, windowSize);
    if (r.ok() && r.fileSize > bufferSize) std::abort();
    (void)vexlor::BinaryReadErrorText(r);
  } else if (reader == 2) {
    const vexlor::DecodeResult r =
        vexlor::DecodeIntelHexInto(file.path(), buffer, imageBase, highest, 0);
    CheckStored(r, imageBase, highest, bufferSize);
    // Lines cut across reads must read the same.
    const vexlor::DecodeResult cut =
        vexlor::DecodeIntelHexInto(file.path(), buffer, imageBase, highest, 523 + (mode >> 4));
    if (cut.error != r.error || cut.line != r.line) std::abort();
  } else if (reader == 3) {
    CheckStored(vexlor::DecodeElfInto(file.path(), buffer, imageBase, highest), imageBase, highest,
                bufferSize);
  } else {
    vexlor::DecodeResult r = vexlor::DecodeSRecordsInto(file.path(), buffer, imageBase, highest);
    CheckStored(r, imageBase, highest, bufferSize);

    // Reading in tiny pieces, so that lines straddle reads, must see the same records.
    std::vector<std::pair<int, uint32_t>> usual, tiny;
    auto into = [](std::vector<std::pair<int, uint32_t>>& seen) {
      return [&seen](int line, const vexlor::DecodedRecord& rec) {
        seen.emplace_back(line, rec.address ^ rec.dataLength);
        return vexlor::DecodeError::None;
      };
    };
    const vexlor::DecodeResult a = vexlor::ReadSRecordFile(file.path(), into(usual), 0);
    const vexlor::DecodeResult b =
        vexlor::ReadSRecordFile(file.path(), into(tiny), 1 + (mode >> 4));
    if (a.error != b.error || a.line != b.line || usual != tiny) std::abort();
  }
  return 0;
}
