#include "hexfile/line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vexlor {

namespace {
constexpr size_t kDefaultChunk = 1 << 16;
}  // namespace

LineReader::LineReader(int fd, size_t maxLength, size_t chunk) : fd_(fd), maxLength_(maxLength) {
  if (chunk == 0) chunk = kDefaultChunk;
  // Room for one whole line with its CR LF, so a good line never has to be split.
  if (chunk < maxLength + 2) chunk = maxLength + 2;
  buffer_.resize(chunk);
}

bool LineReader::Fill() {
  if (eof_ || failed_) return false;
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  for (;;) {
    const ssize_t got = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      failed_ = true;
      return false;
    }
    if (got == 0) {
      eof_ = true;
      return false;
    }
    end_ += static_cast<size_t>(got);
    return true;
  }
}

LineReader::Status LineReader::Next(std::string_view& line) {
  for (;;) {
    const char* start = buffer_.data() + begin_;
    const size_t pending = end_ - begin_;
    const auto* nl = static_cast<const char*>(std::memchr(start, '\n', pending));
    size_t length = nl ? static_cast<size_t>(nl - start) : pending;
    const bool complete = nl != nullptr || eof_ || failed_;
    // Without its end in sight a line is already too long once it holds more than the
    // limit and a CR.
    if (!complete && pending <= maxLength_ + 1) {
      if (!Fill() && failed_) return Status::ReadFailed;
      continue;
    }
    if (failed_ && !nl) return Status::ReadFailed;
    if (eof_ && pending == 0) return Status::End;
    ++number_;
    const size_t consumed = nl ? length + 1 : length;
    if (length > 0 && start[length - 1] == '\r' && (nl || eof_)) --length;
    if (length > maxLength_ || (!complete && pending > maxLength_ + 1)) {
      begin_ = end_ = 0;
      return Status::TooLong;
    }
    line = std::string_view(start, length);
    begin_ += consumed;
    return Status::Line;
  }
}

}  // namespace vexlor
