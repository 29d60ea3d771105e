// Keystrokes through SendInput.
#include <windows.h>

#include "host/host_output.h"
#include "host/key_input_win32.h"

// SendInput needs no device of its own.
const char* OpenKeystrokeDevice() { return nullptr; }
void CloseKeystrokeDevice() {}

// A character's key: one key-down record, then the same record with
// KEYEVENTF_KEYUP, in two calls with no delay between them. The scan code is
// looked up once, before the key-down, and used for both. No extended-key
// flag, not even for the numeric keypad's divide or Delete
// (BuiltInKeyRecords).
void SendBuiltInKey(const KeyName& key) {
  KeyRecord records[2];
  BuiltInKeyRecords(key, records);
  INPUT input = KeyInput(records[0]);
  SendInput(1, &input, sizeof input);
  input.ki.dwFlags = KeyFlags(!records[1].up, records[1].extended);
  SendInput(1, &input, sizeof input);
}

// A map's key: all records in one SendInput call, which Windows inserts into
// the input stream as one run, with no other keyboard or mouse input between.
void SendKeyChord(const KeyChord& chord) {
  INPUT records[kMaxChordSteps];
  const UINT count = FillChordInputs(chord, records);
  SendInput(count, records, sizeof records[0]);
}

// A held key: one record, a call of its own.
void SendKeyEvent(const KeyName& key, bool down, bool built_in) {
  INPUT record = KeyInput(HeldKeyRecord(key, down, built_in));
  SendInput(1, &record, sizeof record);
}

void SendCharacter(char32_t character) {
  INPUT records[4];
  const UINT count = FillCharacterInputs(character, records);
  SendInput(count, records, sizeof records[0]);
}

// Windows does not repeat injected keys. The user's keyboard settings: a
// delay of 0-3 (250 ms to 1 s) and a speed of 0-31 (about 2.5 to 30
// repeats a second).
KeyRepeat PlatformKeyRepeat() {
  int delay = 1;
  DWORD speed = 31;
  SystemParametersInfoW(SPI_GETKEYBOARDDELAY, 0, &delay, 0);
  SystemParametersInfoW(SPI_GETKEYBOARDSPEED, 0, &speed, 0);
  delay = delay < 0 ? 0 : delay > 3 ? 3 : delay;
  speed = speed > 31 ? 31 : speed;
  const double per_second = 2.5 + 27.5 * static_cast<double>(speed) / 31.0;
  return {std::chrono::milliseconds(250 * (delay + 1)),
          std::chrono::milliseconds(static_cast<int>(1000.0 / per_second))};
}
