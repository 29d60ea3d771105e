// zolmek-remote: the emulated Wii Remote, expander and keypad as a real HID
// device through /dev/uhid, so that the unchanged zolmek and its hidraw
// transport can be run without the hardware.
//
//   zolmek-remote [--scenario FILE] [--log FILE] [--plus] [--bluetooth]
//                 [--reconnect MS] [--verbose] | --help | --version
//
// In a terminal the computer's keys press the keypad's keys (see keys.h).
// A remote that disconnects (the scenario's `disconnect`, or the key r) is
// removed from the kernel, and made again as a new device when it comes
// back (`reconnect MS`, --reconnect). It runs until q, Ctrl+C, SIGTERM or
// SIGHUP, or until the scenario's remote disconnects for good, and removes
// the device from the kernel on every way out.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "base/terminal_mode.h"
#include "emulator/remote_model.h"
#include "emulator/scenario.h"
#include "virtual_remote/keys.h"
#include "virtual_remote/uhid_remote.h"

namespace {

using zolmek_emulator::Clock;
using zolmek_emulator::FormatReport;
using zolmek_emulator::RemoteModel;
using zolmek_emulator::TimePoint;
using zolmek_remote::KeyAction;
using zolmek_remote::UhidRemote;

// Printed on its own after a bad argument, and before kOptionsText for --help.
const char kUsageLine[] =
    "usage: zolmek-remote [--scenario FILE] [--log FILE] [--plus] "
    "[--bluetooth] [--reconnect MS] [--verbose]\n"
    "       zolmek-remote --help | --version\n";
const char kOptionsText[] =
    "  --scenario FILE  how the remote behaves (the emulator's scenario "
    "lines)\n"
    "  --log FILE       write every output report received, one hex line "
    "each\n"
    "  --plus           be a Wii Remote Plus (057E:0330), as the scenario "
    "line 'plus'\n"
    "  --bluetooth      be on the Bluetooth bus, as a paired remote is: the "
    "kernel's\n"
    "                   hid-wiimote driver, when loaded, takes the device\n"
    "  --reconnect MS   after every disconnect (the scenario's, or the key "
    "r),\n"
    "                   come back after MS milliseconds (r: 1000 without "
    "it)\n"
    "  --verbose        print every output report received\n";

// How long the key r keeps the remote away without --reconnect.
constexpr std::chrono::milliseconds kDefaultReconnect{1000};

// Filled only by ParseArguments; help and version make main print and exit before Run is reached.
struct Options {
  std::string scenario_path;
  std::string log_path;
  bool plus = false;
  bool bluetooth = false;
  bool verbose = false;
  // Empty when --reconnect was not given, so Run can tell "not given" apart from 0.
  std::optional<int> reconnect_ms;
  bool help = false;
  bool version = false;
};

// Returns "" with `options` set, or what is wrong with the arguments.
std::string ParseArguments(int argc, char** argv, Options& options) {
  // Options are taken in order and a later one overwrites an earlier one, so "--log a --log b"
  // writes to b.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if ((arg == "--scenario" || arg == "--log") && i + 1 < argc) {
      (arg == "--scenario" ? options.scenario_path : options.log_path) =
          argv[++i];
    } else if (arg == "--verbose") {
      options.verbose = true;
    } else if (arg == "--plus") {
      options.plus = true;
    } else if (arg == "--bluetooth") {
      options.bluetooth = true;
    } else if (arg == "--reconnect" && i + 1 < argc) {
      // A value-taking option at the very end fails the i + 1 < argc test and falls through to the
      // "needs a value" branch.
      const std::string_view ms = argv[++i];
      int value = -1;
      const auto [end, error] =
          std::from_chars(ms.data(), ms.data() + ms.size(), value);
      // Rejects an empty value, trailing text ("12x" stops at x), anything out of int range, and
      // "-5", which from_chars accepts but the sign test refuses.
      if (error != std::errc() || end != ms.data() + ms.size() || value < 0) {
        return "--reconnect takes milliseconds, not '" + std::string(ms) + "'";
      }
      options.reconnect_ms = value;
    } else if (arg == "--scenario" || arg == "--log" || arg == "--reconnect") {
      return arg + " needs a value";
    } else {
      return "unknown option '" + arg + "'";
    }
  }
  // The empty string is how success is told apart from an error message.
  return "";
}

