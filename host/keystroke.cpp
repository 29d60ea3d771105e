/*
 * Looks up a character's key in the built-in table and sends it, and hands each kind of key output
 * to the platform's matching sender.
 */
#include "host/builtin_keys.h"
#include "host/host_output.h"

const KeyName* KeyForChar(char character) {
  for (const BuiltInKey& mapping : kBuiltInKeys) {
    // The first entry with that character wins; a character with no entry gives nullptr, and
    // SendKeyForChar then types nothing.
    if (mapping.character == character) return &mapping.key;
  }
  return nullptr;
}

void SendKeyForChar(char character) {
  if (const KeyName* key = KeyForChar(character)) SendBuiltInKey(*key);
}

void SendKeyOutput(const KeyOutput& output) {
  switch (output.kind) {
    case KeyOutput::kDown:
    case KeyOutput::kUp:
      // kDown and kUp share one call, told apart by the kind.
      SendKeyEvent(*output.key, output.kind == KeyOutput::kDown,
                   output.built_in);
      break;
    case KeyOutput::kTap:
      SendBuiltInKey(*output.key);
      break;
    case KeyOutput::kChord:
      SendKeyChord(output.chord);
      break;
    case KeyOutput::kCharacter:
      SendCharacter(output.character);
      break;
  }
}
