/*
 * Turns keypad switch changes into keystroke outputs, with ghost filtering, layers, tap-hold keys,
 * macros and key repeat. Switches records the matrix, and holds back a newly closed switch while
 * its row and column could be joined through other closed switches, using union-find over rows and
 * columns. It presses such a switch once it is no longer explained or its ghost_settle wait ends.
 * Press and Release look bindings up through the layer stack and append timed KeyOutputs to a
 * queue kept in time order. Flush emits the due ones and counts holders per key. The caller calls
 * Tick at NextTick() for held-back switches, tap-hold timeouts, queued steps and repeats.
 */
#include "host/key_engine.h"

#include <algorithm>
#include <iterator>
#include <numeric>
#include <utility>

namespace {

// Finds the union-find root, halving the path as it goes by pointing each visited node at its
// grandparent.
int Find(std::vector<int>& parent, int node) {
  while (parent[node] != node) node = parent[node] = parent[parent[node]];
  return node;
}

size_t KeyIndex(const KeyName* key) {
  // The key must point into kKeyNames, since down_ has exactly one counter per entry there.
  return static_cast<size_t>(key - kKeyNames);
}

}  // namespace

KeyEngine::KeyEngine(Keymap map, const KeypadLayout& layout,
                     const Settings& settings)
    : layout_(layout), settings_(settings) {
  // Positions are 1-based, so slot 0 is unused.
  positions_.resize(Positions() + 1);
  down_.assign(std::size(kKeyNames), 0);
  std::vector<KeyOutput> none;
  // Nothing is held yet, so the outputs UseMap's release produces are dropped.
  UseMap(std::move(map), none);
}

// --- Ghosts -----------------------------------------------------------------

void KeyEngine::JoinClosed(int except, std::vector<int>& parent) const {
  // Joins the row and column of every closed position (held back or pressed) except `except`.
  // Positions start at 1, so an `except` of 0 joins them all.
  parent.resize(layout_.rows + layout_.columns);
  std::iota(parent.begin(), parent.end(), 0);
  for (int p = 1; p <= Positions(); ++p) {
    if (p == except || positions_[p].state == Position::kOpen) continue;
    parent[Find(parent, RowOf(p))] = Find(parent, ColumnOf(p));
  }
}

// A path from its row to its column through other closed switches: it
// reads closed whether it is or not.
bool KeyEngine::Explained(int position) const {
  // The position itself is left out of the union. Example: with the switches at (row 0, column 0),
  // (row 0, column 1) and (row 1, column 1) closed, row 1 reaches column 0 through them, so (row
  // 1, column 0) is explained.
  std::vector<int> parent;
  JoinClosed(position, parent);
  return Find(parent, RowOf(position)) == Find(parent, ColumnOf(position));
}

// One more closed switch, which the scan may not have read yet, would make
// such a path.
bool KeyEngine::MayBeGhost(int position) const {
  std::vector<int> parent;
  JoinClosed(position, parent);
  const int row = Find(parent, RowOf(position));
  const int column = Find(parent, ColumnOf(position));
  // Already joined without this switch: it is explained now.
  if (row == column) return true;
  for (int p = 1; p <= Positions(); ++p) {
    // An open switch whose row and column sit in the two separate groups would join them if the
    // scan had missed it closing.
    if (p == position || positions_[p].state != Position::kOpen) continue;
    const int a = Find(parent, RowOf(p)), b = Find(parent, ColumnOf(p));
    if ((a == row && b == column) || (a == column && b == row)) return true;
  }
  return false;
}

// --- Switches in, keys out --------------------------------------------------

