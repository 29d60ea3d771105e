#include "host/key_input_win32.h"

INPUT KeyInput(const KeyName& key, bool down, bool extended) {
  INPUT record = {};
  record.type = INPUT_KEYBOARD;
  record.ki.wVk = key.virtual_key;
  // Without the E0 prefix: the extended flag stands for it.
  record.ki.wScan =
      static_cast<WORD>(MapVirtualKeyA(key.virtual_key, MAPVK_VK_TO_VSC));
  record.ki.dwFlags =
      (extended ? KEYEVENTF_EXTENDEDKEY : 0) | (down ? 0 : KEYEVENTF_KEYUP);
  return record;
}

UINT FillChordInputs(const KeyChord& chord, INPUT records[kMaxChordSteps]) {
  KeyStep steps[kMaxChordSteps];
  const int count = ChordSteps(chord, steps);
  for (int i = 0; i < count; ++i) {
    records[i] = KeyInput(*steps[i].key, steps[i].down, steps[i].key->extended);
  }
  return static_cast<UINT>(count);
}

UINT FillCharacterInputs(char32_t character, INPUT records[4]) {
  WORD units[2];
  UINT count = 1;
  if (character >= 0x10000) {
    character -= 0x10000;
    units[0] = static_cast<WORD>(0xD800 + (character >> 10));
    units[1] = static_cast<WORD>(0xDC00 + (character & 0x3FF));
    count = 2;
  } else {
    units[0] = static_cast<WORD>(character);
  }
  for (UINT i = 0; i < 2 * count; ++i) {
    records[i] = {};
    records[i].type = INPUT_KEYBOARD;
    records[i].ki.wScan = units[i / 2];
    records[i].ki.dwFlags = KEYEVENTF_UNICODE | (i % 2 ? KEYEVENTF_KEYUP : 0);
  }
  return 2 * count;
}
