/*
 * Sleeps to the margin short of the deadline, then spins on the clock; only a sleep that ran feeds
 * its lateness back into the margin.
 */
#include "base/wait.h"

#include "base/spin_margin.h"

void WaitMillisecondsOn(const WaitClock& clock, int32_t ms) {
  const int64_t frequency = clock.frequency();
  const int64_t start = clock.count();
  const auto seconds = [frequency](int64_t counts) {
    return static_cast<double>(counts) / static_cast<double>(frequency);
  };
  // At 1e9 counts per second, with ms 2 and a 100000 ns margin, wake lands 1.9 ms after start.
  const int64_t wake = start + int64_t{ms} * frequency / 1000 -
                       SpinMarginNs() * frequency / 1'000'000'000;
  int64_t now = start;
  if (wake > start && clock.sleep_until(wake)) {
    now = clock.count();
    LearnFromWakeUp(static_cast<int64_t>(seconds(now - wake) * 1e9));
  }
  while (seconds(now - start) * 1000.0 <= static_cast<double>(ms)) {
    now = clock.count();
  }
}
