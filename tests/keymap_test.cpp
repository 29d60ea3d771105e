// Key maps: reading, showing and typing them.
#include "host/keymap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "keypad/keypad.h"
#include "test_support/host_fake.h"

namespace {

using namespace std::string_literals;

const KeypadLayout kLayout = {kKeypadRows, kKeypadColumns, KeyTable};

// A parse as one string: its faults, or else what the map names (the
// positions it leaves built in are left out).
std::string Parse(const std::string& text) {
  Keymap map;
  std::vector<std::string> errors;
  const bool good = ParseKeymap(text, "m", kLayout, map, errors);
  EXPECT_EQ(good, errors.empty());  // the result agrees with the faults
  std::string out;
  for (const std::string& error : errors) out += error + "\n";
  for (int p = 1; errors.empty() && p <= kKeypadRows * kKeypadColumns; ++p) {
    if (BindingAt(map, p).kind == KeyBinding::kBuiltIn) continue;
    out += (out.empty() ? "" : " ") + PositionName(p, kKeypadColumns) + "=" +
           KeyNameAt(map, p, KeyTable[p]);
  }
  // The options and each layer's own positions, when there are any.
  if (errors.empty() && map.mode != KeyMode::kUnset) {
    out = (map.mode == KeyMode::kHold ? "hold " : "tap ") +
          std::to_string(map.tap_hold_ms) + " " + out;
  }
  for (size_t l = 1; errors.empty() && l < map.layers.size(); ++l) {
    out += " [" + map.layers[l].name + "]";
    for (int p = 1; p <= kKeypadRows * kKeypadColumns; ++p) {
      const KeyBinding& b = BindingIn(map, static_cast<int>(l), p);
      if (b.kind == KeyBinding::kBuiltIn) continue;
      out += " " + PositionName(p, kKeypadColumns) + "=" +
             ActionText(map, b, KeyTable[p]);
    }
  }
  return out;
}

}  // namespace

