// zolmek's main flow: key sound, remote, probe, banner, keypad, scan, and a
// quiet remote and expander at the end.
#include "app/application.h"

#include <cstdio>
#include <string>

#include "app/message_box.h"
#include "app/quit_policy.h"
#include "app/remote_session.h"
#include "app/run_setup.h"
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
static int RunConsoleSession(void (*print_start)(), void (*scan)()) {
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

static bool paced_scan = false;

void UsePacedScan(bool paced) { paced_scan = paced; }

static void AnnounceEachKey(int position) {
  std::printf("press (%c)\n", KeyTable[position]);
  std::fflush(stdout);
  TypeKeyAt(position, KeyTable[position]);
  PlayKeySound();
}

static void ScanPacedAndAnnounce() {
  ScanKeypadPaced({AnnounceEachKey, nullptr, nullptr});
}

int RunApplication(int, char**, char**) {
  InstallQuitPolicy();
  LoadChosenKeySound(/*service=*/false);
  if (const char* problem = OpenKeystrokeDevice()) {
    std::fprintf(stderr, "%s\n", problem);
  }
  const int status = RunConsoleSession(
      PrintBanner, paced_scan ? ScanPacedAndAnnounce : ScanKeypad);
  CloseKeystrokeDevice();
  CloseKeySoundPlayer();
  return status;
}

// --- The monitor
// ----------------------------------------------------------------

static void PrintMonitorStart() {
  std::printf(
      "zolmek monitor: each switch of the keypad as it closes and opens, with "
      "its position,\nits legend and the key the key map gives it. Nothing "
      "is typed. Escape, Home or\nCtrl+C ends.\n");
  std::fflush(stdout);
}

static void ShowSwitch(int position, bool closed) {
  const char legend = KeyTable[position];
  const std::string name = PositionName(position, kKeypadColumns);
  if (closed) {
    std::printf("%s (%c) down -> %s\n", name.c_str(), legend,
                KeyNameAt(ActiveKeymap(), position, legend).c_str());
  } else {
    std::printf("%s (%c) up\n", name.c_str(), legend);
  }
  std::fflush(stdout);
}

static void ScanAndShowSwitches() {
  if (paced_scan) {
    ScanKeypadPaced({nullptr, ShowSwitch, nullptr});
  } else {
    ScanKeypadWith({nullptr, ShowSwitch, nullptr});
  }
}

int RunMonitor() {
  InstallQuitPolicy();
  return RunConsoleSession(PrintMonitorStart, ScanAndShowSwitches);
}
