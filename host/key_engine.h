// The key engine: what the keypad's switches type, as a key map says. Pure:
// switch changes and the time go in, key outputs (host/host_output.h) come
// out, and its whole state is in the object. The scan feeds it; the
// keystroke device carries out what it says (SendKeyOutput).
//
// - Tap mode: a key is typed, down and up at once, when its switch closes.
//   Hold mode: a key goes down when its switch closes and up when it opens,
//   several at once; a chord holds its modifiers as long.
// - The matrix has no diodes: when switches close a path from a row to a
//   column through other closed switches (three corners of a rectangle,
//   or a longer chain), the switch at that row and column reads closed
//   whether it is or not. A switch that reads closed on such a path is
//   held back, and typed only once no path explains it; one that could
//   still be a ghost of a switch the scan has not read yet waits
//   `ghost_settle` first. A switch held back that opens typed nothing.
// - Layers: layer() is active while its key is held, toggle() switches
//   its layer on and off, overload() is its layer when held past the
//   map's tap_hold_ms or when another key is pressed while it is down, and
//   its key when released before either. A position is looked up in the
//   active layers, the latest first, then [keys], then the built-in table.
//   A key keeps what it pressed until its switch opens, whatever the
//   layers do meanwhile.
// - Macros and text go out in order, with their pauses; keys pressed
//   meanwhile wait their turn. Tick and NextTick let the caller wait.
// - Repeat (when asked for: Windows): the key that went down last goes
//   down again after the delay and then at the interval while it is held.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/host_output.h"
#include "host/keymap.h"
#include "protocol/keypad.h"

using EngineClock = std::chrono::steady_clock;
using EngineTime = EngineClock::time_point;

class KeyEngine {
 public:
  struct Settings {
    // The mode when the map does not say (keys = in [options]).
    KeyMode mode = KeyMode::kTap;
    // The engine's own repeat of a held key; none when zero.
    KeyRepeat repeat;
    // How long a switch that may be a ghost waits: long enough for the
    // scan to read every row again and for a switch to stop bouncing.
    std::chrono::milliseconds ghost_settle{150};
  };

  KeyEngine(Keymap map, const KeypadLayout& layout, const Settings& settings);

  // Switches that changed at `now`, found together (one read of a row, or
  // one pass): they are applied at once, then acted on. Appends to `out`
  // what is due by `now`.
  void Switches(const SwitchChange* changes, size_t count, EngineTime now,
                std::vector<KeyOutput>& out);
  void Switch(int position, bool closed, EngineTime now,
              std::vector<KeyOutput>& out) {
    const SwitchChange change = {position, closed};
    Switches(&change, 1, now, out);
  }
  // What is due by `now`: a macro's next step, a tap-hold's layer, a
  // switch no longer held back, a repeat.
  void Tick(EngineTime now, std::vector<KeyOutput>& out);
  // When Tick has something to do; EngineTime::max() when nothing waits.
  EngineTime NextTick() const;

  // Every key down goes up and whatever waits is dropped: a stop, a lost
  // remote, a reload, a layer chosen from outside. Keys held by layer()
  // and overload() let go; toggled layers stay. The switches that are
  // closed type nothing more until they open and close again.
  void ReleaseAll(std::vector<KeyOutput>& out);
  // ReleaseAll, and every switch counts as open: for a new scan, which
  // reports the switches closed at its start as they close.
  void Restart(std::vector<KeyOutput>& out);
  // ReleaseAll, then `name` is the one layer on ("keys": none). False for
  // a layer the map has not, and nothing changes.
  bool SelectLayer(std::string_view name, std::vector<KeyOutput>& out);
  // ReleaseAll, then the map is `map`, no layer on.
  void UseMap(Keymap map, std::vector<KeyOutput>& out);

  // --- For a live view ------------------------------------------------------
  const Keymap& map() const { return map_; }
  bool hold() const { return hold_; }
  // The active layers (indices in map().layers), the earliest first;
  // [keys] is under all of them and not listed.
  const std::vector<int>& ActiveLayers() const { return stack_; }
  // What pressing the position now would do: kBuiltIn when the built-in
  // table decides.
  const KeyBinding& BindingNow(int position) const;
  // Whether the switch reads closed.
  bool SwitchClosed(int position) const;

 private:
  struct Position {
    enum State : uint8_t { kOpen, kHeldBack, kPressed };
    State state = kOpen;
    bool overload_is_layer = false;  // kOverload: decided for the layer
    KeyBinding binding;              // what the press did
    EngineTime since{};  // kPressed: when; kHeldBack: until when it waits
    uint32_t order = 0;  // presses in order, for overload's "another key"
  };
  struct Queued {
    EngineTime at;
    KeyOutput output;
  };

  int Positions() const { return layout_.rows * layout_.columns; }
  int RowOf(int position) const { return (position - 1) / layout_.columns; }
  int ColumnOf(int position) const {
    return layout_.rows + (position - 1) % layout_.columns;
  }
  // The row and column nodes joined through closed switches other than
  // `except`: component of each in `parent`.
  void JoinClosed(int except, std::vector<int>& parent) const;
  bool Explained(int position) const;
  bool MayBeGhost(int position) const;
  void Advance(EngineTime now);
  void Press(int position, EngineTime now);
  void Release(int position, EngineTime now);
  void HoldLayer(int layer, int by);
  void Queue(EngineTime at, const KeyOutput& output);
  void KeysOf(const KeyBinding& binding, int position, bool down,
              EngineTime now);
  void Flush(EngineTime now, std::vector<KeyOutput>& out);

  Keymap map_;
  KeypadLayout layout_;
  Settings settings_;
  bool hold_ = false;
  std::vector<Position> positions_;  // by position; [0] unused
  uint32_t presses_ = 0;
  std::vector<int> stack_;    // active layers, the earliest first
  std::vector<int> holders_;  // by layer: keys holding it on
  std::vector<bool> toggled_;
  std::deque<Queued> queue_;
  std::vector<uint8_t> down_;  // by kKeyNames index: holders at the host
  // Keys down at the host, in order, and whether they are built-in ones.
  std::vector<std::pair<const KeyName*, bool>> held_;
  const KeyName* repeat_key_ = nullptr;
  bool repeat_built_in_ = false;
  EngineTime repeat_at_{};
};
