/*
 * Turns key records and characters into SendInput INPUT records: a key's record names its
 * virtual-key code and scan code, a chord's follow ChordKeyRecords in order, and a character goes
 * out as KEYEVENTF_UNICODE records that name no key.
 */
#include "host/key_input_win32.h"

DWORD KeyFlags(bool down, bool extended) {
  return (extended ? KEYEVENTF_EXTENDEDKEY : 0) | (down ? 0 : KEYEVENTF_KEYUP);
}

INPUT KeyInput(const KeyName& key, bool down, bool extended) {
  INPUT record = {};
  record.type = INPUT_KEYBOARD;
  record.ki.wVk = key.virtual_key;
  // Without the E0 prefix: the extended flag stands for it.
  record.ki.wScan =
      static_cast<WORD>(MapVirtualKeyA(key.virtual_key, MAPVK_VK_TO_VSC));
  record.ki.dwFlags = KeyFlags(down, extended);
  return record;
}

INPUT KeyInput(const KeyRecord& record) {
  return KeyInput(*record.key, !record.up, record.extended);
}

UINT FillChordInputs(const KeyChord& chord, INPUT records[kMaxChordSteps]) {
  KeyRecord keys[kMaxChordSteps];
  const int count = ChordKeyRecords(chord, keys);
  for (int i = 0; i < count; ++i) records[i] = KeyInput(keys[i]);
  return static_cast<UINT>(count);
}

UINT FillCharacterInputs(char32_t character, INPUT records[4]) {
  WORD units[2];
  UINT count = 1;
  // A character past U+FFFF is split into a surrogate pair: U+1F600 leaves 0xF600, which gives
  // 0xD83D, then 0xDE00.
  if (character >= 0x10000) {
    character -= 0x10000;
    units[0] = static_cast<WORD>(0xD800 + (character >> 10));
    units[1] = static_cast<WORD>(0xDC00 + (character & 0x3FF));
    count = 2;
  } else {
    units[0] = static_cast<WORD>(character);
  }
  // Each code unit gets a down record at even i and an up at odd i, so a pair goes down, up, down,
  // up.
  for (UINT i = 0; i < 2 * count; ++i) {
    records[i] = {};
    records[i].type = INPUT_KEYBOARD;
    records[i].ki.wScan = units[i / 2];
    records[i].ki.dwFlags = KEYEVENTF_UNICODE | (i % 2 ? KEYEVENTF_KEYUP : 0);
  }
  return 2 * count;
}
