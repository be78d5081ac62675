// A text file read line by line in large chunks, for the readers of line-based hex files.
// Lines end in LF, a CR before it belongs to the line end, the last line may have none.
// A line longer than the reader's limit is judged as soon as the limit is passed, without
// reading on to its end: a file that is one endless line costs no more than a bad line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vexlor {

class LineReader {
 public:
  enum class Status { Line, TooLong, End, ReadFailed };

  // fd stays the caller's. maxLength: the longest line accepted, without its line end.
  // chunk: bytes per read (0: automatic; small values let tests split lines across reads).
  LineReader(int fd, size_t maxLength, size_t chunk = 0);

  // The next line (valid until the next call) with Status::Line; TooLong for a line over
  // the limit (counted); End at the end of the file; ReadFailed when reading failed.
  Status Next(std::string_view& line);

  // The number of the line last returned or judged, counting from 1, empty lines
  // included (64-bit: no file has lines enough to wrap it).
  int64_t number() const { return number_; }

 private:
  bool Fill();  // reads more after the kept part; false at the end of the file or on error

  int fd_;
  size_t maxLength_;
  std::vector<char> buffer_;
  size_t begin_ = 0, end_ = 0;
  bool eof_ = false, failed_ = false;
  int64_t number_ = 0;
};

}  // namespace vexlor
