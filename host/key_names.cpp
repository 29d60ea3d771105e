/*
 * Builds a chord's key events and its map text, both walking kModifierNames in its order, and
 * finds the US-layout key and Shift state that type a printable ASCII character.
 */
#include "host/key_names.h"

int ChordSteps(const KeyChord& chord, KeyStep steps[kMaxChordSteps]) {
  int count = 0;
  for (const ModifierName& modifier : kModifierNames) {
    if (chord.modifiers & modifier.bit) steps[count++] = {&modifier.key, true};
  }
  // held marks where the modifiers end so the release loop can walk them back: ctrl+shift+z gives
  // ctrl, shift, z down, z up, shift, ctrl up.
  const int held = count;
  steps[count++] = {chord.key, true};
  steps[count++] = {chord.key, false};
  for (int i = held - 1; i >= 0; --i) steps[count++] = {steps[i].key, false};
  return count;
}

std::string KeyChordText(const KeyChord& chord) {
  std::string text;
  for (const ModifierName& modifier : kModifierNames) {
    if (chord.modifiers & modifier.bit)
      text += std::string(modifier.name) + "+";
  }
  return text + chord.key->name;
}

LayoutKey UsLayoutKey(char32_t character) {
  // The punctuation's keys, unshifted and shifted.
  static constexpr struct {
    char plain, shifted;
    const KeyName& key;
  } kPunctuation[] = {
      {'-', '_', KeyNamed("minus")},     {'=', '+', KeyNamed("equal")},
      {'[', '{', KeyNamed("leftbrace")}, {']', '}', KeyNamed("rightbrace")},
      {';', ':', KeyNamed("semicolon")}, {'\'', '"', KeyNamed("apostrophe")},
      {'`', '~', KeyNamed("grave")},     {'\\', '|', KeyNamed("backslash")},
      {',', '<', KeyNamed("comma")},     {'.', '>', KeyNamed("dot")},
      {'/', '?', KeyNamed("slash")},
  };
  // The digit keys, and what they give with Shift.
  static constexpr std::string_view kDigits = "1234567890";
  static constexpr std::string_view kShiftedDigits = "!@#$%^&*()";
  // Anything past '~' has no key here, and this also keeps the cast to char below from cutting a
  // wider character.
  if (character > 0x7E) return {nullptr, false};
  const char c = static_cast<char>(character);
  if (c == ' ') return {&KeyNamed("space"), false};
  if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
    return {FindKeyName(std::string_view(&c, 1)), false};
  }
  if (c >= 'A' && c <= 'Z') {
    // A capital letter types its lower-case key with Shift: 'Q' looks up "q".
    const char lower = static_cast<char>(c - 'A' + 'a');
    return {FindKeyName(std::string_view(&lower, 1)), true};
  }
  // A shifted digit symbol sits at its digit's index: '@' is at 1, so it types "2" with Shift.
  if (const size_t digit = kShiftedDigits.find(c);
      digit != std::string_view::npos) {
    return {FindKeyName(kDigits.substr(digit, 1)), true};
  }
  // Each punctuation key gives two characters; shift is set only when the shifted one matched.
  for (const auto& entry : kPunctuation) {
    if (c == entry.plain || c == entry.shifted) {
      return {&entry.key, c == entry.shifted};
    }
  }
  return {nullptr, false};
}
