// In-process stand-ins for the platform's host side (console, message box,
// keystrokes, sound player, log). They record what the program did as a
// list of events, so tests compare whole sequences.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fake {

// "key down 0x35", "key up 0x35" (virtual-key codes, also for each step of
// a chord; a held map key that Windows sends extended: "key down 0x26
// extended"), "character 0x41", "sound", "box Zolmek is not found.",
// "keyboard open", "player 1234" (bytes handed to the player),
// "log <4>the remote is gone" (a log line with its journal priority).
extern std::vector<std::string> events;

// Answers each PollConsoleKey call; returns kNoKey by default.
extern std::function<int()> console;

// Console keys for successive PollConsoleKey calls; kNoKey once used up.
// A look after the last key, when that was Escape, means the run went on
// past its Escape: it sets looked_after_escape, for the test to fail on,
// and stop_requested, so that the run ends now rather than at a deadline.
std::function<int()> ConsoleKeys(std::vector<int> keys);
extern bool looked_after_escape;

// Called after each log line is recorded (the service's tests end a run
// there).
extern std::function<void()> after_log_line;

// steady_clock nanoseconds of the latest key sent and PlayKeySound.
extern int64_t key_sent_at;
extern int64_t sound_started_at;

// Every key that went down, with its steady_clock nanoseconds and its
// virtual-key code, for measures of what was typed when.
struct KeyDown {
  int64_t at;
  unsigned virtual_key;
};
extern std::vector<KeyDown> key_downs;

void Reset();

}  // namespace fake
