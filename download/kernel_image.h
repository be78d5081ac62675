// The kernel file and the pieces of the download that need no link: which file is
// loaded, the parameter block patched into it, the reset prompt rule, and the
// extension image of the two-stage kernel.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "chips/chip_traits.h"
#include "hexfile/srecord_decoder.h"

namespace vexlor {

// The kernel file: the DownloadFile value resolved against the program directory, or
// the same name with "-" and the crystal label appended when such a file exists.
std::string ResolveKernelFile(const std::string& programDir, const std::string& downloadFile,
                              const std::string& crystalLabel);

// The most a boot loader takes: its RAM holds the whole kernel.
constexpr size_t kLoaderMaxKernelSize = 256 * 1024;

// Reads the kernel file as the hex readers read their files: a regular file only, opened
// without waiting (a FIFO nobody writes), and never more than maxSize bytes (a device
// such as /dev/zero never ends).
enum class KernelFileError { None, OpenFailed, NotAFile, ReadFailed, TooLarge };
struct KernelFileRead {
  KernelFileError error = KernelFileError::None;
  std::vector<uint8_t> bytes;
  std::string reason;  // for the user when not None: what is wrong with which file
};
KernelFileRead ReadKernelFile(const std::string& path, size_t maxSize);

// Bytes 2..11 of the kernel: crystal index, chip select, device start and end
// (big-endian). The image must hold at least kParameterBlockEnd bytes.
constexpr size_t kParameterBlockEnd = 12;
void PatchParameterBlock(std::vector<uint8_t>& image, int crystalIndex, int chipSelect,
                         uint32_t deviceStart, uint32_t deviceEnd);

// Whether the reset prompt is shown on this attempt. args are the command-line
// arguments after the program name.
bool ResetPromptWanted(const std::vector<std::string>& args, bool firstAttempt,
                       bool firstAttemptOnly);

// The extension image of the two-stage kernel, decoded from its S-format file.
// Its records must lie within 0x3E000..0x3EFFF; the decoder's error kinds 1 to 5 (and
// OpenFailed) tell what stopped the reading, and on which line.
struct ExtensionImage {
  std::array<uint8_t, kExtensionSize> bytes;
  DecodeResult result;
};
ExtensionImage DecodeExtensionFile(const std::string& path);

}  // namespace vexlor
