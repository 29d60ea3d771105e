// The program-wide request to stop: Ctrl+C and the other stop signals (or
// the console's control events on Windows), or an Escape the quit rule took
// at the console (app/quit_policy.h). Every wait of the program looks at
// it, so none of them can hold the program.
#pragma once

#include <atomic>

extern std::atomic<bool> stop_requested;

// The service mode's request to read its files again (SIGHUP on Linux): the
// main thread looks at it between steps and clears it.
extern std::atomic<bool> reload_requested;

// What a run ended at once still sends (the app's quiet ending for the
// remote, null until it sets one): when a stop is asked for again while the
// orderly end is stuck, the console's signal watcher or control handler
// runs it on a thread of its own and waits for it only a bounded time.
using QuietEnding = void (*)();
extern std::atomic<QuietEnding> quiet_ending_at_once;
