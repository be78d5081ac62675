// Which reader a hex file goes to, by its name: ".bin" raw binary, ".hex"/".ihx" Intel
// HEX, ".elf"/".axf" ELF (any case), anything else Motorola S-format. A ".hex" or ".ihx"
// file whose first line is an S-record is read as S-format: such files were written under
// these names before Intel HEX was read, and Copy still writes S-format under any name
// that is not ".bin".
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "hexfile/memory_image.h"
#include "hexfile/srecord_decoder.h"

namespace vexlor {

enum class HexFormat { SRecord, Binary, IntelHex, Elf };

HexFormat HexFormatOf(const std::string& path);
const char* HexFormatName(HexFormat format);  // "S-format", "binary", "Intel HEX", "ELF"

// Decodes a file of a text or ELF format (not Binary, which has its own reader and
// failures) into buffer by the window rules of DecodeSRecordsInto.
DecodeResult DecodeHexImageInto(const std::string& path, HexFormat format,
                                std::span<uint8_t> buffer, uint32_t imageBase, uint32_t highest);
// The same into a MemoryImage; sets image.imageBase.
DecodeResult DecodeHexImage(const std::string& path, HexFormat format, MemoryImage& image,
                            uint32_t imageBase, uint32_t highest);

}  // namespace vexlor
