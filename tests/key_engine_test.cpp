// The key engine: switch changes and time in, key outputs out.
#include "host/key_engine.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "keypad/keypad.h"

namespace {

using namespace std::chrono_literals;

const KeypadLayout kLayout = {kKeypadRows, kKeypadColumns, KeyTable};

const char* const kMap =
    "[options]\nkeys = hold\n[keys]\n"
    "r0c0 = layer(nav)\nr0c1 = toggle(nav)\nr0c3 = overload(nav, tab)\n"
    "r0c5 = ctrl+shift+z\nr3c0 = macro(ctrl+c 50ms ctrl+v)\n"
    "r3c5 = text(Hi!)\n[nav]\n8 = up\n";

std::string Text(const KeyOutput& o) {
  const std::string key = o.key != nullptr ? o.key->name : "";
  const std::string shown = o.built_in ? "(" + key + ")" : key;
  switch (o.kind) {
    case KeyOutput::kDown:
      return (o.repeat ? "*" : "+") + shown;
    case KeyOutput::kUp:
      return "-" + shown;
    case KeyOutput::kTap:
      return "(" + key + ")";
    case KeyOutput::kChord:
      return KeyChordText(o.chord);
    case KeyOutput::kCharacter:
      return "'" + std::string(1, static_cast<char>(o.character)) + "'";
  }
  return "?";
}

// Runs a script: "5+" closes the switch of legend 5 (or "r0c0+"), "5-"
// opens it, "9+,5+" changes both at once, "@120" lets the time run to
// 120 ms as a caller does (a Tick at each NextTick), "lost" is a lost
// remote, "layer=nav" a layer chosen from outside. Returns the outputs,
// "@ms" before those of a new moment.
std::string RunEngine(const std::string& map_text, const std::string& script,
                      KeyEngine::Settings settings) {
  Keymap map;
  std::vector<std::string> errors;
  EXPECT_TRUE(ParseKeymap(map_text, "m", kLayout, map, errors));
  KeyEngine engine(map, kLayout, settings);
  const EngineTime start{};
  EngineTime now = start;
  std::vector<KeyOutput> out;
  std::string text;
  int shown = 0;
  const auto take = [&] {
    const int ms = static_cast<int>((now - start).count() / 1000000);
    for (const KeyOutput& o : out) {
      if (ms != shown) text += "@" + std::to_string(ms) + " ";
      shown = ms;
      text += Text(o) + " ";
    }
    out.clear();
  };
  std::istringstream words(script);
  for (std::string word; words >> word;) {
    if (word[0] == '@') {
      const EngineTime until =
          start + std::chrono::milliseconds(std::stoi(word.substr(1)));
      while (engine.NextTick() <= until) {
        now = engine.NextTick();
        engine.Tick(now, out);
        take();
      }
      now = until;
    } else if (word == "lost") {
      engine.Restart(out);
    } else if (word.rfind("layer=", 0) == 0) {
      EXPECT_TRUE(engine.SelectLayer(word.substr(6), out));
    } else {
      std::vector<SwitchChange> changes;
      std::istringstream items(word);
      for (std::string item; std::getline(items, item, ',');) {
        const std::string where = item.substr(0, item.size() - 1);
        int position = 0;
        for (int p = 1; p <= kKeyPositions; ++p) {
          if (where == PositionName(p, kKeypadColumns) ||
              where == std::string(1, KeyTable[p])) {
            position = p;
          }
        }
        changes.push_back({position, item.back() == '+'});
      }
      engine.Switches(changes.data(), changes.size(), now, out);
    }
    take();
  }
  return text.empty() ? text : text.substr(0, text.size() - 1);
}

}  // namespace

TEST(KeyEngineTest, SwitchesAndTimeGiveTheseKeys) {
  KeyEngine::Settings hold, tap, windows;
  hold.mode = windows.mode = KeyMode::kHold;
  windows.repeat = {500ms, 33ms};
  const struct {
    const char *map, *script, *expected;
    KeyEngine::Settings settings;
  } cases[] = {
      // Held: down while closed. A chord holds its modifiers as long.
      {"", "5+ @300 5-", "+(5) @300 -(5)", hold},
      {kMap, "r0c5+ @100 r0c5-",
       "+leftctrl +leftshift +z @100 -z -leftshift -leftctrl", hold},
      // Two keys at once, let go in the order pressed.
      {"", "5+ @10 6+ @20 5- @30 6-", "+(5) @10 +(6) @20 -(5) @30 -(6)", hold},
      // Three corners held: the fourth reads closed with the one pressed,
      // in one read. Neither types until 9 lets go and the ghost goes.
      {"", "9+ @10 6+ @20 8+,5+ @200 9- @220 5- @400 8- 6-",
       "+(9) @10 +(6) @200 -(9) @370 +(8) @400 -(8) -(6)", hold},
      // 6 could be the ghost of 5, not read yet: it waits, then types.
      {"", "9+ 8+ @10 6+ @200 6-", "+(9) +(8) @160 +(6) @200 -(6)", hold},
      // A layer while held; a key keeps what it pressed when it changes.
      {kMap, "r0c0+ @10 8+ @20 8- @30 r0c0- @40 8+ @50 8-",
       "@10 +up @20 -up @40 +(8) @50 -(8)", hold},
      {kMap, "r0c0+ @10 8+ @20 r0c0- @30 8-", "@10 +up @30 -up", hold},
      {kMap, "r0c1+ r0c1- @10 8+ 8- @20 r0c1+ r0c1- 8+ 8-",
       "@10 +up -up @20 +(8) -(8)", hold},
      // Tap: typed as the switch closes, nothing as it opens.
      {"[keys]\n7 = ctrl+z\n", "5+ @50 5- 7+ 7-", "(5) @50 ctrl+z", tap},
      // Tap-hold: alone, the key; past tap_hold_ms or with another key,
      // the layer; held past it alone, nothing.
      {kMap, "r0c3+ @100 r0c3-", "@100 tab", hold},
      {kMap, "r0c3+ @50 8+ @60 8- r0c3-", "@50 +up @60 -up", hold},
      {kMap, "r0c3+ @250 8+ 8- r0c3-", "@250 +up -up", hold},
      {kMap, "r0c3+ @300 r0c3- 8+", "@300 +(8)", hold},
      // Macros and text in order; a key pressed meanwhile waits its turn.
      {kMap, "r3c0+ r3c0- 5+ @100 5-", "ctrl+c @50 ctrl+v +(5) @100 -(5)",
       hold},
      {kMap, "r3c5+", "'H' 'i' '!'", hold},
      // A lost remote lets every key go; its switches then count as open.
      {kMap, "5+ r0c5+ @10 lost @20 5- r0c5-",
       "+(5) +leftctrl +leftshift +z @10 -z -leftshift -leftctrl -(5)", hold},
      {kMap, "5+ @10 layer=nav 5- 8+", "+(5) @10 -(5) +up", hold},
      // Windows: the engine repeats the key that went down last.
      {"", "5+ @600 5- @700",
       "+(5) @500 *(5) @533 *(5) @566 *(5) @599 *(5) "
       "@600 -(5)",
       windows},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunEngine(c.map, c.script, c.settings), c.expected) << c.script;
  }
}
