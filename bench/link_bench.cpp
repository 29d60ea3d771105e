// What a person feels typing on the keypad over a real remote's link: the
// program runs in this process against the emulated remote given a link
// (scenario lines link, busy, loss, bounce) and taps of 30, 50 and 80 ms at
// random moments, and its keystrokes are matched against the taps.
//
//   zolmek-link-bench [--header] PROGRAM LINK_MS [TAPS_PER_HOLD [SEED]]
//
// PROGRAM: console (the console program, its scan as it has always been),
// service (zolmek --service), console-paced (the console program with
// --paced-scan). One table row on stdout: the share of taps typed exactly
// once for each hold; press to keystroke p50, p95 and max over the taps
// typed; keys typed that were not tapped, and taps typed more than once;
// output reports a second and the share of a core while connected and
// idle. bench/link_bench.sh runs every row.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/application.h"
#include "app/service.h"
#include "base/stop.h"
#include "emulator/emulator_control.h"
#include "host/host_output.h"
#include "protocol/keypad.h"
#include "test_support/host_fake.h"
#include "test_support/program_state.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kHolds[] = {30, 50, 80};
// The first tap comes this long after the first register read; until then
// the remote is connected and idle, and that is measured.
constexpr int kIdleFromMs = 1000;
constexpr int kFirstTapMs = 4000;
// A keystroke belongs to the latest tap of its key at most this long before.
constexpr int64_t kLatestKeystrokeNs = 1'000'000'000;

struct Tap {
  int position;
  int at_ms;
  int hold_ms;
};

// Taps of each hold in a random order, each on a key that types something
// and differs from the two before it, with 200 to 350 ms between them.
std::vector<Tap> MakeTaps(int per_hold, std::mt19937& random) {
  std::vector<int> holds;
  for (int hold : kHolds) holds.insert(holds.end(), per_hold, hold);
  std::shuffle(holds.begin(), holds.end(), random);
  std::vector<int> keyed;
  for (int position = 1; position <= kKeyPositions; ++position) {
    if (KeyForChar(KeyTable[position]) != nullptr) keyed.push_back(position);
  }
  std::vector<Tap> taps;
  int at = kFirstTapMs;
  for (int hold : holds) {
    int position = 0;
    do {
      position = keyed[random() % keyed.size()];
    } while ((taps.size() >= 1 && taps.back().position == position) ||
             (taps.size() >= 2 && taps[taps.size() - 2].position == position));
    taps.push_back({position, at, hold});
    at += hold + 200 + static_cast<int>(random() % 151);
  }
  return taps;
}

double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

Clock::time_point FromNs(int64_t ns) {
  return Clock::time_point(std::chrono::nanoseconds(ns));
}

double Percentile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(q *
                                    static_cast<double>(values.size() - 1))];
}

// For a look at a run: each tap with when it was pressed (steady_clock
// ms), how often it was typed and how late; the scenario; every output
// report with its time (ns).
void WriteTrace(const std::string& file, const std::string& scenario,
                const std::vector<Tap>& taps, int64_t first_read,
                const std::vector<int>& typed,
                const std::vector<double>& latency_ms) {
  if (FILE* f = std::fopen(file.c_str(), "w")) {
    for (size_t i = 0; i < taps.size(); ++i) {
      const int64_t pressed = first_read / 1'000'000 + taps[i].at_ms;
      std::fprintf(f, "%lld tap %c hold %d typed %d late %.0f\n",
                   static_cast<long long>(pressed), KeyTable[taps[i].position],
                   taps[i].hold_ms, typed[i], latency_ms[i]);
    }
    std::fclose(f);
  }
  if (FILE* f = std::fopen((file + ".scenario").c_str(), "w")) {
    std::fputs(scenario.c_str(), f);
    std::fclose(f);
  }
  if (FILE* f = std::fopen((file + ".out").c_str(), "w")) {
    const auto log = zolmek_emulator::OutputLog();
    const auto times = zolmek_emulator::OutputLogTimes();
    for (size_t i = 0; i < log.size(); ++i) {
      std::fprintf(f, "%lld out %s\n", static_cast<long long>(times[i]),
                   log[i].c_str());
    }
    std::fclose(f);
  }
}

struct Row {
  double once[3] = {};  // share typed exactly once, per hold
  double p50 = 0, p95 = 0, max = 0;
  int wrong = 0, doubled = 0;
  double idle_reports_per_s = 0;
  double idle_cpu = 0;
  bool opened = true;
};