// Without --scenario the default Scenario is used; a file that fails to load is reported here, and
// nullopt makes Run exit with status 2.
std::optional<zolmek_emulator::Scenario> LoadScenario(const std::string& path) {
  if (path.empty()) return zolmek_emulator::Scenario();
  auto loaded = zolmek_emulator::LoadScenarioFile(path);
  if (!loaded.ok()) {
    std::fprintf(stderr, "zolmek-remote: %s: %s\n", path.c_str(),
                 loaded.Message().c_str());
    return std::nullopt;
  }
  return loaded.scenario;
}

// The terminal in single-key mode for as long as it lives. Ctrl+C still
// raises SIGINT.
class RawTerminal {
 public:
  RawTerminal() {
    termios set;
    // active_ records whether saved_ holds settings to put back, so the destructor touches the
    // terminal only when the mode was entered.
    active_ = EnterSingleKeyMode(STDIN_FILENO, 1, saved_, set);
  }
  ~RawTerminal() {
    if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;
  bool active() const { return active_; }

 private:
  termios saved_{};
  bool active_ = false;
};

// Reads the four player LEDs in order, for example LEDs 1 and 3 lit gives "LEDs *-*-".
std::string LedText(uint8_t leds) {
  std::string text = "LEDs ";
  for (int led = 1; led <= 4; ++led) text += leds & PlayerLed(led) ? '*' : '-';
  return text;
}

// Keys that were typed and are down until their moment has come (none for a
// held key).
struct KeysDown {
  // Key position to release time; nullopt marks a key held until it is typed again.
  std::map<int, std::optional<TimePoint>> up_at;
  // Set by the hold key and applies to the next tap only; every tap clears it.
  bool hold_next = false;

  // kReconnect and kQuit do nothing here; the loop acts on them before calling Act.
  void Act(const KeyAction& action, RemoteModel& model, TimePoint now) {
    switch (action.kind) {
      case KeyAction::Kind::kHoldNext:
        hold_next = true;
        break;
      case KeyAction::Kind::kHome:
        model.SetHome(true, now);
        // Pressing Home again while it is down pushes its release back by a full tap.
        home_up_at = now + zolmek_remote::kTapDuration;
        break;
      case KeyAction::Kind::kTap: {
        auto held = up_at.find(action.position);
        // Only a held key is let go by a second press; a key still in its tap is closed again and
        // its release time starts over.
        if (held != up_at.end() && !held->second) {
          up_at.erase(held);  // a held key typed again: let go
          model.SetKeyClosed(action.position, false);
        } else {
          model.SetKeyClosed(action.position, true);
          up_at[action.position] =
              hold_next ? std::nullopt
                        : std::optional(now + zolmek_remote::kTapDuration);
        }
        hold_next = false;
        break;
      }
      case KeyAction::Kind::kReconnect:  // the loop's, with the device
      case KeyAction::Kind::kQuit:
        break;
    }
  }

  // erase returns the following element, so the loop advances only when nothing was removed.
  void ReleaseDue(RemoteModel& model, TimePoint now) {
    for (auto it = up_at.begin(); it != up_at.end();) {
      if (it->second && *it->second <= now) {
        model.SetKeyClosed(it->first, false);
        it = up_at.erase(it);
      } else {
        ++it;
      }
    }
    if (home_up_at && *home_up_at <= now) {
      model.SetHome(false, now);
      home_up_at.reset();
    }
  }

  // The earliest pending release among timed keys and Home; held keys never count, and nullopt
  // means nothing is due.
  std::optional<TimePoint> NextRelease() const {
    std::optional<TimePoint> next = home_up_at;
    for (const auto& [position, at] : up_at) {
      if (at && (!next || *at < *next)) next = at;
    }
    return next;
  }