// Each row names the fault it would catch by what it expects.
TEST(KeymapTest, LinesGiveKeysOrEveryFaultWithItsLine) {
  const std::string big(kKeymapFileLimit, '#');
  std::string many_steps;
  for (int i = 0; i < 65; ++i) many_steps += "a ";
  const struct {
    std::string text, expected;
  } cases[] = {
      // The issue's map; comments (in UTF-8), blank lines, legends.
      {"# Zolmek\xE2\x80\x99s\n[keys]\nr0c0 = backspace  # blank\n\n"
       ".    = dot\nE    = kpenter\nN    = ctrl+z\nr3c5 = none\n",
       "r0c0=backspace r0c4=kpenter r1c5=dot r3c1=ctrl+z r3c5=none"},
      // Blanks, tabs, CRLF, a BOM, modifiers in any order and spacing.
      {"\xEF\xBB\xBF [ keys ] \r\n\t5\t=\tmeta + ctrl+f1\r\n0=kp0",
       "r2c3=ctrl+meta+f1 r2c5=kp0"},
      {big, ""},
      {big + "#", "m: larger than 64 KiB\n"},
      // Not text, and what to do; the column counts characters.
      {"[keys]\n\n5 = a\0"s, "m:3: not a text file (byte 0x00 at column 6)\n"},
      {"[keys]\n5 = a\rb",
       "m:2: a CR alone (byte 0x0D at column 6); lines end in LF or CR LF\n"},
      {"# \xE2\x80",  // cut short
       "m:1: not UTF-8 (byte 0xE2 at column 3); save the file as UTF-8\n"},
      {"[keys]\n# caf\xC3\xA9 cr\xE8me",  // Latin-1 after UTF-8
       "m:2: not UTF-8 (byte 0xE8 at column 10); save the file as UTF-8\n"},
      {"[keys]\r5 = a\r",
       "m:1: its lines end in CR alone (an old Mac text file); save it with "
       "LF line ends\n"},
      {"r0c0 = a\n[mouse]\nr0c1 = b\n[keys]\nr0c2 = c",
       "m:1: outside [keys]\nm:2: unknown section '[mouse]'; a map's lines go "
       "under [keys]\nm:3: outside [keys]\n"},
      {"[keys]\nr0c0 backspace\n[keys\n= a\nr0c0 =\n",
       "m:2: expected 'position = key', not 'r0c0 backspace'\n"
       "m:3: expected 'position = key', not '[keys'\n"
       "m:4: no position before '='\nm:5: no key after '='\n"},
      {"[keys]\nr0c6 = a\nr-1c0 = a\nr0c00 = a\nR2C3 = a",
       "m:2: no position r0c6: rows are 0-3, columns 0-5\n"
       "m:3: unknown position or legend 'r-1c0'\n"
       "m:4: unknown position or legend 'r0c00'\n"
       "m:5: unknown position or legend 'R2C3' (positions are lower case: "
       "r2c3)\n"},
      {"[keys]\nr2c3 = a\n5 = b\n5 = foo\n",
       "m:3: r2c3 (5) given twice, first on line 2\nm:4: unknown key 'foo'\n"
       "m:4: r2c3 (5) given twice, first on line 2\n"},
      {"[keys]\n1 = A\n2 = hyper+a\n3 = ctrl+ctrl+a\n4 = ctrl+\n"
       "6 = ctrl+none\n7 = ctrl\nfoo = bar",
       "m:2: unknown key 'A' (names are lower case)\n"
       "m:3: unknown modifier 'hyper' (ctrl, shift, alt or meta)\n"
       "m:4: modifier 'ctrl' given twice\nm:5: an empty name around '+'\n"
       "m:6: none takes no modifiers\nm:7: unknown key 'ctrl'\n"
       "m:8: unknown position or legend 'foo'\nm:8: unknown key 'bar'\n"},
      {"[keys]\n1 = " + std::string(40, 'x'),
       "m:2: unknown key '" + std::string(32, 'x') + "...'\n"},
      // Options, layers and the actions; text may escape its '#'.
      {"[options]\nkeys = hold\ntap_hold_ms = 150\n[keys]\n"
       "r0c0 = layer(nav)\nE = overload(nav, ctrl+enter)\n"
       "0 = macro(ctrl + c 50ms ctrl+v)\n1 = text(a, b\\# c\\n) # note\n"
       "[nav]\n8 = up\n9 = toggle(nav)\nr0c0 = layer(fn)\n[fn]\n5 = none",
       "hold 150 r0c0=layer(nav) r0c4=overload(nav, ctrl+enter) "
       "r2c5=macro(ctrl+c 50ms ctrl+v) r3c4=text(a, b\\# c\\n) [nav] "
       "r0c0=layer(fn) r1c2=toggle(nav) r2c2=up [fn] r2c3=none"},
      {"[options]\nkeys = held\nkeys = tap\ntap_hold_ms = 05\nrepeat = 1\nr0",
       "m:2: keys is hold or tap, not 'held'\n"
       "m:3: keys given twice, first on line 2\n"
       "m:4: tap_hold_ms is a number of milliseconds from 1 to 5000, not "
       "'05'\nm:5: unknown option 'repeat' (keys or tap_hold_ms)\n"
       "m:6: expected 'option = value', not 'r0'\n"},
      {"[keys]\n1 = layer(nope)\n2 = layer(keys)\n3 = overload(nav)\n"
       "4 = mouse(1)\n5 = text(abc\n6 = macro(a 0ms b)\n7 = macro( )\n"
       "8 = text(a\\qb)\n9 = layer(a b)\n0 = toggle(nav)\n[nav]\n1 = a\n",
       "m:2: unknown layer 'nope': the map has no such section\n"
       "m:3: [keys] is always active; name another layer\n"
       "m:4: overload() takes a layer and a key: overload(NAME, KEY)\n"
       "m:5: unknown action 'mouse' (layer, toggle, overload, macro or text)\n"
       "m:6: no ')' at the end of 'text(abc'\n"
       "m:7: a pause is 1ms to 10000ms, not '0ms'\nm:8: macro() is empty\n"
       "m:9: unknown escape in text(): \\n, \\t, \\# and \\\\ are known\n"
       "m:10: a layer's name is letters, digits, '-' and '_' (at most 32), "
       "not 'a b'\n"},
      {"[keys]\n1 = macro(" + many_steps + ")\n2 = text(" +
           std::string(257, 'x') + ")",
       "m:2: macro() of 65 steps; at most 64 keys and pauses\n"
       "m:3: text() of 257 characters; at most 256\n"},
      {"[keys]\n1 = layer(a)\n[a]\n1 = layer(b)\n[b]\n1 = layer(a)\n"
       "2 = toggle(c)\n[c]\n[d]\n1 = toggle(e)\n[e]\n1 = toggle(d)\n",
       "m:6: layer() keys go round in a circle: [a] -> [b] -> [a]\n"
       "m:9: layer [d] cannot be reached: the keys that name it are in layers "
       "no key of [keys] leads to\nm:11: layer [e] cannot be reached: the "
       "keys that name it are in layers no key of [keys] leads to\n"},
      // Linux types text through the US layout; Windows any character.
      {"[keys]\n1 = text(caf\xC3\xA9)",
       UntypableCharacter(0xE9).empty()
           ? "r3c4=text(caf\xC3\xA9)"
           : "m:2: text() cannot type " + UntypableCharacter(0xE9) + "\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Parse(c.text), c.expected) << c.text.substr(0, 80);
  }
}

// The search takes the first file there (a missing one is no fault); the
// example installed with the documentation parses clean; --check-keymap's
// table shows every position's legend and key, one a line, rows apart.
TEST(KeymapTest, ExampleMapIsFoundGoodAndShownPositionByPosition) {
  const KeymapLoad load =
      LoadKeymap(nullptr, kLayout, {"no/such/keymap", ZOLMEK_EXAMPLE_KEYMAP});
  EXPECT_EQ(load.file, ZOLMEK_EXAMPLE_KEYMAP);
  EXPECT_EQ(load.errors, std::vector<std::string>{});
  const std::string text = RenderKeymap(load.map, kLayout);
  const std::string row0 =
      "r0c0 ( )  backspace\nr0c1 ( )  esc\nr0c2 (+)  kpplus\nr0c3 ( )  tab\n"
      "r0c4 (E)  enter\nr0c5 ( )  kpenter\n\nr1c0 (-)  kpminus\n";
  EXPECT_EQ(text.substr(0, row0.size()), row0);
}

// The map in use: built-in positions type as without a map; a chord goes
// modifiers down, key down and up, modifiers up in reverse (one let go early
// would type the bare key); none types nothing. A bad map read again leaves
// the good one in place, and a named file must be there.
TEST(KeymapTest, ActiveMapTypesAndSurvivesABadReload) {
  const std::string path =
      (std::filesystem::temp_directory_path() / "zolmek-keymap.conf").string();
  std::ofstream(path) << "[keys]\n5 = meta+alt+shift+ctrl+kpenter\n7 = none";
  std::vector<std::string> errors;
  ASSERT_TRUE(ReloadKeymap(path.c_str(), kLayout, errors));
  std::ofstream(path) << "[keys]\n5 = ctrl+\n";
  EXPECT_FALSE(ReloadKeymap(path.c_str(), kLayout, errors));
  EXPECT_EQ(errors, std::vector{path + ":2: an empty name around '+'"});
  std::filesystem::remove(path);
  EXPECT_FALSE(ReloadKeymap(path.c_str(), kLayout, errors));
  fake::Reset();
  for (int position : {16, 21, 22}) TypeKeyAt(position, KeyTable[position]);
  EXPECT_EQ(fake::events, (std::vector<std::string>{
                              "key down 0xA2", "key down 0xA0", "key down 0xA4",
                              "key down 0x5B", "key down 0x0D", "key up 0x0D",
                              "key up 0x5B", "key up 0xA4", "key up 0xA0",
                              "key up 0xA2", "key down 0x34", "key up 0x34"}));
  UseKeymap({});
}
