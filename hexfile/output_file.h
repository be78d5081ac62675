// Output files: the S-format line writer and the file that Copy (and the command-line
// converter) fills with flash contents. Toolkit-free and independent of WriterDialog:
// failures come back as enums; hexfile/output_file_report.h shows them the program's way.
//
// Use:
//   OutputFile out;
//   if (!out.Open(path, offset)) -> report out.error(); stop.
//   out.WriteHeader();                              // S-format only (no-op for binary)
//   for each 512-byte block read at device address A:
//     switch (out.WriteBlock(A, data, 512, cancelled)) {
//       case BlockWrite::Written: continue;
//       case BlockWrite::Cancelled: out.Abandon(); ...       // stop by the user
//       case BlockWrite::Failed: report out.error(); ...     // file already dealt with
//     }
//   out.Finish() (S8 line, close)   or   out.Abandon() after a stop or a read failure.
//
// The bytes go to a temporary file beside the output that Finish puts in its place, so
// a kill, a full disk or a failed read never costs the file that was there before: it
// stays whole until the new one is complete. A device or FIFO named as the output is
// written directly (and never deleted).
// S-format: every line ends in CR LF; the file starts with S005000046575D, holds one S2
// line per 16 bytes with the low 24 bits of (device address - offset), and ends with
// S804000000FB only when Finish succeeds. Abandon and every write failure drop it, so a
// partial S-format file never appears.
// Binary: the bytes in the order written, no header; an older, longer file leaves no
// stale tail behind. Abandon and a write failure keep what was written only where no
// file had the name: an existing file is never replaced by a part.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace vexlor {

// One S-record line for type 0, 2 or 8 (S0 with address 0000; S2/S8 with the low 24 bits
// of address), ended by CR LF, appended to out.
void AppendSRecordLine(std::string& out, int type, uint32_t address, const uint8_t* data,
                       size_t length);
// The same as a string (for tests and small files).
std::string SRecordLine(int type, uint32_t address, const uint8_t* data, size_t length);

enum class OutputKind { SRecord, Binary };
enum class OutputError {
  None,
  OpenFailed,   // could not be created or opened
  DiskFull,     // a write failed with ENOSPC (or EDQUOT)
  WriteFailed,  // any other write or close failure
};
enum class BlockWrite { Written, Cancelled, Failed };

class OutputFile {
 public:
  // The write(2) stand-in; tests inject failures through it.
  using WriteFunction = std::function<ssize_t(int fd, const void* data, size_t size)>;

  explicit OutputFile(WriteFunction write = {});
  ~OutputFile();  // a file still open is abandoned
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Decides the format by the name (".bin" in any case: binary) and starts the new
  // file (the old one stays until Finish). offset is subtracted from device addresses to give S2
  // file addresses (pass 0 to write device addresses unchanged).
  bool Open(const std::string& path, uint32_t offset = 0);
  // S-format: the S0 line. Binary: nothing.
  bool WriteHeader();
  // S-format: one S2 line per 16 bytes (a last shorter piece gets a shorter line), with
  // cancelled() asked after each line: true stops with Cancelled (the file stays open
  // for Abandon). Binary: the bytes in one write. Failed: the file has been closed
  // (S-format: and deleted) and error() says why.
  BlockWrite WriteBlock(uint32_t deviceAddress, const uint8_t* data, size_t length,
                        const std::function<bool()>& cancelled = {});
  // S-format: the S8 line; then everything is flushed to the disk and the new file
  // takes the old one's place. False on a write failure (the old file stays).
  bool Finish();
  // After a stop or failure: S-format dropped; binary kept only where no file was.
  void Abandon();

  bool isOpen() const { return fd_ >= 0; }
  OutputKind kind() const { return kind_; }
  OutputError error() const { return error_; }
  int systemError() const { return errno_; }  // errno of the failure
  const std::string& path() const { return path_; }
  uint64_t bytesWritten() const { return written_; }

 private:
  bool Flush();
  bool WriteAll(const void* data, size_t size);
  void Fail(int err);
  void CloseQuietly();
  void Drop();

  WriteFunction write_;
  OutputKind kind_ = OutputKind::SRecord;
  OutputError error_ = OutputError::None;
  int errno_ = 0;
  ReplacementFile file_;
  int fd_ = -1;
  uint32_t offset_ = 0;
  std::string path_;
  std::string pending_;  // S-format lines not yet written
  uint64_t written_ = 0;
  bool removable_ = false;  // a regular file written in place: Abandon may delete it
  FileIdentity identity_;
};

// The message-box or result-file text of a failure, as the program shows it:
// S-format "ERROR : OPEN FILE ERROR" / "ERROR : DISK FULL ERROR" / "ERROR : WRITE FILE ERROR";
// binary "file open error bin data" / " No.017 file access error".
std::string OutputErrorText(OutputKind kind, OutputError error);

}  // namespace vexlor
