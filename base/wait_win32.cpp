// The millisecond wait on the performance counter (base/wait.h): the
// frequency is read at every call, before the start count, and the elapsed
// time compared as a floating-point number of milliseconds, strictly
// greater than `ms`.
//
// Most of the interval is slept on a high-resolution waitable timer
// (Windows 10 1803 and later); the last stretch, a margin that follows how
// late the timer actually fires (base/spin_margin.h), is spun on the counter.
// Where the system refuses such a timer, the whole wait is spun.
#include <windows.h>

#include "base/wait.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

// One timer per thread that waits, made at its first wait; null where the
// system has no high-resolution timers.
static HANDLE PreciseTimer() {
  static thread_local bool made = false;
  static thread_local HANDLE timer = nullptr;
  if (!made) {
    timer = CreateWaitableTimerExW(nullptr, nullptr,
                                   CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                   TIMER_ALL_ACCESS);
    made = true;
  }
  return timer;
}

// The frequency as this wait read it, for the sleep's due time.
static thread_local int64_t counts_per_second = 1;

static int64_t Frequency() {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  counts_per_second = frequency.QuadPart;
  return frequency.QuadPart;
}

static int64_t Count() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

static bool SleepUntil(int64_t count) {
  HANDLE timer = PreciseTimer();
  if (timer == nullptr) return false;
  // Relative due time, in 100 ns units.
  LARGE_INTEGER due;
  due.QuadPart =
      -static_cast<LONGLONG>(static_cast<double>(count - Count()) /
                             static_cast<double>(counts_per_second) * 1e7);
  return due.QuadPart < 0 &&
         SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) &&
         WaitForSingleObject(timer, INFINITE) == WAIT_OBJECT_0;
}

void WaitMilliseconds(int32_t ms) {
  WaitMillisecondsOn({Frequency, Count, SleepUntil}, ms);
}
