// Clocks: the 32-bit millisecond tick for boot-loader waits, the whole-second calendar
// time for kernel waits, the wall time for the operation log, and Sleep. The test clock
// moves only when code sleeps or a fake device waits, so minute-long time-outs run in
// microseconds.
#pragma once

#include <cstdint>
#include <ctime>

namespace vexlor {

struct WallTime {
  int64_t seconds = 0;   // calendar seconds since the epoch
  int milliseconds = 0;  // 0..999
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint32_t TickMs() = 0;         // wraps after 49.7 days
  virtual int64_t CalendarSeconds() = 0; // whole seconds
  virtual WallTime Now() = 0;
  virtual void SleepMs(uint32_t ms) = 0;
  // Local date of a calendar time, for log section names.
  virtual std::tm LocalDate(int64_t seconds);
};

class RealClock : public Clock {
 public:
  uint32_t TickMs() override;
  int64_t CalendarSeconds() override;
  WallTime Now() override;
  void SleepMs(uint32_t ms) override;
};

// Virtual time in microseconds. Sleep and Advance move it; nothing else does.
class TestClock : public Clock {
 public:
  explicit TestClock(int64_t startSeconds = 1260230400 /* 2009-12-08 00:00 UTC */,
                     uint32_t startTick = 1000)
      : epochUs_(startSeconds * 1000000), tickBase_(startTick) {}
  uint32_t TickMs() override { return tickBase_ + static_cast<uint32_t>(elapsedUs_ / 1000); }
  int64_t CalendarSeconds() override { return (epochUs_ + elapsedUs_) / 1000000; }
  WallTime Now() override {
    int64_t us = epochUs_ + elapsedUs_;
    return {us / 1000000, static_cast<int>((us / 1000) % 1000)};
  }
  void SleepMs(uint32_t ms) override { AdvanceUs(static_cast<int64_t>(ms) * 1000); }
  std::tm LocalDate(int64_t seconds) override;  // UTC, so tests do not depend on the zone

  void AdvanceUs(int64_t us) { elapsedUs_ += us; }
  void AdvanceMs(int64_t ms) { elapsedUs_ += ms * 1000; }
  int64_t ElapsedUs() const { return elapsedUs_; }
  void SetTick(uint32_t tick) { tickBase_ = tick - static_cast<uint32_t>(elapsedUs_ / 1000); }

 private:
  int64_t epochUs_;
  uint32_t tickBase_;
  int64_t elapsedUs_ = 0;
};

}  // namespace vexlor
