#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace vexlor {

std::tm Clock::LocalDate(int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm out{};
  localtime_r(&t, &out);
  return out;
}

uint32_t RealClock::TickMs() {
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int64_t RealClock::CalendarSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

WallTime RealClock::Now() {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return {ms / 1000, static_cast<int>(ms % 1000)};
}

void RealClock::SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::tm TestClock::LocalDate(int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm out{};
  gmtime_r(&t, &out);
  return out;
}

}  // namespace vexlor
