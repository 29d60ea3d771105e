// zolmek --service: the remote session every mode shares
// (app/remote_session.h) inside a loop that never gives up, with the scan
// paced for a real remote's link. It waits for a remote without polling, comes
// back after every drop, and logs one line per event, never a key. The keyboard
// device and the key sound stay open for the whole run, so the desktop sees one
// keyboard that never goes away.
#include "app/service.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/key_typing.h"
#include "app/keymap_choice.h"
#include "app/quit_policy.h"
#include "app/remote_session.h"
#include "app/sound_choice.h"
#include "base/console.h"
#include "base/control_channel.h"
#include "base/log.h"
#include "base/quit.h"
#include "base/service_notify.h"
#include "base/stop.h"
#include "host/host_output.h"
#include "host/keymap.h"
#include "keypad/keypad.h"
#include "remote/remote_link.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long a wait sleeps before it looks at the stop and reload requests:
// SIGTERM ends the run within about this much.
constexpr int kWaitSliceMs = 200;
// A remote that does not answer the probe is probed again after this;
// one without a keypad is looked at again after this.
constexpr int kProbeRetryMs = 1000;
constexpr int kDetectRetryMs = 3000;
// A remote that is there but cannot be opened (another zolmek drives it, or
// this user may not open it yet) is tried again this often: its holder
// ending, or a login manager or chmod giving this user the node, makes no
// device event.
constexpr int kRefusedRetryMs = 1000;
// The battery is asked for at each connection and this often after.
constexpr auto kBatteryPeriod = std::chrono::minutes(10);
// The audio device is let go once no key has sounded for this long.
constexpr int kSoundRestMs = 3000;
constexpr int kLowBatteryPercent = 10;

const ServiceFiles* files = nullptr;

// --- Reloading (SIGHUP)
// -------------------------------------------------------

void ApplyReload() {
  if (!reload_requested.exchange(false)) return;
  const bool sound = LoadChosenKeySound(/*service=*/true, /*reload=*/true);
  std::vector<std::string> errors;
  if (ReloadKeymap(files->keymap, KeypadKeymapLayout(), errors)) {
    ReloadKeyEngine();
    LogLine(LogLevel::kInfo, "reloaded %sthe key map",
            sound ? "the key sound and " : "");
    return;
  }
  for (const std::string& error : errors) {
    LogLine(LogLevel::kWarning, "%s", error.c_str());
  }
  LogLine(LogLevel::kWarning,
          "%sthe key map in use stays (the new one is wrong)",
          sound ? "reloaded the key sound; " : "");
}

// --- The control channel
// -----------------------------------------------------------

std::string layers_told;

void TellLayers() {
  std::string line = "layers";
  if (const KeyEngine* engine = CurrentKeyEngine()) {
    for (int layer : engine->ActiveLayers()) {
      line += " " + std::to_string(layer);
    }
  }
  if (line != layers_told) TellWatchers(line);
  layers_told = line;
}

// What a user asks of the service on the control channel.
std::string Answer(const std::string& request) {
  if (request.rfind("layer ", 0) == 0) {
    const std::string name = request.substr(6);
    if (!SelectKeyLayer(name)) {
      return "no layer '" + name + "' in the service's key map";
    }
    LogLine(LogLevel::kInfo, "layer %s chosen from outside", name.c_str());
    TellLayers();
    return "ok";
  }
  return "the service does not know '" + request + "'";
}

// Requests waiting, and a new watcher told the state.
void ServeControl() {
  AnswerControlRequests(Answer);
  if (!TakeNewWatcher()) return;
  layers_told.clear();
  TellLayers();
  if (const KeyEngine* engine = CurrentKeyEngine()) {
    for (int position = 1; position <= kKeyPositions; ++position) {
      if (engine->SwitchClosed(position)) {
        TellWatchers("switch " + std::to_string(position) + " 1");
      }
    }
  }
}

// --- Battery
// -------------------------------------------------------------------

// What the session knows of the remote's status reports.
struct StatusWatch {
  uint32_t reports_seen = 0;
  Clock::time_point asked_at;
  bool warned_low = false;
};
StatusWatch status;

void AskForStatus() {
  RequestStatus();
  status.asked_at = Clock::now();
}

// A status report that came in (asked for, or sent by the remote when an
// extension is plugged in or out) is logged, and the report mode set again:
// after one the remote sends no button reports until it is.
void TakeNewStatus() {
  const uint32_t reports = remote_status.reports.load();
  if (reports != status.reports_seen) {
    status.reports_seen = reports;
    const int percent = BatteryPercent(remote_status.battery_level.load());
    LogLine(LogLevel::kInfo, "battery %d %%", percent);
    if (percent < kLowBatteryPercent && !status.warned_low) {
      LogLine(LogLevel::kWarning, "the remote's battery is low (%d %%)",
              percent);
      status.warned_low = true;
    }
    SetReportModeButtons();
  }
  if (Clock::now() - status.asked_at >= kBatteryPeriod) AskForStatus();
}

// --- Waiting
// ---------------------------------------------------------------------

// The one place the service waits: until `ms` have passed (none: until a
// remote may have come) or a stop, doing a reload asked for on the way.
// Connected, it reads what the remote sends (a read that fails says it is
// gone, which ends the wait) and takes its status. Not connected, the
// transport watches for a remote (udev on Linux, device notifications on
// Windows) and costs nothing meanwhile; where it cannot, the wait ends
// after a second, for a look.
void Wait(std::optional<int> ms, bool connected) {
  Clock::time_point end = ms ? Clock::now() + std::chrono::milliseconds(*ms)
                             : Clock::time_point::max();
  bool watching = true;
  while (!stop_requested && !(connected && remote_lost)) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now())
            .count();
    if (left <= 0) return;
    const int32_t slice =
        static_cast<int32_t>(left < kWaitSliceMs ? left : kWaitSliceMs);
    ApplyReload();
    ServeControl();
    RestKeySoundPlayer(kSoundRestMs);
    if (connected) {
      TakeNewStatus();
      PollRemote(slice);
    } else if (!watching) {
      std::this_thread::sleep_for(std::chrono::milliseconds(slice));
    } else {
      const int32_t arrived = WaitForHidDevice(kRemoteVendorId, 0, slice);
      if (arrived > 0) return;
      if (arrived < 0) {
        watching = false;
        end = std::min(end, Clock::now() + std::chrono::seconds(1));
      }
    }
  }
}

