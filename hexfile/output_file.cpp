#include "hexfile/output_file.h"

#include <unistd.h>

#include <cerrno>

#include "platform/file_system.h"
#include "platform/program_dir.h"

namespace vexlor {

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";
// Lines gather in memory and go out in large writes; a write failure is still found
// before the file is called finished.
constexpr size_t kFlushAt = 256 * 1024;

inline char* PutByte(char* w, uint8_t b, unsigned& sum) {
  w[0] = kDigits[b >> 4];
  w[1] = kDigits[b & 15];
  sum += b;
  return w + 2;
}

}  // namespace

void AppendSRecordLine(std::string& out, int type, uint32_t address, const uint8_t* data,
                       size_t length) {
  const size_t addressBytes = type == 0 ? 2 : 3;
  const auto count = static_cast<uint8_t>(length + addressBytes + 1);
  const size_t old = out.size();
  // "S" type, count, address, data, checksum, CR LF.
  out.resize(old + 2 + 2 * (1 + addressBytes + length + 1) + 2);
  char* w = out.data() + old;
  unsigned sum = 0;
  *w++ = 'S';
  *w++ = static_cast<char>('0' + type);
  w = PutByte(w, count, sum);
  if (type == 0) {
    w = PutByte(w, 0, sum);
    w = PutByte(w, 0, sum);
  } else {
    w = PutByte(w, static_cast<uint8_t>(address >> 16), sum);
    w = PutByte(w, static_cast<uint8_t>(address >> 8), sum);
    w = PutByte(w, static_cast<uint8_t>(address), sum);
  }
  for (size_t i = 0; i < length; ++i) w = PutByte(w, data[i], sum);
  unsigned ignored = 0;
  w = PutByte(w, static_cast<uint8_t>(0xFF - (sum & 0xFF)), ignored);
  *w++ = '\r';
  *w = '\n';
}

std::string SRecordLine(int type, uint32_t address, const uint8_t* data, size_t length) {
  std::string line;
  AppendSRecordLine(line, type, address, data, length);
  return line;
}

OutputFile::OutputFile(WriteFunction write) : write_(std::move(write)) {
  if (!write_) write_ = [](int fd, const void* data, size_t size) { return ::write(fd, data, size); };
}

OutputFile::~OutputFile() {
  if (isOpen()) Abandon();
}

bool OutputFile::Open(const std::string& path, uint32_t offset) {
  if (isOpen()) Abandon();
  path_ = path;
  offset_ = offset;
  kind_ = IsBinaryFileName(path) ? OutputKind::Binary : OutputKind::SRecord;
  error_ = OutputError::None;
  errno_ = 0;
  written_ = 0;
  pending_.clear();
  // Both kinds start empty: a binary file written over a longer older one would keep
  // its tail. Not blocking on open: a FIFO nobody reads must not hang the program.
  if (!file_.Open(path)) {
    errno_ = errno;
    error_ = OutputError::OpenFailed;
    return false;
  }
  fd_ = file_.fd();
  // Only a regular file written in place may be deleted later: a device node or FIFO
  // named as the output is not ours to remove.
  identity_ = IdentityOf(fd_);
  removable_ = !file_.replacing() && identity_.regular;
  if (kind_ == OutputKind::SRecord) pending_.reserve(kFlushAt + 1024);
  return true;
}

bool OutputFile::WriteHeader() {
  if (!isOpen()) return false;
  if (kind_ == OutputKind::Binary) return true;
  static const uint8_t kFw[] = {'F', 'W'};
  AppendSRecordLine(pending_, 0, 0, kFw, sizeof kFw);
  return true;
}

BlockWrite OutputFile::WriteBlock(uint32_t deviceAddress, const uint8_t* data, size_t length,
                                  const std::function<bool()>& cancelled) {
  if (!isOpen()) return BlockWrite::Failed;
  if (kind_ == OutputKind::Binary) {
    if (!WriteAll(data, length)) return BlockWrite::Failed;
    return BlockWrite::Written;
  }
  for (size_t k = 0; k < length; k += 16) {
    const size_t n = length - k < 16 ? length - k : 16;
    AppendSRecordLine(pending_, 2, deviceAddress + static_cast<uint32_t>(k) - offset_, data + k, n);
    if (pending_.size() >= kFlushAt && !Flush()) return BlockWrite::Failed;
    if (cancelled && cancelled()) return BlockWrite::Cancelled;
  }
  return BlockWrite::Written;
}

bool OutputFile::Finish() {
  if (!isOpen()) return false;
  if (kind_ == OutputKind::SRecord) {
    AppendSRecordLine(pending_, 8, 0, nullptr, 0);
    if (!Flush()) return false;
  }
  fd_ = -1;
  if (!file_.Commit()) {
    Fail(errno);
    return false;
  }
  return true;
}

void OutputFile::Abandon() {
  if (!isOpen()) return;
  CloseQuietly();
}

void OutputFile::Drop() {
  // S-format: a file without its S8 line is no file at all. Binary: the blocks written
  // so far are kept, but never in place of a file that was there.
  if (kind_ == OutputKind::Binary) {
    file_.CommitIfMissing();
  } else {
    file_.Discard();
    // The path must still name the very file this run wrote.
    if (removable_) {
      const FileIdentity now = IdentityOfPath(path_);
      if (now.regular && now == identity_) RemoveFile(path_);
    }
  }
  removable_ = false;
}

bool OutputFile::Flush() {
  if (pending_.empty()) return true;
  const bool ok = WriteAll(pending_.data(), pending_.size());
  pending_.clear();
  return ok;
}

bool OutputFile::WriteAll(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write_(fd_, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes nothing without an error is a full device too.
      Fail(n < 0 ? errno : ENOSPC);
      return false;
    }
    done += static_cast<size_t>(n);
    written_ += static_cast<uint64_t>(n);
  }
  return true;
}

void OutputFile::Fail(int err) {
  errno_ = err;
  error_ = IsDiskFullError(err) ? OutputError::DiskFull : OutputError::WriteFailed;
  CloseQuietly();
}

void OutputFile::CloseQuietly() {
  fd_ = -1;
  pending_.clear();
  Drop();
}

std::string OutputErrorText(OutputKind kind, OutputError error) {
  if (error == OutputError::None) return {};
  if (kind == OutputKind::Binary)
    return error == OutputError::OpenFailed ? "file open error bin data" : " No.017 file access error";
  switch (error) {
    case OutputError::OpenFailed: return "ERROR : OPEN FILE ERROR";
    case OutputError::DiskFull: return "ERROR : DISK FULL ERROR";
    default: return "ERROR : WRITE FILE ERROR";
  }
}

}  // namespace vexlor
