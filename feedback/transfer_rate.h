// Speed and time left of a transfer that advances in units of a known size (blocks),
// measured against a millisecond tick. No toolkit: the progress window, the terminal
// line of unattended runs and any per-port line share it.
#pragma once

#include <cstdint>
#include <string>

namespace vexlor {

class TransferRate {
 public:
  // A new transfer of totalUnits units of unitBytes each, counting from startUnits.
  void Start(uint32_t nowMs, int64_t totalUnits, int64_t unitBytes, int64_t startUnits = 0);
  // doneUnits (counted from 0, like startUnits) have passed by nowMs.
  void Update(uint32_t nowMs, int64_t doneUnits);

  // True once enough units and time have passed for the figures to mean something.
  bool Ready() const;
  // Bytes per second over the recent past; 0 while not ready.
  double BytesPerSecond() const;
  // Whole seconds until the total is reached at that speed; -1 while not ready.
  int64_t SecondsLeft() const;

  int64_t doneBytes() const { return done_ * unitBytes_; }
  int64_t totalBytes() const { return total_ * unitBytes_; }
  bool started() const { return unitBytes_ > 0; }

  // A few blocks, and enough time that one slow or fast block does not swing the figure.
  static constexpr int64_t kMinUnits = 3;
  static constexpr uint32_t kMinMs = 200;
  // The speed follows the last few seconds, so a stall or a faster stretch shows soon.
  static constexpr uint32_t kWindowMs = 5000;

 private:
  struct Sample {
    uint32_t ms = 0;
    int64_t units = 0;
  };
  static constexpr int kSamples = 16;
  Sample Oldest() const;

  int64_t total_ = 0, unitBytes_ = 0, startUnits_ = 0, done_ = 0;
  uint32_t startMs_ = 0, nowMs_ = 0;
  Sample samples_[kSamples];
  int count_ = 0, next_ = 0;
};

// "812 B/s", "41.8 KiB/s", "1.20 MiB/s".
std::string FormatRate(double bytesPerSecond);
// "512 B", "41.8 KiB", "1.00 MiB".
std::string FormatBytes(int64_t bytes);
// "0:46", "12:03", "1:02:03".
std::string FormatDuration(int64_t seconds);

}  // namespace vexlor
