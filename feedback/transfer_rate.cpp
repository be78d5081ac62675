/*
 * Estimates transfer speed and time left from a ring of up to 16 (tick, units) samples, and turns
 * byte counts, rates and seconds into short text. Start seeds the ring with one sample. Each
 * Update moves the current position and stores a new sample only when enough time has passed since
 * the last one. BytesPerSecond compares the current position with the oldest kept sample, so once
 * the ring is full it reflects roughly the last kWindowMs. Ready gates both figures until enough
 * units and time exist.
 */
#include "feedback/transfer_rate.h"

#include <cmath>
#include <cstdio>

namespace vexlor {

// Resets the ring to the single start sample. startUnits_ is kept so Ready counts only units done
// in this transfer, not blocks a resumed transfer skipped.
void TransferRate::Start(uint32_t nowMs, int64_t totalUnits, int64_t unitBytes,
                         int64_t startUnits) {
  total_ = totalUnits;
  unitBytes_ = unitBytes;
  startUnits_ = startUnits;
  done_ = startUnits;
  startMs_ = nowMs;
  nowMs_ = nowMs;
  samples_[0] = {nowMs, startUnits};
  count_ = 1;
  next_ = 1;
}

// With unitBytes_ at 0 the object was never started, so updates are ignored. done_ and nowMs_
// always move. A sample is stored only if 5000/16 = 312 ms have passed since the newest stored
// one. Example: Start at 1000, Update at 1100 stores nothing, but the rate at 1200 still uses
// done_ 4 against the start sample.
void TransferRate::Update(uint32_t nowMs, int64_t doneUnits) {
  if (unitBytes_ <= 0) return;
  done_ = doneUnits;
  nowMs_ = nowMs;
  // Differences of the 32-bit tick stay right across its wrap.
  const Sample& last = samples_[(next_ + kSamples - 1) % kSamples];
  if (static_cast<uint32_t>(nowMs - last.ms) < kWindowMs / kSamples) return;
  samples_[next_] = {nowMs, doneUnits};
  next_ = (next_ + 1) % kSamples;
  // count_ stops at 16. From then on next_ is the oldest slot, the one the next store overwrites.
  if (count_ < kSamples) ++count_;
}

// Until the ring fills, slot 0 still holds the Start sample. After that, the slot at next_ is the
// oldest.
TransferRate::Sample TransferRate::Oldest() const {
  return count_ < kSamples ? samples_[0] : samples_[next_];
}

// The last test also keeps BytesPerSecond from dividing by zero time or reporting zero progress.
// Example: 3 units in 150 ms passes kMinUnits but fails the 200 ms kMinMs.
bool TransferRate::Ready() const {
  if (unitBytes_ <= 0 || done_ - startUnits_ < kMinUnits) return false;
  if (static_cast<uint32_t>(nowMs_ - startMs_) < kMinMs) return false;
  const Sample oldest = Oldest();
  return done_ > oldest.units && nowMs_ != oldest.ms;
}

double TransferRate::BytesPerSecond() const {
  if (!Ready()) return 0;
  const Sample oldest = Oldest();
  // Example: start at 0xFFFFFF00, now 500 ms later past zero. The unsigned difference is 500,
  // giving 0.5 s and 5·512/0.5 = 5120 B/s.
  const double seconds = static_cast<uint32_t>(nowMs_ - oldest.ms) / 1000.0;
  return static_cast<double>(done_ - oldest.units) * static_cast<double>(unitBytes_) / seconds;
}

int64_t TransferRate::SecondsLeft() const {
  const double rate = BytesPerSecond();
  if (rate <= 0) return -1;
  // Remaining bytes are clamped to 0 if done_ passes total_. llround rounds 85·512/5120 = 8.5 up
  // to 9.
  const int64_t leftBytes = total_ > done_ ? (total_ - done_) * unitBytes_ : 0;
  return static_cast<int64_t>(std::llround(static_cast<double>(leftBytes) / rate));
}

namespace {

// Divides by 1024 at most three times, so Gi is the largest prefix. With a prefix, values below 10
// get two decimals and others get one: 33280/1024 = 32.5 gives "32.5 KiB".
std::string Scaled(double value, const char* unit) {
  static const char* const kPrefixes[] = {"", "Ki", "Mi", "Gi"};
  int i = 0;
  while (value >= 1024 && i < 3) {
    value /= 1024;
    ++i;
  }
  char buf[32];
  if (i == 0)
    std::snprintf(buf, sizeof buf, "%.0f %s", value, unit);
  else
    std::snprintf(buf, sizeof buf, value < 10 ? "%.2f %s%s" : "%.1f %s%s", value, kPrefixes[i],
                  unit);
  return buf;
}

}  // namespace

std::string FormatRate(double bytesPerSecond) { return Scaled(bytesPerSecond, "B") + "/s"; }

std::string FormatBytes(int64_t bytes) { return Scaled(static_cast<double>(bytes), "B"); }

// Negative input shows as 0:00. Hours appear only from 3600, so 3723 gives 1:02:03, while 723
// gives 12:03 with unpadded minutes.
std::string FormatDuration(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  char buf[32];
  if (seconds >= 3600)
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  else
    std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  return buf;
}

}  // namespace vexlor
