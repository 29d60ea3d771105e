#include "app/remote_session.h"

#include <cstdio>

#include "base/quit.h"
#include "base/stop.h"
#include "keypad/keypad.h"
#include "remote/remote_link.h"

namespace {

// Opens the remote, a Wii Remote Plus when there is no Wii Remote, and
// hands the policy what the transport said: of the remote opened, or when
// none opened, the first reason.
HidHandle OpenRemote(const SessionPolicy& policy, uint16_t& product_id) {
  char said[ZOLMEK_HID_TEXT_SIZE] = "";
  HidHandle handle = -1;
  for (uint16_t id : {kRemoteProductId, kRemotePlusProductId}) {
    handle = OpenHidHandle(kRemoteVendorId, id);
    char note[ZOLMEK_HID_TEXT_SIZE] = "";
    GetHidNote(note, sizeof note);
    if (handle != -1 || said[0] == '\0') {
      std::snprintf(said, sizeof said, "%s", note);
    }
    if (handle != -1) {
      product_id = id;
      break;
    }
  }
  policy.noted(said);
  return handle;
}

// True once the remote answered; false when the policy gave up on it.
bool ProbeUntilAlive(const SessionPolicy& policy) {
  for (;;) {
    StartProbeReader();
    SetReportModeAccel();
    const bool alive = ProbeRemote();
    // The reader is gone before anything more goes to the remote: it must
    // not take the answer to the first register read.
    StopProbeReader();
    if (alive) return true;
    if (!policy.silent()) return false;
  }
}

// From the probe's answer to the quiet ending.
SessionEnd RunKeypadPhase(const SessionPolicy& policy) {
  if (policy.keypad_phase != nullptr) policy.keypad_phase();
  SetReportModeButtons();
  SetLeds(kAllPlayerLeds);
  if (policy.lit != nullptr) policy.lit();
  bool found = false;
  for (;;) {
    found = DetectKeypad(policy.show_dots);
    if (policy.detected != nullptr) policy.detected(found);
    if (found || QuitRequestedWithoutConsole() || !policy.keypad_missing()) {
      break;
    }
  }
  if (found) policy.scan();
  if (remote_lost) {
    if (policy.lost != nullptr) policy.lost();
    return SessionEnd::kLost;
  }
  SetLeds(PlayerLed(1));
  ReleaseExpander();
  SetReportModeButtons();
  return SessionEnd::kDone;
}

SessionEnd RunOpenRemote(const SessionPolicy& policy) {
  if (!ProbeUntilAlive(policy)) {
    if (remote_lost) return SessionEnd::kLost;
    if (policy.restore_mode_after_silence && stop_requested) {
      SetReportModeButtons();
    }
    return SessionEnd::kSilent;
  }
  if (remote_lost) return SessionEnd::kLost;
  if (stop_requested) {
    // Stopped before the keypad phase: only the report mode was changed.
    SetReportModeButtons();
    return SessionEnd::kDone;
  }
  return RunKeypadPhase(policy);
}

}  // namespace

SessionEnd RunRemoteSession(const SessionPolicy& policy) {
  remote_lost = false;
  uint16_t product_id = kRemoteProductId;
  remote_handle = OpenRemote(policy, product_id);
  if (remote_handle == -1) return SessionEnd::kNoRemote;
  if (policy.connected != nullptr) policy.connected(product_id);
  const SessionEnd end = RunOpenRemote(policy);
  CloseHidHandle(remote_handle);
  remote_handle = -1;
  return end;
}
