// Key maps: what each keypad position types, read from a small text file.
//
//   # comments start with #
//   [options]
//   keys = hold         # each key down while pressed (tap: typed at once)
//   tap_hold_ms = 200   # how long overload() waits before it is a layer
//   [keys]
//   r0c0 = backspace    # a position by row and column
//   .    = dot          # or by its legend in the built-in table
//   N    = ctrl+z
//   r3c5 = none         # types nothing
//   r3c0 = layer(nav)   # [nav] while held; toggle(nav) switches it on/off
//   E    = overload(nav, enter)  # tapped: enter; held: [nav]
//   0    = macro(ctrl+c 50ms ctrl+v)
//   1    = text(Hello, world)
//   [nav]
//   8    = up           # a layer names some positions; the others fall
//                       # through to the layers below it, then [keys]
//
// A position no active layer and not [keys] names types what the built-in
// table gives its legend (host/builtin_keys.h), exactly as without a map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/key_names.h"

// The keypad as a map sees it, handed in by the keypad's layer: the size of
// the matrix and the built-in table's legend at each position,
// legends[row * columns + column + 1] (legends[0] is not used).
struct KeypadLayout {
  int rows;
  int columns;
  const char* legends;
};

// What one position does.
struct KeyBinding {
  enum Kind : uint8_t {
    kBuiltIn,   // not named: the layers below, or the built-in table
    kNone,      // types nothing
    kChord,     // a key, with modifiers
    kLayer,     // `layer` is active while the key is held
    kToggle,    // switches `layer` on and off
    kOverload,  // tapped: `chord`; held, or with another key: `layer`
    kMacro,     // the keys and pauses of sequences[sequence]
    kText,      // the characters of sequences[sequence]
  };
  Kind kind = kBuiltIn;
  KeyChord chord = {};  // kChord, kOverload
  int layer = 0;        // kLayer, kToggle, kOverload: index in Keymap::layers
  int sequence = 0;     // kMacro, kText: index in Keymap::sequences
};

// One step of a macro or a text.
struct SequenceStep {
  enum Kind : uint8_t { kChord, kPause, kCharacter };
  Kind kind;
  KeyChord chord;  // kChord
  uint32_t value;  // kPause: milliseconds; kCharacter: the code point
};

struct KeySequence {
  std::string written;  // text(): as the map writes it, escapes and all
  std::vector<SequenceStep> steps;
};

// A section of the map: [keys], or a layer.
struct KeymapLayer {
  std::string name;
  std::vector<KeyBinding> keys;  // by position; past the end: kBuiltIn
};

// Whether a key goes down when its switch closes and up when it opens
// (hold), or is typed, down and up at once, when it closes (tap). kUnset:
// the map does not say, and the mode decides.
enum class KeyMode : uint8_t { kUnset, kTap, kHold };

// A map. layers[0] is [keys]; no layers at all is the built-in table.
struct Keymap {
  std::vector<KeymapLayer> layers;
  std::vector<KeySequence> sequences;
  KeyMode mode = KeyMode::kUnset;
  int tap_hold_ms = 200;
};

// Limits of one line's macro and text.
constexpr size_t kMacroStepLimit = 64;
constexpr size_t kTextLimit = 256;
constexpr int kPauseLimitMs = 10000;
constexpr int kTapHoldLimitMs = 5000;

// The largest map file that is read.
constexpr size_t kKeymapFileLimit = 64 * 1024;

// --- Reading a map ----------------------------------------------------------

// Reads "[modifier+]...key" ("ctrl+z", "shift + f1"). Returns "" with
// `chord` set, or what is wrong ("unknown key 'foo'").
std::string ParseKeyChord(std::string_view text, KeyChord& chord);

// Parses a map file's text (`file` names it in messages). Every fault goes
// to `errors` as "FILE:LINE: what is wrong", all of a file's faults, not
// only the first, in line order; `map` takes what the good lines say.
// Returns true when there was no fault. Besides each line's own faults: a
// layer no section has, a section no key names (an unknown section, as
// before layers), a layer no key reaches from [keys], and layer() keys
// that go round in a circle.

