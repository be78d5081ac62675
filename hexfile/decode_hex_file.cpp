// DecodeHexFile: the current hex file (or the fixed first-stage file) into a fresh
// MemoryImage for the flash window, by the reader its name calls for (hexfile/hex_format.h).
#include <new>

#include "app/writer_dialog.h"
#include "feedback/messages.h"
#include "hexfile/binary_image_reader.h"
#include "hexfile/hex_format.h"
#include "hexfile/hexfile_report.h"
#include "hexfile/srecord_decoder.h"
#include "platform/program_dir.h"

namespace vexlor {

bool WriterDialog::DecodeHexFile(bool fullOperation) {
  if (progress) {
    progress->SetStyle(0, false, "");
    const std::string text = " Decoding HexFile";
    progress->SetText(fullOperation ? "Full Operation - " + text : text);
  }

  image.reset();
  try {
    image = std::make_unique<MemoryImage>();
  } catch (const std::bad_alloc&) {
    ui.MessageBox("Memory Allocate Error.", kAppCaption, Buttons::Ok, Icon::None,
                  Owner::Main);
    return false;
  }

  // File addresses are device addresses less the offset.
  uint32_t imageBase = deviceStart - offset;
  uint32_t highest = deviceEnd - offset;
  std::string path = hexFilePath;
  if (traits().fixedWindow) {
    imageBase = kFixedWindowStart;
    highest = kFixedWindowEnd;
    path = programDir + kFixedHexFile;
  }
  image->imageBase = imageBase;

  // Nothing may be stored outside the image, and every byte of the window must stand in
  // it (Program reads whole blocks from it): a larger window is refused up front, and so
  // is one without a byte (ROMSIZE 0, whose end lies before its start).
  const uint64_t windowSize = WindowSize(imageBase, highest);
  if (windowSize > kImageSize || (!traits().fixedWindow && flashSize == 0)) {
    DecodeResult refused;
    refused.error = flashSize == 0 && !traits().fixedWindow ? DecodeError::WindowEmpty
                                                            : DecodeError::WindowTooLarge;
    ShowDecodeError(*this, refused, "");  // the window is at fault, not the file
    return false;
  }

  const HexFormat format = HexFormatOf(path);
  if (format == HexFormat::Binary) {
    const BinaryReadResult result = ReadBinaryImage(path, *image, windowSize);
    ShowBinaryReadError(*this, result, path);
    return result.ok();
  }

  const DecodeResult result = DecodeHexImage(path, format, *image, imageBase, highest);
  ShowDecodeError(*this, result, path);
  return result.ok();
}

}  // namespace vexlor
