/*
 * Works out which kernel file a download sends, reads it with a size limit, and patches the
 * parameter block into its first bytes. It also decides whether the reset prompt is shown, and
 * decodes the two-stage kernel's extension S-record file into a fixed window. The functions share
 * no state. A download resolves the path, reads the file, then patches the bytes it got; patching
 * needs at least kParameterBlockEnd bytes.
 */
#include "download/kernel_image.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "hexfile/srecord_decoder.h"
#include "platform/case_variant.h"
#include "platform/file_system.h"
#include "platform/program_dir.h"

namespace vexlor {

// A crystal-specific file wins only when a label is given and that file exists. For example, with
// "kernel.bin" and label "10MHz", programDir + "kernel.bin-10MHz" is tried first, and otherwise
// programDir + "kernel.bin" is used.
std::string ResolveKernelFile(const std::string& programDir, const std::string& downloadFile,
                              const std::string& crystalLabel) {
  const std::string base =
      IsAbsolutePath(downloadFile) ? downloadFile : programDir + downloadFile;
  const std::string variant = base + "-" + crystalLabel;
  if (!crystalLabel.empty() && FileExists(variant)) return variant;
  return base;
}

KernelFileRead ReadKernelFile(const std::string& path, size_t maxSize) {
  KernelFileRead out;
  const int fd = OpenRegularFileForReading(path);
  // EINVAL from the opener is taken as a path that is not a regular file. ENOENT gets the
  // missing-file text, which names the directory and file separately. Any other errno gets its own
  // text.
  if (fd < 0) {
    const int error = errno;
    if (error == EINVAL) {
      out.error = KernelFileError::NotAFile;
      out.reason = path + " is not a regular file";
    } else {
      out.error = KernelFileError::OpenFailed;
      out.reason = error == ENOENT ? MissingFileText(DirectoryOf(path), FileNameOf(path))
                                   : path + " cannot be opened (" + ErrorText(error) + ")";
    }
    return out;
  }
  // One byte more than allowed tells a file that is too large without reading all of it.
  uint8_t buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // An interrupted read is tried again rather than counted as a failure.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      out.error = KernelFileError::ReadFailed;
      out.reason = path + " cannot be read (" + ErrorText(error) + ")";
      break;
    }
    if (got == 0) break;
    out.bytes.insert(out.bytes.end(), buffer, buffer + got);
    // The size is checked after each chunk, so the loop ends at most one buffer past maxSize even
    // on a source that never reaches end of file.
    if (out.bytes.size() > maxSize) {
      out.error = KernelFileError::TooLarge;
      out.reason = path + " is larger than the " + std::to_string(maxSize) +
                   " bytes the boot loader takes";
      break;
    }
  }
  ::close(fd);
  // On any error the caller gets no bytes, only the error and its reason.
  if (out.error != KernelFileError::None) out.bytes.clear();
  return out;
}

void PatchParameterBlock(std::vector<uint8_t>& image, int crystalIndex, int chipSelect,
                         uint32_t deviceStart, uint32_t deviceEnd) {
  // No bounds check is made here. For example, crystal 2, chip select 1 and deviceStart 0x00080000
  // make bytes 2..7 read 02 01 00 08 00 00.
  image[2] = static_cast<uint8_t>(crystalIndex);
  image[3] = static_cast<uint8_t>(chipSelect);
  for (int i = 0; i < 4; ++i) {
    image[4 + i] = static_cast<uint8_t>(deviceStart >> (24 - 8 * i));
    image[8 + i] = static_cast<uint8_t>(deviceEnd >> (24 - 8 * i));
  }
}

bool ResetPromptWanted(const std::vector<std::string>& args, bool firstAttempt,
                       bool firstAttemptOnly) {
  // With fewer than two entries, the prompt shows on the first attempt, and on later ones only
  // when firstAttemptOnly is false.
  if (args.size() < 2) return firstAttempt || !firstAttemptOnly;
  // From the second entry on, the first "reset" or "no_reset" in any case decides. If neither
  // appears, no prompt is shown.
  for (size_t i = 1; i < args.size(); ++i) {
    if (strcasecmp(args[i].c_str(), "reset") == 0) return true;
    if (strcasecmp(args[i].c_str(), "no_reset") == 0) return false;
  }
  return false;
}

ExtensionImage DecodeExtensionFile(const std::string& path) {
  ExtensionImage out;
  // Bytes that no record covers keep the value 0xFF.
  out.bytes.fill(0xFF);
  std::ifstream in(FsPath(path), std::ios::binary);
  if (!in) {
    out.result.error = DecodeError::OpenFailed;
    return out;
  }
  std::string text;
  int line = 0;
  DecodedRecord record;
  auto fail = [&](DecodeError kind) {
    out.result.error = kind;
    out.result.line = line;
    return out;
  };
  while (std::getline(in, text)) {
    ++line;
    // A trailing CR is dropped so CRLF files decode the same. Blank lines are skipped.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.empty()) continue;
    if (text[0] != 'S') return fail(DecodeError::NotARecord);
    const char type = text.size() > 1 ? text[1] : '\0';
    // Record types that carry no data are passed over without decoding.
    if (type == '0' || type == '5' || type == '7' || type == '8' || type == '9') continue;
    if (type != '1' && type != '2' && type != '3') return fail(DecodeError::BadType);
    if (!DecodeRecordLine(text, record)) return fail(DecodeError::Undecodable);
    if (record.address < kExtensionStart) return fail(DecodeError::BelowWindow);
    // The last byte is computed in 64 bits so address plus length cannot wrap. A record starting
    // 16 bytes below the window's end with 16 data bytes is accepted; with 17 it fails
    // AboveWindow.
    const uint64_t last = uint64_t{record.address} + record.dataLength - 1;
    if (last > kExtensionStart + kExtensionSize - 1) return fail(DecodeError::AboveWindow);
    const auto data = record.data();
    std::copy(data.begin(), data.end(), out.bytes.begin() + (record.address - kExtensionStart));
  }
  // line holds the number of lines read even on success. bad() marks a stream failure, not the end
  // of the file.
  out.result.line = line;
  if (in.bad()) out.result.error = DecodeError::ReadFailed;
  return out;
}

}  // namespace vexlor
