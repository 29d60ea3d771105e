// One remote session, the same for every mode that drives the remote (the
// console program, the monitor, the service): open it (a Wii Remote, else
// a Wii Remote Plus), probe it, the keypad phase (buttons-only reports,
// every player LED lit, the keypad looked for, the scan), the quiet ending
// (LED 1 alone, the expander's pins released, buttons only) and the close.
// A mode gives only its policy: what it says and where, whether it tries
// again after a silent remote or a missing keypad, which scan.
#pragma once

#include <cstdint>

struct SessionPolicy {
  // What the transport had to say of the open: of the remote opened (a
  // kernel driver in the way), or when none opened, why the first one that
  // is there could not be (no permission, another zolmek driving it).
  // Called once a session, "" when nothing.
  void (*noted)(const char* note);
  // The remote is open; may be null.
  void (*connected)(uint16_t product_id);
  // The probe heard nothing. True: probe again (the policy has waited),
  // false: the session ends without another report to the remote.
  bool (*silent)();
  // A silent remote given up on while a stop was asked for is told the
  // buttons-only mode again (the probe set the accelerometer's).
  bool restore_mode_after_silence;
  // The keypad phase begins (the banner); may be null.
  void (*keypad_phase)();
  // The remote reports buttons only and its LEDs are lit; may be null.
  void (*lit)();
  // Each failed detection attempt prints a dot.
  bool show_dots;
  // After detection, found or not; may be null.
  void (*detected)(bool found);
  // No keypad answered and no quit was asked for. True: look again (the
  // policy has waited), false: the session goes on to its quiet ending.
  bool (*keypad_missing)();
  void (*scan)();
  // The remote went away during the keypad phase: it is not quieted.
  void (*lost)();
};

enum class SessionEnd {
  kNoRemote,  // none could be opened
  kSilent,    // the probe gave up
  kLost,      // the remote went away
  kDone,      // stopped, quit or no keypad: the remote quieted and closed
};

SessionEnd RunRemoteSession(const SessionPolicy& policy);