void KeyEngine::Switches(const SwitchChange* changes, size_t count,
                         EngineTime now, std::vector<KeyOutput>& out) {
  // Held-back switches that came due before now are settled against the old matrix first.
  Advance(now);
  const auto valid = [this](int position) {
    return position >= 1 && position <= Positions();
  };
  // The matrix as it reads now, all of the changes at once.
  for (size_t i = 0; i < count; ++i) {
    if (!valid(changes[i].position)) continue;
    Position& s = positions_[changes[i].position];
    // Opening a pressed switch releases its key; opening a held-back one drops it untyped.
    if (!changes[i].closed && s.state != Position::kOpen) {
      if (s.state == Position::kPressed) Release(changes[i].position, now);
      s.state = Position::kOpen;
    } else if (changes[i].closed && s.state == Position::kOpen) {
      s.state = Position::kHeldBack;
      // min marks the switch as new, so that only the last loop decides it.
      s.since = EngineTime::min();  // new: decided below
    }
  }
  // A switch held back waits again when something near it changed: the
  // rows the scan has not read again may still show what went before.
  std::vector<int> parent;
  JoinClosed(0, parent);
  for (size_t i = 0; i < count; ++i) {
    if (!valid(changes[i].position)) continue;
    const int p = changes[i].position;
    // Every changed position, opened ones included, joins its row and column, so "near" means
    // connected through closed switches or through this batch's changes.
    parent[Find(parent, RowOf(p))] = Find(parent, ColumnOf(p));
  }
  for (size_t i = 0; i < count; ++i) {
    if (!valid(changes[i].position)) continue;
    const int changed = Find(parent, RowOf(changes[i].position));
    for (int p = 1; p <= Positions(); ++p) {
      Position& s = positions_[p];
      // Switches already waiting, including those parked at max by Advance, restart their
      // ghost_settle wait from now.
      if (s.state == Position::kHeldBack && s.since != EngineTime::min() &&
          Find(parent, RowOf(p)) == changed) {
        s.since = now + settings_.ghost_settle;
      }
    }
  }
  for (size_t i = 0; i < count; ++i) {
    if (!valid(changes[i].position)) continue;
    const int p = changes[i].position;
    if (positions_[p].state != Position::kHeldBack ||
        positions_[p].since != EngineTime::min()) {
      continue;
    }
    // A switch that might be a ghost waits ghost_settle; otherwise it is pressed at once.
    if (MayBeGhost(p)) {
      positions_[p].since = now + settings_.ghost_settle;
    } else {
      Press(p, now);
    }
  }
  Tick(now, out);
}

void KeyEngine::Advance(EngineTime now) {
  for (int p = 1; p <= Positions(); ++p) {
    Position& s = positions_[p];
    if (s.state != Position::kHeldBack || s.since > now) continue;
    // Still explained: it is parked at max, and only a nearby change in Switches rearms it.
    if (Explained(p)) {
      s.since = EngineTime::max();  // until something near it changes
    } else {
      // Pressed at its due time rather than at now, so its outputs keep their time.
      Press(p, s.since);
    }
  }
  const auto tap_hold = std::chrono::milliseconds(map_.tap_hold_ms);
  for (int p = 1; p <= Positions(); ++p) {
    Position& s = positions_[p];
    // An undecided tap-hold key held for tap_hold_ms becomes its layer.
    if (s.state == Position::kPressed &&
        s.binding.kind == KeyBinding::kOverload && !s.overload_is_layer &&
        s.since + tap_hold <= now) {
      s.overload_is_layer = true;
      HoldLayer(s.binding.layer, 1);
    }
  }
}

void KeyEngine::Tick(EngineTime now, std::vector<KeyOutput>& out) {
  Advance(now);
  Flush(now, out);
  // Repeats wait for an empty queue, so they never come between queued steps.
  if (repeat_key_ != nullptr && queue_.empty() && repeat_at_ <= now) {
    KeyOutput again = {KeyOutput::kDown, repeat_key_};
    again.built_in = repeat_built_in_;
    again.repeat = true;
    out.push_back(again);
    repeat_at_ += settings_.repeat.interval;
    // A late Tick skips the missed repeats. Example: with an interval of 33 ms, repeat_at_ at 100
    // and now at 250, 133 is still due, so the next repeat is set to 283.
    if (repeat_at_ <= now) repeat_at_ = now + settings_.repeat.interval;
  }
}

EngineTime KeyEngine::NextTick() const {
  EngineTime next = EngineTime::max();
  // Queue() never moves time backwards, so the front holds the earliest output. As in Tick, the
  // repeat counts only when the queue is empty.
  if (!queue_.empty()) {
    next = queue_.front().at;
  } else if (repeat_key_ != nullptr) {
    next = repeat_at_;
  }
  for (int p = 1; p <= Positions(); ++p) {
    const Position& s = positions_[p];
    // A switch parked at max adds nothing.
    if (s.state == Position::kHeldBack) next = std::min(next, s.since);
    if (s.state == Position::kPressed &&
        s.binding.kind == KeyBinding::kOverload && !s.overload_is_layer) {
      next =
          std::min(next, s.since + std::chrono::milliseconds(map_.tap_hold_ms));
    }
  }
  return next;
}

