// The scan paced by a slow link, as decisions: what it sends next given
// what came back. Each case is a script of steps at times in milliseconds:
//   "next FA+"      the next probe drives FA, with its write ('+'); it is sent
//   "next E0"       ... reads without a write; "next -": nothing is due
//   "answer FA FB"  an answer: row lines FA, columns FB
//   "refused"       a write acknowledged as busy;  "expire": overdue probes
//   "events +9 -9"  the switches made sure of since the last look
//   "at 30"         the time
#include "keypad/paced_scan.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Hex(uint8_t byte) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", byte);
  return text;
}

void RunScript(const std::vector<std::string>& steps, int pace_percent) {
  PacedScan::Settings settings;
  settings.pace_percent = pace_percent;
  PacedScan scan(settings);
  ScanTime now{std::chrono::hours(1)};
  std::vector<SwitchChange> events;
  for (const std::string& step : steps) {
    SCOPED_TRACE(step);
    std::istringstream words(step);
    std::string verb, a, b;
    words >> verb >> a >> b;
    if (verb == "at") {
      now = ScanTime{std::chrono::hours(1)} +
            std::chrono::milliseconds(std::stoi(a));
    } else if (verb == "next") {
      const std::optional<Probe> probe = scan.Next(now);
      EXPECT_EQ(probe ? Hex(probe->pattern) + (probe->write ? "+" : "") : "-",
                a);
      if (probe) scan.Sent(*probe, now);
    } else if (verb == "answer") {
      scan.Answered(static_cast<uint8_t>(std::stoi(a, nullptr, 16)),
                    static_cast<uint8_t>(std::stoi(b, nullptr, 16)), now,
                    events);
    } else if (verb == "refused") {
      scan.WriteRefused();
    } else if (verb == "expire") {
      scan.Expire(now);
    } else if (verb == "events") {
      std::string got, expected = step.substr(6);
      for (const SwitchChange& e : events) {
        got += std::string(" ") + (e.closed ? "+" : "-") +
               std::to_string(e.position);
      }
      EXPECT_EQ(got, expected);
      events.clear();
    } else {
      ADD_FAILURE() << "unknown step";
    }
  }
}

TEST(PacedScanTest, DecidesWhatToReadNextFromWhatCameBack) {
  const struct {
    const char* what;
    std::vector<std::string> steps;
    int pace_percent = 0;  // no pacing unless the case is about it
  } cases[] = {
      {"idle: one read of every row at a time, the drive written once",
       {"next E0+", "next -", "at 13", "answer E0 FF", "next -", "at 80",
        "next E0", "events"}},
      // Column 2 closed: rows with a key there, most keys first (1, 2, 3,
      // then 0), two in flight; row 2's answer types 8 (position 15).
      {"a poll's closed column is searched row by row; the first that "
       "shows it types it",
       {"next E0+", "at 13", "answer E0 FB", "next FA+", "next F6+", "next -",
        "at 26", "answer FA FF", "events", "next EE+", "at 40", "answer F6 FB",
        "events +15"}},
      {"a refused write: its read shows the pattern before, and its row is "
       "asked again first",
       {"next E0+", "at 13", "answer E0 FB", "next FA+", "next F6+", "refused",
        "at 26", "answer E0 FF", "next FA+", "events"}},
      {"a lost answer: the next probe's answer tells, and its row is asked "
       "again",
       {"next E0+", "at 13", "answer E0 FB", "next FA+", "next F6+", "at 40",
        "answer F6 FF", "next FA+"}},
      {"no answer at all: given up after a few report times, asked again",
       {"next E0+", "at 13", "answer E0 FB", "next FA+", "next F6+", "at 60",
        "expire", "next -", "at 200", "expire", "next FA+"}},
      // Key 8 down; a bounce open 4 ms later changes nothing; open 20 ms
      // later is its release; a bounce closed 3 ms after that, nothing.
      {"a switch keeps a new state only after the bounce time",
       {"next E0+", "at 13", "answer E0 FB", "next FA+", "next F6+", "at 30",
        "answer FA FF", "answer F6 FB", "events +15", "at 34", "answer F6 FF",
        "events", "at 50", "answer F6 FF", "events -15", "at 53",
        "answer F6 FB", "events"}},
      // Report time 10 ms to begin with: a write and a read take 24 ms at
      // 120 %; three lone reads of 6 ms bring it down.
      {"probes go out no faster than the link carries them",
       {"next E0+", "next -", "at 13", "answer E0 FF", "at 23", "next -",
        "at 24", "next -", "at 80", "next E0", "at 86", "answer E0 FF"},
       120},
      {"while keys are down, or were lately, every row is read in turn",
       {"next E0+", "at 13", "answer E0 FB", "next FA+", "next F6+", "at 30",
        "answer FA FF", "answer F6 FB", "events +15", "next EE+", "next FC+",
        "at 35", "next -", "at 50", "answer EE FF", "answer FC FF", "next FC",
        "next FA+"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunScript(c.steps, c.pace_percent);
  }
}

}  // namespace