Row Run(const std::string& program, int link_ms, int per_hold, unsigned seed) {
  std::mt19937 random(seed);
  const std::vector<Tap> taps = MakeTaps(per_hold, random);
  std::string scenario = "link " + std::to_string(link_ms) +
                         " 3\nbusy 20\nloss 1\nbounce 5\nseed " +
                         std::to_string(seed) + "\n";
  for (const Tap& tap : taps) {
    scenario += "tap " + std::string(1, KeyTable[tap.position]) + " " +
                std::to_string(tap.at_ms) + " " + std::to_string(tap.hold_ms) +
                "\n";
  }
  ResetProgramState();
  if (const std::string error = zolmek_emulator::LoadScenarioText(scenario);
      !error.empty()) {
    std::fprintf(stderr, "scenario: %s\n", error.c_str());
    std::exit(1);
  }
  std::thread run([&] {
    if (program == "service") {
      const ServiceFiles files = {nullptr, "none", "the built-in keys"};
      RunService(files);
    } else {
      UsePacedScan(program == "console-paced");
      RunApplication(0, nullptr, nullptr);
    }
  });

  Row row;
  // The first read: taps count from it.
  const Clock::time_point give_up = Clock::now() + std::chrono::seconds(10);
  int64_t first_read = 0;
  while ((first_read = zolmek_emulator::GetTimestamps().first_read) == 0 &&
         Clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (first_read == 0) {  // the probe lost its report: no run
    stop_requested = true;
    run.join();
    row.opened = false;
    return row;
  }
  const Clock::time_point anchor = FromNs(first_read);
  const auto ms = [&](int n) { return anchor + std::chrono::milliseconds(n); };
  std::this_thread::sleep_until(ms(kIdleFromMs));
  const double cpu_before = CpuSeconds();
  std::this_thread::sleep_until(ms(kFirstTapMs));
  const double idle_s = (kFirstTapMs - kIdleFromMs) / 1000.0;
  row.idle_cpu = (CpuSeconds() - cpu_before) / idle_s;
  const Tap& last = taps.back();
  std::this_thread::sleep_until(ms(last.at_ms + last.hold_ms + 1000));
  stop_requested = true;
  run.join();

  for (int64_t at : zolmek_emulator::OutputLogTimes()) {
    const Clock::time_point t = FromNs(at);
    row.idle_reports_per_s += t >= ms(kIdleFromMs) && t < ms(kFirstTapMs);
  }
  row.idle_reports_per_s /= idle_s;

  // Each keystroke to the latest tap of its key before it.
  std::vector<int> typed(taps.size(), 0);
  std::vector<double> latency_ms(taps.size(), 0);
  for (const fake::KeyDown& key : fake::key_downs) {
    int found = -1;
    for (size_t i = 0; i < taps.size(); ++i) {
      const int64_t press = first_read + int64_t{taps[i].at_ms} * 1'000'000;
      if (press > key.at) break;
      if (key.at - press <= kLatestKeystrokeNs &&
          KeyForChar(KeyTable[taps[i].position])->virtual_key ==
              key.virtual_key) {
        found = static_cast<int>(i);
      }
    }
    if (found < 0) {
      ++row.wrong;
      continue;
    }
    if (typed[found]++ == 0) {
      latency_ms[found] =
          static_cast<double>(key.at - first_read) / 1e6 - taps[found].at_ms;
    }
  }
  if (const char* trace = std::getenv("ZOLMEK_LINK_BENCH_TRACE")) {
    WriteTrace(trace, scenario, taps, first_read, typed, latency_ms);
  }
  std::vector<double> latencies;
  for (size_t h = 0; h < std::size(kHolds); ++h) {
    int once = 0, of = 0;
    for (size_t i = 0; i < taps.size(); ++i) {
      if (taps[i].hold_ms != kHolds[h]) continue;
      ++of;
      once += typed[i] == 1;
    }
    row.once[h] = of > 0 ? 100.0 * once / of : 0;
  }
  for (size_t i = 0; i < taps.size(); ++i) {
    if (typed[i] > 1) row.doubled += typed[i] - 1;
    if (typed[i] > 0) latencies.push_back(latency_ms[i]);
  }
  row.p50 = Percentile(latencies, 0.50);
  row.p95 = Percentile(latencies, 0.95);
  row.max = latencies.empty()
                ? 0
                : *std::max_element(latencies.begin(), latencies.end());
  return row;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  if (argc > 1 && std::strcmp(argv[1], "--header") == 0) {
    std::printf(
        "| program | link | 30 ms | 50 ms | 80 ms | p50 | p95 | max | wrong "
        "| doubled | idle reports/s | idle CPU |\n"
        "|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);
    first = 2;
  }
  if (argc - first < 2) {
    if (first == 2) return 0;
    std::fprintf(stderr,
                 "usage: zolmek-link-bench [--header] PROGRAM LINK_MS "
                 "[TAPS_PER_HOLD [SEED]]\n");
    return 2;
  }
  const std::string program = argv[first];
  const int link_ms = std::atoi(argv[first + 1]);
  const int per_hold = argc > first + 2 ? std::atoi(argv[first + 2]) : 110;
  unsigned seed =
      argc > first + 3 ? static_cast<unsigned>(std::atoi(argv[first + 3])) : 1;
  // The program's own words (banner, key lines, log) are not the measure.
  const int null = open("/dev/null", O_WRONLY);
  const int out = dup(STDOUT_FILENO);
  dup2(null, STDOUT_FILENO);
  dup2(null, STDERR_FILENO);
  Row row = Run(program, link_ms, per_hold, seed);
  // A probe whose report the link lost: the console program gives up, as
  // it should; the measure is of a run that opened.
  for (int retry = 0; !row.opened && retry < 5; ++retry) {
    row = Run(program, link_ms, per_hold, ++seed);
  }
  char line[512];
  std::snprintf(line, sizeof line,
                "| %s | %d ms | %.0f %% | %.0f %% | %.0f %% | %.0f ms | %.0f "
                "ms | %.0f ms | %d | %d | %.0f | %.1f %% |\n",
                program.c_str(), link_ms, row.once[0], row.once[1], row.once[2],
                row.p50, row.p95, row.max, row.wrong, row.doubled,
                row.idle_reports_per_s, 100.0 * row.idle_cpu);
  if (write(out, line, std::strlen(line)) < 0) return 1;
  return 0;
}
