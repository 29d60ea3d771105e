// libFuzzer target: key map files, which users write. The fuzzer's bytes
// are parsed as a map. Besides the sanitizers' checks: a map that parses
// clean, written out again (its options, then each section's positions
// with the actions they give), reads back to the same map; and the key
// engine, run on it with switch changes drawn from the same bytes, never
// lets a key go up that is not down nor down twice, and a lost remote
// leaves nothing down.
#include <cstdlib>
#include <string>
#include <vector>

#include "host/key_engine.h"
#include "host/keymap.h"
#include "keypad/keypad.h"

namespace {

const KeypadLayout kLayout = {kKeypadRows, kKeypadColumns, KeyTable};

std::string WrittenOut(const Keymap& map) {
  std::string text =
      "[options]\ntap_hold_ms = " + std::to_string(map.tap_hold_ms) + "\n";
  if (map.mode != KeyMode::kUnset) {
    text += map.mode == KeyMode::kHold ? "keys = hold\n" : "keys = tap\n";
  }
  for (size_t layer = 0; layer < map.layers.size(); ++layer) {
    text += "[" + map.layers[layer].name + "]\n";
    for (int p = 1; p <= kKeyPositions; ++p) {
      const KeyBinding& b = BindingIn(map, static_cast<int>(layer), p);
      if (layer > 0 && b.kind == KeyBinding::kBuiltIn) continue;
      text += PositionName(p, kKeypadColumns) + " = " +
              ActionText(map, b, KeyTable[p]) + "\n";
    }
  }
  return text;
}

void Check(bool good) {
  if (!good) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Keymap map;
  std::vector<std::string> errors;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!ParseKeymap(text, "in", kLayout, map, errors)) return 0;
  Keymap reread;
  Check(ParseKeymap(WrittenOut(map), "again", kLayout, reread, errors) &&
        RenderKeymap(reread, kLayout) == RenderKeymap(map, kLayout));

  KeyEngine::Settings settings;
  settings.mode = KeyMode::kHold;
  settings.repeat = {std::chrono::milliseconds(30),
                     std::chrono::milliseconds(20)};
  KeyEngine engine(std::move(map), kLayout, settings);
  std::vector<KeyOutput> out;
  std::vector<int> down(std::size(kKeyNames), 0);
  const auto carry_out = [&] {
    for (const KeyOutput& o : out) {
      if (o.kind != KeyOutput::kDown && o.kind != KeyOutput::kUp) continue;
      int& is_down = down[static_cast<size_t>(o.key - kKeyNames)];
      Check(o.kind == KeyOutput::kDown ? is_down == o.repeat : is_down == 1);
      is_down = o.kind == KeyOutput::kDown;
    }
    out.clear();
  };
  // Each byte: a switch (its low bits) closing or opening, a few ms on.
  EngineTime now{};
  for (size_t i = 0; i < size && i < 256; ++i) {
    now += std::chrono::milliseconds(data[i] >> 3);
    engine.Tick(now, out);
    engine.Switch(1 + data[i] % kKeyPositions, (data[i] & 0x80) != 0, now, out);
    carry_out();
  }
  engine.Restart(out);
  carry_out();
  for (const int is_down : down) Check(is_down == 0);
  return 0;
}
