// The keypad as the program uses it: expander access, detection and the
// matrix scan. What the hardware is: protocol/keypad.h.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "protocol/keypad.h"

using ScanClock = std::chrono::steady_clock;
using ScanTime = ScanClock::time_point;

constexpr int kDetectAttempts = 79;

struct RegisterAnswer;

void ConfigureExpander();
void ReleaseExpander();
// Drives `pattern` onto port A (one register write, not waited for).
void DriveRowPattern(uint8_t pattern);
// Asks for both ports' levels (one register read, not waited for).
void RequestPortLevels();
// Whether `answer` answers RequestPortLevels' read. Others answer another
// address: someone else's read (a kernel driver's, say).
bool AnswersPortLevels(const RegisterAnswer& answer);
// ReleaseExpander's report built in `report` and not sent (see
// BuildRegisterWrite).
void BuildExpanderRelease(uint8_t* report);
// Drives `pattern` onto port A and reads both ports back: port A's levels
// (an echo of the pattern when the expander is there) and port B's, the
// column lines. Answers that do not fit the row (another address's, an
// earlier row's) are passed over while the read's time lasts. False when
// none came in time, it carried error 7, or a quit was asked for: both are
// 0xFF then.
bool ReadKeypadRow(uint8_t pattern, uint8_t& port_a, uint8_t& columns);
// Up to 79 attempts, a "." printed after each failed one (unless
// `show_dots` is off). The first answer decides; an error, a wrong echo or a
// missing answer is a failed attempt.
bool DetectKeypad(bool show_dots = true);

// The key position the column bytes of rows 0-3 show: the last closed
// switch in scan order, 0 when none is closed.
int FindKeyPosition(const uint8_t columns[kKeypadRows]);

// What the scan knows of the matrix between passes: each row's column byte
// as last read (0xFF, no switch closed, before the first read) and the
// character the previous pass showed (0: none).
struct KeypadState {
  uint8_t columns[kKeypadRows];
  char last;
};
constexpr KeypadState kNoKeyDown = {{0xFF, 0xFF, 0xFF, 0xFF}, 0};

// Whether two positions type the same key (a key map can give two blank
// positions different keys).
using SameKeyRule = bool (*)(int position, int other_position);

// One pass's decision. Rows whose read got an answer (`answered`) take the
// new column byte; the others keep the one from before, since a lost, late
// or failed read says nothing about the switches and must not read as a
// release (the key would be typed again on the next good read). Returns the
// character to announce, 0 for none: a character other than the previous
// pass's, and not 0; or, with `same_key`, the same character at a position
// that types another key.
char DecideKeyAnnouncement(const uint8_t rows[kKeypadRows],
                           const bool answered[kKeypadRows], KeypadState& state,
                           SameKeyRule same_key = nullptr);

// What a scan does with what each pass finds. Each may be null.
struct ScanActions {
  // A new key, by the rule above: the position that won the pass.
  void (*new_key)(int position);
  // Every switch that closed or opened since the pass before.
  void (*switch_changed)(int position, bool closed);
  // Once a pass, before the rows are read: for work of the mode's own.
  void (*between_passes)();
  // The switches that changed together: one pass, or one read of a row.
  void (*switches_changed)(const SwitchChange* events, size_t count) = nullptr;
  // When the mode's own work is next due (a key engine's macro step or
  // repeat): a paced scan wakes for it. Null: never.
  ScanTime (*wake_at)() = nullptr;
  // Whether two positions type the same key (a key map's rule), for the
  // pass by pass scan's announcements. Null: the legends decide.
  SameKeyRule same_key = nullptr;
};

// Scans the matrix until Escape, Home, a stop signal or a lost remote (as
// the quit rule says), doing `actions` with what it finds.
void ScanKeypadWith(const ScanActions& actions);

// The same, paced by the remote's answers for a slow link
// (keypad/paced_scan.h): each switch that closes is a new key, each change
// goes to switch_changed, and between_passes is done between reports.
void ScanKeypadPaced(const ScanActions& actions);
