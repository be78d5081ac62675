// Which reader a hex file goes to. A name ending in ".bin" (any case) is raw binary,
// whatever it holds. Any other file goes by what it begins with, after a UTF-8 byte order
// mark and empty lines: the ELF magic number, ':' (Intel HEX) or 'S' (S-format). Only a
// file that begins with none of these goes by its name: ".hex"/".ihx" Intel HEX,
// ".elf"/".axf" ELF, anything else S-format (whose reader then says what is wrong).
// Toolchains name their output freely ("firmware.out"), so the name alone would send an
// ELF file to the S-format reader.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "hexfile/memory_image.h"
#include "hexfile/srecord_decoder.h"

namespace vexlor {

struct HexFormatChoice {
  HexFormat format = HexFormat::SRecord;
  // When the content overrules a name that says another format: what was found, as a
  // warning ("app.elf holds Intel HEX records, not ELF as its name says: read as Intel
  // HEX"). S-records under ".hex"/".ihx" get none: Copy writes S-format under any name
  // but ".bin", and such files were common before Intel HEX was read.
  std::string note;
};

HexFormatChoice ChooseHexFormat(const std::string& path);
HexFormat HexFormatOf(const std::string& path);  // ChooseHexFormat(path).format
// By the name alone, for a file about to be written.
HexFormat HexFormatByName(const std::string& path);
const char* HexFormatName(HexFormat format);  // "S-format", "binary", "Intel HEX", "ELF"

// Decodes a file of a text or ELF format (not Binary, which has its own reader and
// failures) into buffer by the window rules of DecodeSRecordsInto.
DecodeResult DecodeHexImageInto(const std::string& path, HexFormat format,
                                std::span<uint8_t> buffer, uint32_t imageBase, uint32_t highest);
// The same into a MemoryImage; sets image.imageBase.
DecodeResult DecodeHexImage(const std::string& path, HexFormat format, MemoryImage& image,
                            uint32_t imageBase, uint32_t highest);
// The same by a choice, whose note comes first among the result's warnings.
DecodeResult DecodeHexImage(const std::string& path, const HexFormatChoice& choice,
                            MemoryImage& image, uint32_t imageBase, uint32_t highest);

// The caption of a reader's messages: "S format decoder", "Intel HEX decoder", "ELF decoder".
const char* DecoderCaption(HexFormat format);

}  // namespace vexlor
