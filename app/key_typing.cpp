/*
 * Holds the run's one key engine in file-local state and sends every event to it. Each entry point
 * lets the engine append its outputs to a shared list, then CarryOut sends them as keystrokes when
 * typing is on and empties the list. Until StartKeyEngine has made the engine, the other calls do
 * nothing or report that it is absent: false, ScanTime::max() or nullptr. NeedsKeyEngine is the
 * exception, since it looks only at a map.
 */
#include "app/key_typing.h"

#include <memory>
#include <vector>

#include "app/keymap_choice.h"
#include "app/sound_choice.h"

namespace {

std::unique_ptr<KeyEngine> engine;
bool typing = true;
std::vector<KeyOutput> outputs;  // kept for its capacity

// The list is cleared even when typing is off. The monitor's engine still moves through its
// states, but nothing reaches the desktop.
void CarryOut() {
  if (typing) {
    for (const KeyOutput& output : outputs) SendKeyOutput(output);
  }
  outputs.clear();
}

}  // namespace

// Hold mode or a second layer needs the engine. So does any binding other than a built-in, an
// empty one or a chord.
bool NeedsKeyEngine(const Keymap& map) {
  if (map.mode == KeyMode::kHold || map.layers.size() > 1) return true;
  for (const KeymapLayer& layer : map.layers) {
    for (const KeyBinding& binding : layer.keys) {
      if (binding.kind != KeyBinding::kBuiltIn &&
          binding.kind != KeyBinding::kNone &&
          binding.kind != KeyBinding::kChord) {
        return true;
      }
    }
  }
  return false;
}

void StartKeyEngine(bool hold, bool type_keys) {
  typing = type_keys;
  KeyEngine::Settings settings;
  settings.mode = hold ? KeyMode::kHold : KeyMode::kTap;
  settings.repeat = PlatformKeyRepeat();
  engine = std::make_unique<KeyEngine>(ActiveKeymap(), KeypadKeymapLayout(),
                                       settings);
}

void FeedKeyEngine(const SwitchChange* events, size_t count,
                   void (*pressed)(int position)) {
  if (!engine || count == 0) return;
  engine->Switches(events, count, ScanClock::now(), outputs);
  // This is taken before CarryOut empties the list. `pressed` is told only when this batch made
  // output, and then of every switch in it that closed.
  const bool did_something = !outputs.empty();
  CarryOut();
  if (!did_something || pressed == nullptr) return;
  for (size_t i = 0; i < count; ++i) {
    if (events[i].closed) pressed(events[i].position);
  }
}

void TickKeyEngine() {
  if (!engine) return;
  engine->Tick(ScanClock::now(), outputs);
  CarryOut();
}

ScanTime KeyEngineWakeAt() {
  return engine ? engine->NextTick() : ScanTime::max();
}

void ReleaseKeyEngine() {
  if (!engine) return;
  engine->ReleaseAll(outputs);
  CarryOut();
}

void RestartKeyEngine() {
  if (!engine) return;
  engine->Restart(outputs);
  CarryOut();
}

void ReloadKeyEngine() {
  if (!engine) return;
  engine->UseMap(ActiveKeymap(), outputs);
  CarryOut();
}

bool SelectKeyLayer(std::string_view name) {
  if (!engine) return false;
  const bool known = engine->SelectLayer(name, outputs);
  CarryOut();
  return known;
}

const KeyEngine* CurrentKeyEngine() { return engine.get(); }
