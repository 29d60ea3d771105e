#include "keypad/paced_scan.h"

#include <algorithm>

namespace {

using std::chrono::duration_cast;
using std::chrono::microseconds;

constexpr int kTries = 3;  // a row's probe asked again at most twice

}  // namespace

PacedScan::PacedScan() : PacedScan(Settings()) {}

PacedScan::PacedScan(const Settings& settings) : settings_(settings) {}

int PacedScan::RowOf(uint8_t pattern) {
  for (int row = 0; row < kKeypadRows; ++row) {
    if (kRowPatterns[row] == pattern) return row;
  }
  return -1;
}

bool PacedScan::AnyDown() const {
  return std::any_of(switches_.begin(), switches_.end(),
                     [](const Switch& s) { return s.down; });
}

bool PacedScan::Reading(ScanTime now) const {
  return AnyDown() || now < active_until_;
}

int PacedScan::OutputsInFlight() const {
  int reports = 0;
  for (const Sent_& probe : in_flight_) reports += probe.wrote ? 2 : 1;
  return reports;
}

// Its own reports and those before it out; back, the answers and
// acknowledgements before its answer, and its answer.
ScanTime PacedScan::DueAt(const Sent_& probe) const {
  const int reports = 2 * probe.reports_ahead + (probe.wrote ? 2 : 1) + 1;
  return probe.at + report_time_ * reports;
}

// When due, and then a few report times of slack.
ScanTime PacedScan::DeadlineOf(const Sent_& probe) const {
  return DueAt(probe) +
         std::max<microseconds>(settings_.lost_floor,
                                report_time_ * settings_.lost_after_reports);
}

std::chrono::microseconds PacedScan::IdlePoll() const {
  return std::max<microseconds>(settings_.shortest_idle_poll,
                                report_time_ * settings_.idle_poll_reports);
}

std::optional<Probe> PacedScan::Next(ScanTime now) const {
  const int in_flight = InFlight();
  if (in_flight >= settings_.depth || now < next_send_) return std::nullopt;
  std::optional<uint8_t> pattern;
  if (!retry_.empty()) {
    pattern = kRowPatterns[retry_.front().row];
  } else if (Reading(now)) {
    pattern = kRowPatterns[next_row_];
  } else if (in_flight == 0 && now >= last_poll_ + IdlePoll()) {
    pattern = kAllRowsPattern;
  }
  if (!pattern) return std::nullopt;
  return Probe{*pattern, drive_ != pattern};
}

void PacedScan::Sent(const Probe& probe, ScanTime now) {
  int tries = 0;
  if (!retry_.empty() && kRowPatterns[retry_.front().row] == probe.pattern) {
    tries = retry_.front().tries;
    retry_.pop_front();
  } else if (probe.pattern == kAllRowsPattern) {
    last_poll_ = now;
  } else if (probe.pattern == kRowPatterns[next_row_]) {
    next_row_ = (next_row_ + 1) % kKeypadRows;
  }
  in_flight_.push_back(
      {probe.pattern, probe.write, now, OutputsInFlight(), tries});
  if (probe.write) drive_ = probe.pattern;
  next_send_ =
      now + report_time_ * (probe.write ? 2 : 1) * settings_.pace_percent / 100;
}

ScanTime PacedScan::WakeAt(ScanTime now) const {
  if (Next(now)) return now;
  ScanTime wake = ScanTime::max();
  if (now < next_send_ && InFlight() < settings_.depth) wake = next_send_;
  if (!in_flight_.empty()) {
    wake = std::min(wake, DeadlineOf(in_flight_.front()));
  }
  if (InFlight() == 0 && retry_.empty() && !Reading(now)) {
    wake = std::min(wake, last_poll_ + IdlePoll());
  }
  return wake;
}

void PacedScan::WriteRefused() { drive_.reset(); }

// The oldest probes got no usable answer: their rows are asked again
// before any other, in their order (a row skipped would go unseen for a
// whole round), and the pattern in force is no longer known.
void PacedScan::DropOldest(size_t count) {
  std::vector<RowToProbe> again;
  for (size_t i = 0; i < count && !in_flight_.empty(); ++i) {
    const Sent_ probe = in_flight_.front();
    in_flight_.pop_front();
    const int row = RowOf(probe.pattern);
    if (row >= 0 && probe.tries + 1 < kTries) {
      again.push_back({row, probe.tries + 1});
    }
  }
  retry_.insert(retry_.begin(), again.begin(), again.end());
  drive_.reset();
}

