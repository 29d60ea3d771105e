// What SendInput is given for a key, as plain records that every
// platform's build makes and tests; host/key_input_win32.cpp turns each
// into an INPUT. A map's key carries KEYEVENTF_EXTENDEDKEY where the name
// table marks it (without it Windows takes an arrow for the numeric pad's
// key); a built-in table key never does, as the program has always sent
// them.
#pragma once

#include "host/key_names.h"

struct KeyRecord {
  const KeyName* key;
  bool extended;  // KEYEVENTF_EXTENDEDKEY
  bool up;        // KEYEVENTF_KEYUP
};

// The chord's events (ChordSteps), in order. Returns how many it wrote.
int ChordKeyRecords(const KeyChord& chord, KeyRecord records[kMaxChordSteps]);

// A built-in table key: down, then up, never extended.
void BuiltInKeyRecords(const KeyName& key, KeyRecord records[2]);

// A key held while its switch is, going down or up on its own: a map's
// key (`built_in` false) or a built-in table's.
KeyRecord HeldKeyRecord(const KeyName& key, bool down, bool built_in);