void KeyEngine::Press(int position, EngineTime now) {
  // Another key pressed: a tap-hold key still deciding is its layer, the
  // earliest first, before this key is looked up.
  for (;;) {
    Position* first = nullptr;
    for (int p = 1; p <= Positions(); ++p) {
      Position& s = positions_[p];
      if (p != position && s.state == Position::kPressed &&
          s.binding.kind == KeyBinding::kOverload && !s.overload_is_layer &&
          (first == nullptr || s.order < first->order)) {
        first = &s;
      }
    }
    if (first == nullptr) break;
    first->overload_is_layer = true;
    HoldLayer(first->binding.layer, 1);
  }
  Position& s = positions_[position];
  // The binding is fixed at press time, so Release undoes the same binding even if the layers
  // change meanwhile.
  s = {Position::kPressed, false, BindingNow(position), now, ++presses_};
  const KeyBinding& binding = s.binding;
  switch (binding.kind) {
    case KeyBinding::kLayer:
      HoldLayer(binding.layer, 1);
      break;
    case KeyBinding::kToggle:
      toggled_[binding.layer] = !toggled_[binding.layer];
      // A by of 0 only recomputes whether the layer is on after the toggle.
      HoldLayer(binding.layer, 0);
      break;
    case KeyBinding::kOverload:
      break;  // decided by its release, another key or the time
    case KeyBinding::kMacro:
    case KeyBinding::kText: {
      EngineTime at = now;
      for (const SequenceStep& step : map_.sequences[binding.sequence].steps) {
        if (step.kind == SequenceStep::kPause) {
          // A pause counts from the later of this step's time and the last queued output.
          at = std::max(at, queue_.empty() ? at : queue_.back().at) +
               std::chrono::milliseconds(step.value);
          continue;
        }
        KeyOutput output = {step.kind == SequenceStep::kChord
                                ? KeyOutput::kChord
                                : KeyOutput::kCharacter};
        output.chord = step.chord;
        output.character = step.value;
        Queue(at, output);
      }
      break;
    }
    case KeyBinding::kBuiltIn:
    case KeyBinding::kNone:
    case KeyBinding::kChord:
      // KeysOf emits nothing for kNone.
      KeysOf(binding, position, true, now);
      break;
  }
}

void KeyEngine::Release(int position, EngineTime now) {
  Position& s = positions_[position];
  // An undecided tap-hold key released before any other key or timeout is typed as its chord.
  switch (s.binding.kind) {
    case KeyBinding::kLayer:
      HoldLayer(s.binding.layer, -1);
      break;
    case KeyBinding::kOverload:
      if (s.overload_is_layer) {
        HoldLayer(s.binding.layer, -1);
      } else {
        KeyOutput tap = {KeyOutput::kChord};
        tap.chord = s.binding.chord;
        Queue(now, tap);
      }
      break;
    case KeyBinding::kBuiltIn:
    case KeyBinding::kChord:
      KeysOf(s.binding, position, false, now);
      break;
    // Toggle, macro, text and none do nothing on release.
    default:
      break;
  }
  s.state = Position::kOpen;
}

// The layer is on while a key holds it or it is toggled on; a layer that
// comes on goes on top.
void KeyEngine::HoldLayer(int layer, int by) {
  // A by of 0 is used for toggles. A layer turned off is removed from wherever it sits in the
  // stack.
  holders_[layer] += by;
  const auto at = std::find(stack_.begin(), stack_.end(), layer);
  const bool on = holders_[layer] > 0 || toggled_[layer];
  if (on && at == stack_.end()) stack_.push_back(layer);
  if (!on && at != stack_.end()) stack_.erase(at);
}

// A key or chord going down or up. In tap mode it is typed as it goes
// down, and going up does nothing.
void KeyEngine::KeysOf(const KeyBinding& binding, int position, bool down,
                       EngineTime now) {
  KeyOutput output = {down ? KeyOutput::kDown : KeyOutput::kUp};
  if (binding.kind == KeyBinding::kBuiltIn) {
    // A legend with no built-in key, such as the space, types nothing.
    output.key = KeyForChar(layout_.legends[position]);
    if (output.key == nullptr) return;
    if (!hold_) output.kind = KeyOutput::kTap;
    output.built_in = true;
    // In tap mode only the going down queues anything, as one kTap.
    if (hold_ || down) Queue(now, output);
    return;
  }
  if (binding.kind != KeyBinding::kChord) return;
  if (!hold_) {
    output.kind = KeyOutput::kChord;
    output.chord = binding.chord;
    if (down) Queue(now, output);
    return;
  }
  KeyStep steps[kMaxChordSteps];
  const int count = ChordSteps(binding.chord, steps);
  // The modifiers and the key down (the first half), or up (the second).
  for (int i = down ? 0 : count / 2; i < (down ? count / 2 : count); ++i) {
    output.key = steps[i].key;
    Queue(now, output);
  }
}

void KeyEngine::Queue(EngineTime at, const KeyOutput& output) {
  // Keeps the queue in time order. Example: with a macro step queued for 500, a key queued for 300
  // also goes at 500, so it cannot overtake the macro.
  if (!queue_.empty()) at = std::max(at, queue_.back().at);
  queue_.push_back({at, output});
}

