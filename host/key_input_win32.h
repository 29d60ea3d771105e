// The SendInput records for a key with modifiers: Windows only, kept apart
// from the SendInput call so tests can read them.
#pragma once

#include <windows.h>

#include "host/key_names.h"

// One key's record: its virtual-key code, the scan code MapVirtualKeyA
// gives for it, KEYEVENTF_EXTENDEDKEY when `extended` and KEYEVENTF_KEYUP
// on the way up.
INPUT KeyInput(const KeyName& key, bool down, bool extended);

// Fills `records` with the chord's events (ChordSteps), each with its
// virtual-key code, the scan code MapVirtualKeyA gives for it,
// KEYEVENTF_EXTENDEDKEY where the name table asks for it and KEYEVENTF_KEYUP
// on the way up. Returns how many it filled.
UINT FillChordInputs(const KeyChord& chord, INPUT records[kMaxChordSteps]);

// Fills `records` with one character typed: a KEYEVENTF_UNICODE record down
// and one up for each of its UTF-16 code units (two for a character past
// U+FFFF, the high surrogate first). Returns how many it filled.
UINT FillCharacterInputs(char32_t character, INPUT records[4]);
