#include "app/quit_policy.h"

#include "base/console.h"
#include "base/quit.h"
#include "base/stop.h"
#include "keypad/keypad.h"
#include "remote/remote_link.h"

// The button bytes are the main thread's once the probe's reader has ended;
// nothing asks before then.
static bool QuitPolicy(bool look_at_console) {
  if (look_at_console && PollConsoleKey() == kEscapeKey) stop_requested = true;
  return stop_requested.load() || remote_lost.load() ||
         (remote_state.button_byte_2 & kHomeButtonBit) != 0;
}

// The quiet ending of a run ended at once (base/stop.h) on whatever remote
// is open: LED 1 alone, the expander's pins released, buttons-only
// reporting. Each report is built in a buffer of its own, as the stuck main
// thread may be in the middle of a write from OutputReportBuffer.
static void QuietTheRemoteAtOnce() {
  const HidHandle handle = remote_handle;
  if (handle == -1) return;
  uint8_t reports[3][ZOLMEK_HID_BUFFER_SIZE] = {};
  BuildLedReport(reports[0], PlayerLed(1));
  BuildExpanderRelease(reports[1]);
  BuildReportMode(reports[2], kReportOnChange, kButtonsReport);
  uint32_t written = 0;
  for (const uint8_t* report : reports) WriteReport(handle, report, &written);
}

void InstallQuitPolicy() {
  SetQuitRule(QuitPolicy);
  quiet_ending_at_once = QuietTheRemoteAtOnce;
}

static bool ServiceQuitPolicy(bool) {
  return stop_requested.load() || remote_lost.load();
}

void InstallServiceQuitPolicy() {
  SetQuitRule(ServiceQuitPolicy);
  quiet_ending_at_once = QuietTheRemoteAtOnce;
}
