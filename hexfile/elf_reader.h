// The ELF reader (".elf", ".axf"): what a GCC or Arm toolchain links. The bytes of every
// PT_LOAD segment that the file carries (its p_filesz bytes, not the zero-filled rest up
// to p_memsz, which the startup code clears in RAM) go to the segment's physical (load)
// address. Read through libelf's class- and byte-order-neutral interface, so 32- and
// 64-bit files of either byte order load alike.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "hexfile/srecord_decoder.h"

namespace vexlor {

// Decodes an ELF file into buffer, which stands for file addresses
// imageBase .. imageBase + buffer.size() - 1, by the window rules of DecodeSRecordsInto.
// Errors: OpenFailed; NotElf; NotForTarget (not an executable, or for a machine that is
// no microcontroller core, such as a program of the host); Truncated (a header, the program header
// table or a segment reaches past the end of the file); NothingToLoad (no PT_LOAD segment carries a
// byte, such as an object file before linking); BelowWindow/AboveWindow with `line` the segment's
// index as readelf numbers it. Every error but OpenFailed comes with `detail`, the message naming
// the file or segment.
DecodeResult DecodeElfInto(const std::string& path, std::span<uint8_t> buffer,
                           uint32_t imageBase, uint32_t highest);

// Why this build cannot read the ELF file at path, for a person; "" where it reads ELF.
// (The Windows build has no ELF reader: a choice of such a file is refused at once.)
std::string ElfUnreadableReason(const std::string& path);

}  // namespace vexlor