void KeyEngine::Flush(EngineTime now, std::vector<KeyOutput>& out) {
  while (!queue_.empty() && queue_.front().at <= now) {
    const EngineTime at = queue_.front().at;
    KeyOutput output = queue_.front().output;
    queue_.pop_front();
    switch (output.kind) {
      case KeyOutput::kDown: {
        // A key two positions hold goes down once and up with the last.
        if (down_[KeyIndex(output.key)]++ > 0) continue;
        held_.push_back({output.key, output.built_in});
        if (settings_.repeat.interval.count() > 0) {
          repeat_key_ = output.key;
          repeat_built_in_ = output.built_in;
          // The repeat delay counts from the output's scheduled time, not from when Flush ran.
          repeat_at_ = at + settings_.repeat.delay;
        }
        break;
      }
      case KeyOutput::kUp: {
        uint8_t& holders = down_[KeyIndex(output.key)];
        // An up for a key nobody holds is ignored, and only the last holder's up is emitted.
        if (holders == 0 || --holders > 0) continue;
        held_.erase(std::find_if(
            held_.begin(), held_.end(),
            [&output](const auto& held) { return held.first == output.key; }));
        if (repeat_key_ == output.key) repeat_key_ = nullptr;
        break;
      }
      case KeyOutput::kChord:
        // A modifier held already stays down: the chord's own would let
        // it go.
        for (const ModifierName& modifier : kModifierNames) {
          // The modifier's bit is cleared from the chord, so the chord neither presses it again
          // nor lets it go.
          if (down_[KeyIndex(&modifier.key)] > 0) {
            output.chord.modifiers &= static_cast<uint8_t>(~modifier.bit);
          }
        }
        repeat_key_ = nullptr;
        break;
      case KeyOutput::kTap:
      case KeyOutput::kCharacter:
        repeat_key_ = nullptr;
        break;
    }
    out.push_back(output);
  }
}

// --- From outside -----------------------------------------------------------

void KeyEngine::ReleaseAll(std::vector<KeyOutput>& out) {
  // Queued outputs are dropped, and held keys go up in reverse of the order they went down.
  queue_.clear();
  for (auto held = held_.rbegin(); held != held_.rend(); ++held) {
    KeyOutput up = {KeyOutput::kUp, held->first};
    up.built_in = held->second;
    out.push_back(up);
  }
  held_.clear();
  std::fill(down_.begin(), down_.end(), 0);
  repeat_key_ = nullptr;
  for (Position& s : positions_) {
    if (s.state == Position::kOpen) continue;
    // Switches still closed are kept pressed with a kNone binding, so they neither press again nor
    // type anything when they open.
    s.state = Position::kPressed;  // closed, and spent
    s.binding = {KeyBinding::kNone};
  }
  std::fill(holders_.begin(), holders_.end(), 0);
  // Toggled layers stay on the stack.
  std::erase_if(stack_, [this](int layer) { return !toggled_[layer]; });
}

void KeyEngine::Restart(std::vector<KeyOutput>& out) {
  ReleaseAll(out);
  // Marking every position open lets the next report of a closed switch press it afresh.
  for (Position& s : positions_) s.state = Position::kOpen;
}

bool KeyEngine::SelectLayer(std::string_view name,
                            std::vector<KeyOutput>& out) {
  const auto layer =
      std::find_if(map_.layers.begin(), map_.layers.end(),
                   [name](const KeymapLayer& l) { return l.name == name; });
  // "keys" names the base with no layer; an unknown name returns false and changes nothing.
  if (name != "keys" && layer == map_.layers.end()) return false;
  ReleaseAll(out);
  std::fill(toggled_.begin(), toggled_.end(), false);
  stack_.clear();
  if (name != "keys") {
    const int index = static_cast<int>(layer - map_.layers.begin());
    toggled_[index] = true;
    stack_.push_back(index);
  }
  return true;
}

void KeyEngine::UseMap(Keymap map, std::vector<KeyOutput>& out) {
  // Keys are released under the old map before it is replaced.
  ReleaseAll(out);
  map_ = std::move(map);
  // The map's own mode wins unless it is kUnset.
  const KeyMode mode =
      map_.mode == KeyMode::kUnset ? settings_.mode : map_.mode;
  hold_ = mode == KeyMode::kHold;
  // Holds at least one entry even for a map with no layers.
  holders_.assign(std::max<size_t>(map_.layers.size(), 1), 0);
  toggled_.assign(holders_.size(), false);
  stack_.clear();
}

// --- For a live view --------------------------------------------------------

const KeyBinding& KeyEngine::BindingNow(int position) const {
  return BindingThrough(map_, stack_, position);
}

bool KeyEngine::SwitchClosed(int position) const {
  // A held-back switch counts as closed here, although it has typed nothing yet.
  return position >= 1 && position <= Positions() &&
         positions_[position].state != Position::kOpen;
}
