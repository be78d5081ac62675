// DecodeHexFile: the current hex file (or the fixed first-stage file) into a fresh
// MemoryImage for the flash window, by the reader its content or name calls for
// (hexfile/hex_format.h).
#include <new>

#include "hexfile/binary_image_reader.h"
#include "hexfile/hex_format.h"
#include "hexfile/srecord_decoder.h"
#include "operations/commands.h"

namespace vexlor {

bool DecodeHexFile(Job& job, JobObserver& observer, bool fullOperation) {
  if (ProgressDialog* p = observer.progressDialog()) {
    p->SetStyle(0, false, "");
    const std::string text = " Decoding HexFile";
    p->SetText(fullOperation ? "Full Operation - " + text : text);
  }

  const bool fixed = job.traits().fixedWindow;
  job.image.reset();
  try {
    job.image = std::make_unique<MemoryImage>();
  } catch (const std::bad_alloc&) {
    observer.ImageMemoryFailed();
    return false;
  }

  // File addresses are device addresses less the offset.
  const FlashWindow& w = job.window;
  uint32_t imageBase = w.deviceStart - w.offset;
  uint32_t highest = w.deviceEnd - w.offset;
  std::string path = job.hexFilePath;
  if (fixed) {
    imageBase = kFixedWindowStart;
    highest = kFixedWindowEnd;
    path = job.programDir + kFixedHexFile;
  }
  job.image->imageBase = imageBase;

  // Nothing may be stored outside the image, and every byte of the window must stand in
  // it (Program reads whole blocks from it): a larger window is refused up front, and so
  // is one without a byte (ROMSIZE 0, whose end lies before its start).
  const uint64_t windowSize = WindowSize(imageBase, highest);
  if (windowSize > kImageSize || (!fixed && w.flashSize == 0)) {
    DecodeResult refused;
    refused.error = w.flashSize == 0 && !fixed ? DecodeError::WindowEmpty
                                               : DecodeError::WindowTooLarge;
    observer.DecodeFailed(refused, "");  // the window is at fault, not the file
    return false;
  }

  const HexFormatChoice format = ChooseHexFormat(path);
  if (format.format == HexFormat::Binary) {
    const BinaryReadResult result = ReadBinaryImage(path, *job.image, windowSize);
    if (!result.ok()) observer.BinaryReadFailed(result, path);
    return result.ok();
  }

  const DecodeResult result = DecodeHexImage(path, format, *job.image, imageBase, highest);
  if (!result.ok()) {
    observer.DecodeFailed(result, path);
    return false;
  }
  observer.HexFileRead(result, path);
  return true;
}

}  // namespace vexlor