bool ParseKeymap(std::string_view text, const std::string& file,
                 const KeypadLayout& layout, Keymap& map,
                 std::vector<std::string>& errors);

// A map as read from its file.
struct KeymapLoad {
  Keymap map;                       // the built-in table when not good
  std::string file;                 // where it came from; "" for no file
  std::vector<std::string> errors;  // empty when the map is good
};

// Platform: why `character` cannot be typed by text(), "" when it can.
// Linux types through the US layout's key codes (see UsLayoutKey), so only
// the characters those keys give; Windows types any character.
std::string UntypableCharacter(char32_t character);

// Reads an environment variable; nullptr when it is unset.
using EnvironmentLookup = std::function<const char*(const char*)>;
// The process's own environment (getenv).
const char* ProcessEnvironment(const char* name);

// Platform: where a map is looked for when none is named, in order. Linux:
// $XDG_CONFIG_HOME/zolmek/keymap.conf ($HOME/.config/... when that is
// unset), then /etc/zolmek/keymap.conf. Windows: %APPDATA%\zolmek\keymap.conf.
std::vector<std::string> DefaultKeymapPaths(const EnvironmentLookup& env);

// The map to run with: `file` when one is named, else the first file of
// `search` that exists; when none exists, the built-in table and no fault.
// A file that is there but cannot be read is a fault, with the reason
// ("FILE: Permission denied"); it is read as base/regular_file.h says.
KeymapLoad LoadKeymap(const char* file, const KeypadLayout& layout,
                      const std::vector<std::string>& search =
                          DefaultKeymapPaths(ProcessEnvironment));

// --- Showing a map ----------------------------------------------------------

// "r2c3": row 2, column 3.
std::string PositionName(int position, int columns);
// What [keys] gives a position (kBuiltIn where it names none), and what a
// layer's own line gives it.
const KeyBinding& BindingAt(const Keymap& map, int position);
const KeyBinding& BindingIn(const Keymap& map, int layer, int position);
// What a position gives with the `active` layers on (the earliest first):
// the latest one's line for it, falling through to [keys].
const KeyBinding& BindingThrough(const Keymap& map,
                                 const std::vector<int>& active, int position);
// A binding as the map writes it, from the built-in table where it is
// built in (`legend` is its character there): "5", "ctrl+z", "none",
// "layer(nav)", "overload(nav, enter)", "macro(ctrl+c 50ms ctrl+v)".
std::string ActionText(const Keymap& map, const KeyBinding& binding,
                       char legend);
// ActionText of what [keys] gives the position.
std::string KeyNameAt(const Keymap& map, int position, char legend);
// One line per position, a blank line between rows, in 80 columns:
//   r2c3 (5)  5
//   r3c1 (N)  ctrl+z
// then, for a map that has them, its options and each layer with the
// positions it names.
std::string RenderKeymap(const Keymap& map, const KeypadLayout& layout);

// --- The map in use ---------------------------------------------------------
// The main thread's alone: the scan reads it, and a reload asked for from
// elsewhere is applied by the main thread between passes. No lock.

const Keymap& ActiveKeymap();
void UseKeymap(Keymap map);
// Reads the map again as LoadKeymap does. A good map replaces the one in
// use; a bad one leaves it and its faults are in `errors`.
bool ReloadKeymap(const char* file, const KeypadLayout& layout,
                  std::vector<std::string>& errors);
// Whether the map in use has two positions type alike in [keys] (both
// built in, both none, or the same action); what the built-in table gives
// them is their legends' business.
bool SameKeyAt(int position, int other_position);
// Types what the map in use's [keys] gives the position, as a tap. Built
// in: SendKeyForChar with `legend`, the built-in table's character there.
// Only keys and chords: layers, macros and text need the key engine
// (host/key_engine.h).
void TypeKeyAt(int position, char legend);