  std::optional<TimePoint> home_up_at;
};

// With nothing to wait for, ppoll sleeps up to an hour; a moment already past gives a zero wait,
// and 1.5 s gives {1, 500000000}.
timespec Until(std::optional<TimePoint> at, TimePoint now) {
  if (!at) return {3600, 0};
  const auto ns = std::max<int64_t>(
      0,
      std::chrono::duration_cast<std::chrono::nanoseconds>(*at - now).count());
  return {static_cast<time_t>(ns / 1000000000),
          static_cast<long>(ns % 1000000000)};
}

// Returns 2 for an unreadable scenario or log, 1 for a system or device failure, and 0 otherwise.
int Run(const Options& options) {
  auto scenario = LoadScenario(options.scenario_path);
  if (!scenario) return 2;
  if (options.plus) scenario->plus = true;
  // Only disconnects without their own reconnect time take the --reconnect value.
  if (options.reconnect_ms) {
    for (auto& disconnect : scenario->disconnects) {
      if (!disconnect.reconnect_ms)
        disconnect.reconnect_ms = options.reconnect_ms;
    }
  }
  // How long the key r keeps the remote away.
  const auto back_after = options.reconnect_ms
                              ? std::chrono::milliseconds(*options.reconnect_ms)
                              : kDefaultReconnect;
  // Nothing is created for such a scenario, and that is not treated as an error.
  if (scenario->no_remote) {
    std::fprintf(stderr, "zolmek-remote: the scenario has no remote\n");
    return 0;
  }
  RemoteModel model(std::move(*scenario));

  std::FILE* log = nullptr;
  if (!options.log_path.empty()) {
    log = std::fopen(options.log_path.c_str(), "w");
    if (log == nullptr) {
      std::fprintf(stderr, "zolmek-remote: %s: cannot write: %s\n",
                   options.log_path.c_str(), std::strerror(errno));
      return 2;
    }
  }

  // Signals arrive through a descriptor, so the loop below ends in order and
  // the device is always destroyed.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stop_signals, s);
  // The signals must be blocked before signalfd, or they would still kill the process with their
  // default action instead of being read from the descriptor.
  sigprocmask(SIG_BLOCK, &stop_signals, nullptr);
  const int signals = signalfd(-1, &stop_signals, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signals < 0) {
    std::fprintf(stderr, "zolmek-remote: signalfd: %s\n", std::strerror(errno));
    return 1;
  }

  const int uhid = open("/dev/uhid", O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (uhid < 0) {
    std::fprintf(stderr,
                 "zolmek-remote: /dev/uhid: %s (it needs root, and the uhid "
                 "module: 'sudo modprobe uhid')\n",
                 std::strerror(errno));
    return 1;
  }
  UhidRemote remote(uhid, model);
  const bool interactive = isatty(STDIN_FILENO);
  uint8_t shown_leds = model.leds();
  // Called by the remote for each output report the kernel sends. The LED line is printed only in
  // a terminal and only when the LED byte changes.
  remote.on_output = [&](std::span<const uint8_t> report) {
    const std::string line = FormatReport(report);
    if (log != nullptr) {
      std::fprintf(log, "%s\n", line.c_str());
      std::fflush(log);
    }
    if (options.verbose)
      std::fprintf(stderr, "zolmek-remote: %s\n", line.c_str());
    // The length test comes before report[1] is read.
    if (interactive && report.size() >= RemoteOutputReportLength(kLedReport) &&
        report[0] == kLedReport && report[1] != shown_leds) {
      shown_leds = report[1];
      std::fprintf(stderr, "zolmek-remote: %s\n", LedText(shown_leds).c_str());
    }
  };

  const std::string name = model.scenario().plus
                               ? "Nintendo RVL-CNT-01-TR (zolmek-remote)"
                               : "Nintendo RVL-CNT-01 (zolmek-remote)";
  std::string error = remote.Create(name, options.bluetooth);
  int status = 0;
  if (!error.empty()) {
    std::fprintf(stderr, "zolmek-remote: %s\n", error.c_str());
    close(uhid);
    return 1;
  }
  std::fprintf(stderr,
               "zolmek-remote: a Wii Remote%s (%04X:%04X) is on /dev/uhid%s\n",
               model.scenario().plus ? " Plus" : "", kRemoteVendorId,
               model.scenario().plus ? kRemotePlusProductId : kRemoteProductId,
               options.bluetooth ? ", on the Bluetooth bus" : "");

  // Restored when Run returns, after the device is destroyed, on every path out of the loop.
  RawTerminal terminal;
  zolmek_remote::KeyParser parser;
  KeysDown keys;
  if (interactive)
    std::fprintf(stderr, "%s", zolmek_remote::HelpText().c_str());

  bool running = true;
  bool watch_keys = interactive;
  bool pulled = false;  // by the key r, not by the scenario
  // Each pass releases keys that are due, delivers due input reports, handles a disconnect, then
  // sleeps until the next moment something happens or a descriptor wakes it.
  while (running) {
    TimePoint now = Clock::now();
    keys.ReleaseDue(model, now);
    error = remote.DeliverDue(now);
    if (!error.empty()) break;
    if (model.IsGone(now)) {
      // Away: the device and its hidraw node go, as a real remote's do, and
      // a new device comes when the remote is back.
      if (remote.created()) {
        remote.Destroy();
        std::string back;
        // ceil rounds up, so 999.2 ms left is shown as 1000 ms.
        if (const auto at = model.ReturnTime()) {
          back = ", back in " +
                 std::to_string(
                     std::chrono::ceil<std::chrono::milliseconds>(*at - now)
                         .count()) +
                 " ms";
        }
        std::fprintf(stderr, "zolmek-remote: the remote disconnects (%s)%s\n",
                     pulled ? "key r" : "scenario", back.c_str());
        pulled = false;
      }
      // No return time means the remote is gone for good, which ends the run with status 0 unless
      // an error was set.
      if (!model.ReturnTime()) break;
      if (model.Reconnect(now)) {
        // Fresh key state, so no release times from before the disconnect act on the new device.
        keys = KeysDown();
        error = remote.Create(name, options.bluetooth);
        if (!error.empty()) break;
        std::fprintf(stderr, "zolmek-remote: the remote is back\n");
      }
    }
    // While away, only the return time matters; the model's own events wait until the remote is
    // back.
    std::optional<TimePoint> wake =
        model.IsGone(now) ? model.ReturnTime() : model.NextEventTime();
    if (auto release = keys.NextRelease();
        release && (!wake || *release < *wake)) {
      wake = release;
    }
    // A descriptor of -1 is ignored by ppoll, which is how stdin stops being watched.
    pollfd fds[3] = {{uhid, POLLIN, 0},
                     {signals, POLLIN, 0},
                     {watch_keys ? STDIN_FILENO : -1, POLLIN, 0}};
    const timespec timeout = Until(wake, now);
    // EINTR only cuts the wait short; the pass goes on as if it had timed out.
    if (ppoll(fds, 3, &timeout, nullptr) < 0 && errno != EINTR) {
      error = std::string("poll: ") + std::strerror(errno);
      break;
    }
    // Taken again because the wait may have lasted up to the timeout.
    now = Clock::now();
    if (fds[0].revents != 0) {
      error = remote.HandleKernelEvents(now);
      if (!error.empty()) break;
    }
    // The signal is never read from the descriptor: the loop ends after this pass, and the rest of
    // the pass still runs.
    if (fds[1].revents != 0) running = false;
    if (fds[2].revents != 0) {
      char bytes[64];
      const ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
      // On end of input or a read error, stdin is no longer polled, so a closed stdin cannot keep
      // waking ppoll at once.
      if (got <= 0) {
        watch_keys = false;
      } else {
        for (const KeyAction& action :
             parser.Feed(bytes, static_cast<size_t>(got))) {
          if (action.kind == KeyAction::Kind::kQuit) running = false;
          // The key r does nothing while the remote is already away.
          if (action.kind == KeyAction::Kind::kReconnect &&
              !model.IsGone(now)) {
            model.Disconnect(now, back_after);
            pulled = true;
          }
          keys.Act(action, model, now);
        }
      }
    }
  }
  if (!error.empty()) {
    std::fprintf(stderr, "zolmek-remote: %s\n", error.c_str());
    status = 1;
  }
  // Reached after a normal end as well as after every break, so the kernel device is removed on
  // every way out of the loop.
  remote.Destroy();
  close(uhid);
  if (log != nullptr) std::fclose(log);
  // Printed after the device is gone, with the time taken at this moment.
  if (model.scenario().garbage) {
    std::fprintf(stderr, "zolmek-remote: %s\n",
                 model.GarbageSummary(Clock::now()).c_str());
  }
  return status;
}

}  // namespace

// Bad arguments give status 2 with the usage line, and --help is answered before --version when
// both are given.
int main(int argc, char** argv) {
  Options options;
  const std::string fault = ParseArguments(argc, argv, options);
  if (!fault.empty()) {
    std::fprintf(stderr, "zolmek-remote: %s\n%s", fault.c_str(), kUsageLine);
    return 2;
  }
  if (options.help) {
    std::printf("%s%s", kUsageLine, kOptionsText);
    return 0;
  }
  if (options.version) {
    std::printf("zolmek-remote %s\n", ZOLMEK_VERSION);
    return 0;
  }
  return Run(options);
}
