// The monitor's live view on a terminal: the 4 x 6 keypad drawn as a grid,
// each position with its legend and what the active layers give it, each
// switch lit while closed, drawn again in place at every change.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "host/keymap.h"
#include "protocol/keypad.h"

struct KeypadView {
  std::vector<int>
      active_layers;  // indices in the map's layers, earliest first
  std::array<bool, kKeyPositions + 1> closed{};
};

// The whole view, lines ending in "\n": a title line naming the active
// layers, then the grid. Closed switches are drawn in reverse video.
std::string DrawKeypadView(const Keymap& map, const KeypadLayout& layout,
                           const KeypadView& view);

// What the active layers give a position, the latest first, then [keys],
// then the built-in table, as a map writes it ("up", "layer(nav)").
std::string KeyTextThrough(const Keymap& map, const std::vector<int>& active,
                           int position, char legend);

// The view's height in lines, for drawing it again over itself.
int KeypadViewLines(const KeypadLayout& layout);
