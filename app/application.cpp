// zolmek's main flow: key sound, remote, probe, banner, keypad, scan, and a
// quiet remote and expander at the end.
#include "app/application.h"

#include <cstdio>
#include <string>

#include "app/key_typing.h"
#include "app/keymap_choice.h"
#include "app/message_box.h"
#include "app/quit_policy.h"
#include "app/remote_session.h"
#include "app/sound_choice.h"
#include "base/quit.h"
#include "base/stop.h"
#include "host/host_output.h"
#include "host/keymap.h"
#include "keypad/keypad.h"
#include "remote/remote_link.h"

static const char* const kBanner[] = {
    "###########################################\n",
    "#                                         #\n",
    "#   Wii-Zolmek Test version 0.1           #\n",
    "#                  build 2007.2.11        #\n",
    "#                                         #\n",
    "###########################################\n",
    "\n",
    "Usage:\n",
    "   Home button  ... Quit\n",
    "\n",
};

static void PrintBanner() {
  for (const char* line : kBanner) std::printf("%s", line);
  std::fflush(stdout);
}

static void SayNote(const char* note) {
  if (note[0] != '\0') std::fprintf(stderr, "%s\n", note);
}

static bool GiveUpOnSilence() {
  ShowMessageBox("Wii-Remote cannot open.");
  return false;
}

static void EndDetectionLine(bool) {
  std::printf("\n");
  std::fflush(stdout);
}

static bool SayNoKeypad() {
  ShowMessageBox("Zolmek is not found.");
  return false;
}

static void SayLost() { std::fprintf(stderr, "Wii-Remote connection lost.\n"); }

// The console program and the monitor: one try at each step, each failure
// said in its message box. They differ in what they print first and in what
// the scan does with the keys.
int RunConsoleSession(void (*print_start)(), void (*scan)()) {
  const SessionPolicy policy = {
      .noted = SayNote,
      .connected = nullptr,
      .silent = GiveUpOnSilence,
      .restore_mode_after_silence = false,
      .keypad_phase = print_start,
      .lit = nullptr,
      .show_dots = true,
      .detected = EndDetectionLine,
      .keypad_missing = SayNoKeypad,
      .scan = scan,
      .lost = SayLost,
  };
  if (RunRemoteSession(policy) == SessionEnd::kNoRemote) {
    ShowMessageBox("Wii-Remote not found.");
    return 1;
  }
  return 0;
}

static void AnnounceKey(int position) {
  std::printf("press (%c)\n", KeyTable[position]);
  std::fflush(stdout);
  TypeKeyAt(position, KeyTable[position]);
  PlayKeySound();
}

void ScanKeypad() {
  ScanKeypadWith({.new_key = AnnounceKey,
                  .switch_changed = nullptr,
                  .between_passes = nullptr,
                  .same_key = SameKeyAt});
}

static bool paced_scan = false;

void UsePacedScan(bool paced) { paced_scan = paced; }

void ScanAtChosenPace(const ScanActions& actions) {
  if (paced_scan) {
    ScanKeypadPaced(actions);
  } else {
    ScanKeypadWith(actions);
  }
}

static void ScanPacedAndAnnounce() {
  ScanKeypadPaced({AnnounceKey, nullptr, nullptr});
}

// A key map that asks for more than a key a position (held keys, layers,
// macros, text): its engine types, and each press is echoed and sounded.
static void EchoPress(int position) {
  std::printf("press (%c)\n", KeyTable[position]);
  std::fflush(stdout);
  PlayKeySound();
}

static void TypeThroughEngine(const SwitchChange* events, size_t count) {
  FeedKeyEngine(events, count, EchoPress);
}

static void ScanThroughEngine() {
  const ScanActions actions = {.new_key = nullptr,
                               .switch_changed = nullptr,
                               .between_passes = TickKeyEngine,
                               .switches_changed = TypeThroughEngine,
                               .wake_at = KeyEngineWakeAt};
  ScanAtChosenPace(actions);
  ReleaseKeyEngine();
}

int RunApplication(int, char**, char**) {
  InstallQuitPolicy();
  LoadChosenKeySound(/*service=*/false);
  if (const char* problem = OpenKeystrokeDevice()) {
    std::fprintf(stderr, "%s\n", problem);
  }
  const bool engine = NeedsKeyEngine(ActiveKeymap());
  if (engine) StartKeyEngine(/*hold=*/false, /*typing=*/true);
  const int status =
      RunConsoleSession(PrintBanner, engine       ? ScanThroughEngine
                                     : paced_scan ? ScanPacedAndAnnounce
                                                  : ScanKeypad);
  CloseKeystrokeDevice();
  CloseKeySoundPlayer();
  return status;
}
