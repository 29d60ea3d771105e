// The SendInput records for a key (host/key_records.h) and a character:
// Windows only, kept apart from the SendInput call so tests can read them.
#pragma once

#include <windows.h>

#include "host/key_records.h"

// KEYEVENTF_EXTENDEDKEY when `extended` and KEYEVENTF_KEYUP on the way up.
DWORD KeyFlags(bool down, bool extended);

// One key's record: its virtual-key code, the scan code MapVirtualKeyA
// gives for it, and its flags.
INPUT KeyInput(const KeyName& key, bool down, bool extended);
// The same for a record of host/key_records.h.
INPUT KeyInput(const KeyRecord& record);

// Fills `records` with the chord's events (ChordKeyRecords). Returns how
// many it filled.
UINT FillChordInputs(const KeyChord& chord, INPUT records[kMaxChordSteps]);

// Fills `records` with one character typed: a KEYEVENTF_UNICODE record down
// and one up for each of its UTF-16 code units (two for a character past
// U+FFFF, the high surrogate first). Returns how many it filled.
UINT FillCharacterInputs(char32_t character, INPUT records[4]);
