#pragma once

#include <cstdint>

// Returns once strictly more than `ms` milliseconds have passed on the
// monotonic high-resolution clock, never sooner. The register writes to the
// keypad need just over 1 ms between them, finer than a sleep alone can
// promise, so the wait sleeps for most of the interval and spins on the
// clock for the last stretch: precise to the clock, without holding a core.
void WaitMilliseconds(int32_t ms);

// The clock a wait runs on: its frequency (counts per second), read first
// at every wait, its count, and a sleep to a given count that returns
// false when it could not sleep at all.
struct WaitClock {
  int64_t (*frequency)();
  int64_t (*count)();
  bool (*sleep_until)(int64_t count);
};

// The wait itself, on `clock`: it sleeps to the spin margin
// (base/spin_margin.h) before the deadline, learning how late the sleep
// came back, then reads the clock until the first reading whose elapsed
// time, in milliseconds as a double, is strictly greater than `ms`.
void WaitMillisecondsOn(const WaitClock& clock, int32_t ms);
