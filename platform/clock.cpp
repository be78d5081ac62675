/*
 * The real clock reads the system's steady clock and calendar clock. The date helpers use the
 * reentrant localtime and gmtime forms, which fill the caller's struct rather than a shared one.
 */
#include "platform/clock.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <chrono>
#include <thread>

namespace vexlor {
namespace {

std::tm LocalTm(std::time_t t) {
  std::tm out{};
#ifdef _WIN32
  localtime_s(&out, &t);
#else
  localtime_r(&t, &out);
#endif
  return out;
}

std::tm UtcTm(std::time_t t) {
  std::tm out{};
#ifdef _WIN32
  gmtime_s(&out, &t);
#else
  gmtime_r(&t, &out);
#endif
  return out;
}

}  // namespace

std::tm Clock::LocalDate(int64_t seconds) { return LocalTm(static_cast<std::time_t>(seconds)); }

uint32_t RealClock::TickMs() {
#ifdef _WIN32
  // The system's millisecond tick, cut to 32 bits: it wraps as the protocol expects.
  return static_cast<uint32_t>(GetTickCount64());
#else
  using namespace std::chrono;
  // steady_clock never goes back when the date is set. Its count cut to 32 bits wraps every 2^32
  // ms.
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
#endif
}

int64_t RealClock::CalendarSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

WallTime RealClock::Now() {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  // For example, 1700000000123 ms splits into 1700000000 s and 123 ms.
  return {ms / 1000, static_cast<int>(ms % 1000)};
}

void RealClock::SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::tm TestClock::LocalDate(int64_t seconds) { return UtcTm(static_cast<std::time_t>(seconds)); }

}  // namespace vexlor