// --- One connection
// -----------------------------------------------------------------

// What the session has said once already.
struct Told {
  bool silent = false;
  bool no_keypad = false;
};
Told told;
// What the transport said of the last open, logged once per change: a
// remote that is there but cannot be opened is tried again and again, and
// must not fill the log.
std::string last_note;

void Noted(const char* note) {
  const char* text = note;
  if (std::strncmp(text, "zolmek: ", 8) == 0) text += 8;
  if (last_note != text && text[0] != '\0') {
    LogLine(LogLevel::kWarning, "%s", text);
  }
  last_note = text;
}

void Connected(uint16_t product_id) {
  told = Told();
  RestartKeyEngine();
  char path[ZOLMEK_HID_TEXT_SIZE] = "";
  GetHidDevicePath(remote_handle, path, sizeof path);
  LogLine(LogLevel::kInfo, "remote %04X:%04X connected at %s", kRemoteVendorId,
          product_id, path);
}

bool Silent() {
  if (QuitRequestedWithoutConsole()) return false;
  if (!told.silent) {
    LogLine(LogLevel::kWarning,
            "the remote does not answer; trying again every second");
    told.silent = true;
  }
  Wait(kProbeRetryMs, /*connected=*/true);
  return !QuitRequestedWithoutConsole();
}

void Lit() {
  status = StatusWatch();
  status.reports_seen = remote_status.reports.load();
  AskForStatus();
}

void Detected(bool found) {
  if (found) LogLine(LogLevel::kInfo, "keypad found");
}

bool KeypadMissing() {
  if (!told.no_keypad) {
    LogLine(LogLevel::kWarning,
            "no keypad answers behind the remote; looking again every %d s",
            kDetectRetryMs / 1000);
    told.no_keypad = true;
  }
  Wait(kDetectRetryMs, /*connected=*/true);
  return !QuitRequestedWithoutConsole();
}

void ScanBetweenPasses() {
  ApplyReload();
  ServeControl();
  TakeNewStatus();
  TickKeyEngine();
  RestKeySoundPlayer(kSoundRestMs);
}

// Typed and confirmed, never printed: a log of keys is a keylogger. A
// watcher on the private control channel (zolmek --monitor) is told.
void ConfirmKey(int) { PlayKeySound(); }

void TypeSwitches(const SwitchChange* events, size_t count) {
  FeedKeyEngine(events, count, ConfirmKey);
  if (!AnyWatchers()) return;
  for (size_t i = 0; i < count; ++i) {
    TellWatchers("switch " + std::to_string(events[i].position) +
                 (events[i].closed ? " 1" : " 0"));
  }
  TellLayers();
}

void Scan() {
  ScanKeypadPaced({.new_key = nullptr,
                   .switch_changed = nullptr,
                   .between_passes = ScanBetweenPasses,
                   .switches_changed = TypeSwitches,
                   .wake_at = KeyEngineWakeAt});
}

void Lost() {
  // Nothing stays down: the new connection's scan reports anew what is.
  RestartKeyEngine();
  LogLine(LogLevel::kWarning, "the remote is gone");
}

constexpr SessionPolicy kServicePolicy = {
    .noted = Noted,
    .connected = Connected,
    .silent = Silent,
    .restore_mode_after_silence = true,
    .keypad_phase = nullptr,
    .lit = Lit,
    .show_dots = false,
    .detected = Detected,
    .keypad_missing = KeypadMissing,
    .scan = Scan,
    .lost = Lost,
};

}  // namespace

int RunService(const ServiceFiles& service_files) {
  files = &service_files;
  InstallServiceQuitPolicy();
  const bool sound = LoadChosenKeySound(/*service=*/true);
  if (const char* problem = OpenKeystrokeDevice()) {
    LogLine(LogLevel::kError, "%s", problem);
  }
  StartKeyEngine(/*hold=*/true, /*typing=*/true);
  std::string no_channel;
  if (!OpenControlChannel(no_channel)) {
    LogLine(LogLevel::kWarning,
            "no control channel (zolmek --layer and --monitor cannot reach "
            "the service): %s",
            no_channel.c_str());
  }
  NotifyServiceReady();
  LogLine(LogLevel::kInfo, "started; key sound: %s; key map: %s",
          sound ? files->sound_description.c_str() : "none",
          files->keymap_description.c_str());
  bool told_waiting = false;
  last_note.clear();
  while (!stop_requested) {
    ApplyReload();
    if (RunRemoteSession(kServicePolicy) != SessionEnd::kNoRemote) {
      told_waiting = false;
      continue;
    }
    if (!told_waiting) LogLine(LogLevel::kInfo, "waiting for a remote");
    told_waiting = true;
    // A remote that is there but was refused is looked at again.
    Wait(last_note.empty() ? std::nullopt : std::optional(kRefusedRetryMs),
         /*connected=*/false);
  }
  ReleaseKeyEngine();
  CloseControlChannel();
  LogLine(LogLevel::kInfo, "stopping");
  NotifyServiceStopping();
  CloseKeystrokeDevice();
  CloseKeySoundPlayer();
  return 0;
}
