/*
 * Builds KeyRecords for chords and for held or built-in keys; every record goes through
 * HeldKeyRecord, which sets the extended flag only for a map's key the name table marks.
 */
#include "host/key_records.h"

int ChordKeyRecords(const KeyChord& chord, KeyRecord records[kMaxChordSteps]) {
  KeyStep steps[kMaxChordSteps];
  const int count = ChordSteps(chord, steps);
  for (int i = 0; i < count; ++i) {
    records[i] = HeldKeyRecord(*steps[i].key, steps[i].down, false);
  }
  return count;
}

void BuiltInKeyRecords(const KeyName& key, KeyRecord records[2]) {
  records[0] = HeldKeyRecord(key, true, true);
  records[1] = HeldKeyRecord(key, false, true);
}

KeyRecord HeldKeyRecord(const KeyName& key, bool down, bool built_in) {
  return {&key, !built_in && key.extended, !down};
}
