/*
 * Defines the shared stop and reload flags, both clear at start, and the empty quiet-ending hook.
 */
#include "base/stop.h"

std::atomic<bool> stop_requested{false};
std::atomic<bool> reload_requested{false};
std::atomic<QuietEnding> quiet_ending_at_once{nullptr};
