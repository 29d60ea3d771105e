// The scan for a remote on a real Bluetooth link, where every report takes
// 5 to 10 ms each way, writes may be refused as busy, reports get lost and
// switches bounce. Its decisions, kept apart from the reports that carry
// them out (keypad/scan.cpp, ScanKeypadPaced), so that a table can test
// them.
//
// While nothing is down every row is driven at once, and a poll is one
// register read: which columns show a closed switch. A column that does
// sends one-row probes (the row's pattern written, then a read, without
// waiting for the write's acknowledgement) for the rows that can hold a
// key there, most likely first, all at once; the first whose answer shows
// the switch types its key. While any key is down every row is probed in
// turn, so every switch's state is known. A key is typed only from a
// one-row read that shows it closed, and a switch changes only after it
// has held its new state for the bounce time, so a bounce or a release in
// the middle of a search never types a key that is not pressed, nor one
// twice.
//
// Answers come back in the order the reads went out. Each answer carries
// the levels of the row lines, which say which pattern was in force when it
// was read: an answer whose pattern is not the one its probe wrote comes
// from a write the remote refused or lost, and its probe is asked again.
// A probe whose answer did not come in a few report times of this link is
// given up and asked again. The pace is the link's: idle polls come a few
// report times apart, never by spinning on a clock.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "keypad/keypad.h"

// What to send: the write of `pattern` when it is not in force already,
// then a read of both ports.
struct Probe {
  uint8_t pattern;
  bool write;
};

class PacedScan {
 public:
  struct Settings {
    // A switch keeps a new state only after this long in it: longer than
    // a switch bounces.
    std::chrono::milliseconds settle{10};
    // Probes in flight at once while searching or reading the matrix.
    int depth = 2;
    // Probes go out no faster than one report per this many report times
    // of the link (in percent): a link kept full queues the reports behind
    // each other, and every answer comes later and later.
    int pace_percent = 120;
    // And never closer than this, however fast the link: a remote is never
    // faster than its radio, and a scan must not spin on one that is.
    std::chrono::microseconds shortest_gap{1000};
    // After a switch changes the matrix is read row by row for this long:
    // while a person types, every row is seen as often as the link allows,
    // not first found by a poll and then searched for.
    std::chrono::milliseconds active_for{2000};
    // Idle polls are this many report times apart, and at least this far.
    int idle_poll_reports = 4;
    std::chrono::milliseconds shortest_idle_poll{15};
    // An answer not here this many report times after it could have come
    // is lost (at least the floor).
    int lost_after_reports = 6;
    std::chrono::milliseconds lost_floor{30};
  };

  PacedScan();
  explicit PacedScan(const Settings& settings);

  // The next probe to send at `now`, if one is due; Sent() says it went.
  std::optional<Probe> Next(ScanTime now) const;
  void Sent(const Probe& probe, ScanTime now);
  // When to ask Next again, or to Expire: `now` when a probe is due, else
  // the next poll or the moment a probe counts as lost.
  ScanTime WakeAt(ScanTime now) const;

  // An answer of the expander: the row lines' levels and the columns.
  // Appends the switches it makes sure of to `events`.
  void Answered(uint8_t port_a, uint8_t columns, ScanTime now,
                std::vector<SwitchChange>& events);
  // A write acknowledged with an error: it was not done.
  void WriteRefused();
  // Gives up on probes whose answers are overdue; they are asked again.
  void Expire(ScanTime now);

  bool AnyDown() const;
  // Reading the matrix row by row: a key is down, or one changed lately.
  bool Reading(ScanTime now) const;
  // Probes whose answers are still awaited.
  int InFlight() const { return static_cast<int>(in_flight_.size()); }
  // The time one report takes on this link, as the answers show it.
  std::chrono::microseconds ReportTime() const { return report_time_; }

 private:
  struct Sent_ {
    uint8_t pattern;
    bool wrote;
    ScanTime at;
    int reports_ahead;  // output reports in flight before it
    int tries = 0;      // earlier probes of its row that got no answer
  };
  struct RowToProbe {
    int row;
    int tries;
  };
  struct Switch {
    bool down = false;
    std::optional<ScanTime> changed_at;
  };

  // The row a one-row pattern drives, -1 for any other pattern.
  static int RowOf(uint8_t pattern);
  void Take(uint8_t pattern, uint8_t columns, ScanTime now,
            std::vector<SwitchChange>& events);
  void Read(int position, bool closed, ScanTime now,
            std::vector<SwitchChange>& events);
  void Search(uint8_t columns);
  void DropOldest(size_t count);
  int OutputsInFlight() const;
  ScanTime DueAt(const Sent_& probe) const;
  ScanTime DeadlineOf(const Sent_& probe) const;
  std::chrono::microseconds IdlePoll() const;

  Settings settings_;
  std::array<Switch, kKeyPositions + 1> switches_{};
  // Rows to probe before any other: for a column a poll showed, in the
  // order to send, or again after a probe that got no answer.
  std::deque<RowToProbe> retry_;
  // While keys are down or typing goes on: the next row of the matrix to
  // read, and until when typing goes on.
  int next_row_ = 0;
  ScanTime active_until_{};
  std::deque<Sent_> in_flight_;
  std::optional<uint8_t> drive_;  // the pattern in force after the writes
  ScanTime last_poll_{};
  ScanTime next_send_{};
  std::chrono::microseconds report_time_{10000};
};