void PacedScan::Expire(ScanTime now) {
  size_t overdue = 0;
  while (overdue < in_flight_.size() &&
         DeadlineOf(in_flight_[overdue]) <= now) {
    ++overdue;
  }
  if (overdue > 0) DropOldest(overdue);
}

void PacedScan::Answered(uint8_t port_a, uint8_t columns, ScanTime now,
                         std::vector<SwitchChange>& events) {
  // The answers come in the order of the reads, and the row lines say which
  // pattern was in force. The oldest probe's pattern: its answer. The next
  // one's: the oldest lost its answer. Any other: the oldest's write was
  // refused or lost, and this read found the pattern before it.
  if (in_flight_.size() >= 2 && in_flight_[0].pattern != port_a &&
      in_flight_[1].pattern == port_a) {
    DropOldest(1);
  }
  if (!in_flight_.empty()) {
    if (in_flight_.front().pattern != port_a) {
      DropOldest(1);
    } else {
      const Sent_ probe = in_flight_.front();
      in_flight_.pop_front();
      // A read that had the link to itself tells the link's report time.
      if (probe.reports_ahead == 0) {
        const int reports = (probe.wrote ? 2 : 1) + 1;
        const microseconds measured =
            duration_cast<microseconds>(now - probe.at);
        report_time_ += (measured / reports - report_time_) / 8;
        report_time_ = std::clamp<microseconds>(report_time_, microseconds(200),
                                                microseconds(100000));
      }
    }
  }
  // What the levels say holds whichever probe they answer: the row lines
  // show which rows were driven when the columns were read.
  Take(port_a, columns, now, events);
}

void PacedScan::Take(uint8_t pattern, uint8_t columns, ScanTime now,
                     std::vector<SwitchChange>& events) {
  const auto closed = [columns](int column) {
    return (columns & (1u << column)) == 0;
  };
  const int row = RowOf(pattern);
  if (row >= 0) {
    for (int column = 0; column < kKeypadColumns; ++column) {
      Read(KeyPosition(row, column), closed(column), now, events);
    }
    return;
  }
  if (pattern != kAllRowsPattern) return;
  // Every row at once: an open column is every switch in it open; a closed
  // one that no key down explains is a new key to look for.
  uint8_t new_columns = 0;
  for (int column = 0; column < kKeypadColumns; ++column) {
    bool explained = false;
    for (int r = 0; r < kKeypadRows; ++r) {
      const int position = KeyPosition(r, column);
      if (!closed(column)) {
        Read(position, false, now, events);
      } else {
        explained |= switches_[position].down;
      }
    }
    if (closed(column) && !explained) {
      new_columns |= static_cast<uint8_t>(1u << column);
    }
  }
  if (new_columns != 0 && retry_.empty()) Search(new_columns);
}

void PacedScan::Read(int position, bool closed, ScanTime now,
                     std::vector<SwitchChange>& events) {
  Switch& s = switches_[position];
  if (closed == s.down) return;
  // Within the bounce time of its last change a switch may read either way.
  if (s.changed_at && now - *s.changed_at < settings_.settle) return;
  s.down = closed;
  s.changed_at = now;
  active_until_ = now + settings_.active_for;
  events.push_back({position, closed});
}

// The rows to probe for new closed switches in `columns`: rows with a
// legend there first, then the others; among them the rows with most keys
// first (1, 2, 3, 0).
void PacedScan::Search(uint8_t columns) {
  constexpr int kRowOrder[kKeypadRows] = {1, 2, 3, 0};
  const auto has_legend = [columns](int row) {
    for (int column = 0; column < kKeypadColumns; ++column) {
      if ((columns & (1u << column)) != 0 &&
          KeyTable[KeyPosition(row, column)] != ' ') {
        return true;
      }
    }
    return false;
  };
  for (bool legend : {true, false}) {
    for (int row : kRowOrder) {
      if (has_legend(row) == legend) retry_.push_back({row, 0});
    }
  }
}
