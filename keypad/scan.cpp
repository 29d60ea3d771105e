#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/quit.h"
#include "keypad/keypad.h"
#include "keypad/paced_scan.h"
#include "remote/remote_link.h"

int FindKeyPosition(const uint8_t columns[kKeypadRows]) {
  int position = 0;
  for (int row = 0; row < kKeypadRows; ++row) {
    for (int column = 0; column < kKeypadColumns; ++column) {
      if ((columns[row] & (1u << column)) == 0) {
        position = KeyPosition(row, column);
      }
    }
  }
  return position;
}

char DecideKeyAnnouncement(const uint8_t rows[kKeypadRows],
                           const bool answered[kKeypadRows], KeypadState& state,
                           SameKeyRule same_key) {
  const int before = FindKeyPosition(state.columns);
  for (int row = 0; row < kKeypadRows; ++row) {
    if (answered[row]) state.columns[row] = rows[row];
  }
  // A change of character, not of position: sliding between two space
  // positions is no new key, unless a key map has them type different keys.
  const int position = FindKeyPosition(state.columns);
  const char character = KeyTable[position];
  const bool news =
      character != state.last || (same_key != nullptr && position != before &&
                                  !same_key(position, before));
  state.last = character;
  return news ? character : 0;
}

// Reads all four rows. False when the pass was cut short by a quit request:
// its column bytes are then incomplete and must not be announced.
static bool ReadKeypadMatrix(uint8_t rows[kKeypadRows],
                             bool answered[kKeypadRows]) {
  for (int row = 0; row < kKeypadRows; ++row) {
    uint8_t port_a = 0;
    answered[row] = ReadKeypadRow(kRowPatterns[row], port_a, rows[row]);
    if (QuitRequestedWithoutConsole()) return false;
  }
  return true;
}

// Every switch whose bit differs between two passes' column bytes.
static void FindSwitchChanges(const uint8_t before[kKeypadRows],
                              const uint8_t after[kKeypadRows],
                              std::vector<SwitchChange>& events) {
  for (int row = 0; row < kKeypadRows; ++row) {
    const uint8_t flipped = (before[row] ^ after[row]) & kColumnBits;
    for (int column = 0; column < kKeypadColumns; ++column) {
      if ((flipped & (1u << column)) == 0) continue;
      events.push_back(
          {KeyPosition(row, column), (after[row] & (1u << column)) == 0});
    }
  }
}

// Tells the actions of the switches that changed.
static void ReportSwitchChanges(const ScanActions& actions,
                                const std::vector<SwitchChange>& events) {
  if (events.empty()) return;
  if (actions.switch_changed != nullptr) {
    for (const SwitchChange& e : events) {
      actions.switch_changed(e.position, e.closed);
    }
  }
  if (actions.switches_changed != nullptr) {
    actions.switches_changed(events.data(), events.size());
  }
}

void ScanKeypadWith(const ScanActions& actions) {
  KeypadState state = kNoKeyDown;
  std::vector<SwitchChange> changes;
  for (;;) {
    if (actions.between_passes != nullptr) actions.between_passes();
    // The console once per pass, before the rows.
    if (QuitRequestedLookingAtConsole()) return;
    uint8_t rows[kKeypadRows];
    bool answered[kKeypadRows];
    if (!ReadKeypadMatrix(rows, answered)) return;
    uint8_t before[kKeypadRows];
    std::memcpy(before, state.columns, sizeof before);
    const char character =
        DecideKeyAnnouncement(rows, answered, state, actions.same_key);
    changes.clear();
    FindSwitchChanges(before, state.columns, changes);
    ReportSwitchChanges(actions, changes);
    if (character != 0 && actions.new_key != nullptr) {
      actions.new_key(FindKeyPosition(state.columns));
    }
  }
}

// The remote is told the report mode again when data reports of another
// mode come (the one setting it was lost), at most this often.
constexpr auto kModeResendGap = std::chrono::milliseconds(200);
// While the remote is silent the quit rule is still looked at this often.
constexpr auto kLongestWait = std::chrono::milliseconds(20);

static void SendProbe(const Probe& probe) {
  if (probe.write) DriveRowPattern(probe.pattern);
  RequestPortLevels();
}

void ScanKeypadPaced(const ScanActions& actions) {
  PacedScan scan;
  std::vector<SwitchChange> events;
  ScanTime mode_sent{};
  for (;;) {
    if (actions.between_passes != nullptr) actions.between_passes();
    if (QuitRequestedLookingAtConsole()) return;
    ScanTime now = ScanClock::now();
    scan.Expire(now);
    while (const std::optional<Probe> probe = scan.Next(now)) {
      SendProbe(*probe);
      scan.Sent(*probe, now);
    }
    ScanTime wake = scan.WakeAt(now);
    if (actions.wake_at != nullptr) wake = std::min(wake, actions.wake_at());
    const auto wait = std::clamp<ScanClock::duration>(
        wake - now, ScanClock::duration::zero(), kLongestWait);
    const RemoteEvent event = ReadRemoteEvent(static_cast<int32_t>(
        std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
    now = ScanClock::now();
    switch (event.kind) {
      case RemoteEvent::Kind::kAnswer:
        if (AnswersPortLevels(event.answer)) {
          scan.Answered(event.answer.data[0], event.answer.data[1], now,
                        events);
        }
        break;
      case RemoteEvent::Kind::kAcknowledgement:
        if (event.error != kErrorNone) scan.WriteRefused();
        break;
      case RemoteEvent::Kind::kOther:
        if (event.report_id == kButtonsAccelReport &&
            now - mode_sent >= kModeResendGap) {
          SetReportModeButtons();
          mode_sent = now;
        }
        break;
      case RemoteEvent::Kind::kNothing:
        break;
    }
    ReportSwitchChanges(actions, events);
    if (actions.new_key != nullptr) {
      for (const SwitchChange& e : events) {
        if (e.closed) actions.new_key(e.position);
      }
    }
    events.clear();
  }
}
