/*
 * Builds the monitor's terminal picture as one string: a title line naming "keys" and each active
 * layer, then a grid of rules and rows with one cell per position. Each cell is the legend, a
 * space and the key text found through the active layers, cut or padded to kCellWidth and reversed
 * while its switch is closed. KeypadViewLines gives the height, so the caller can move back over
 * the last drawing.
 */
#include "app/monitor_view.h"

namespace {

// A cell: the legend, a space, and the key cut to fit.
constexpr size_t kCellWidth = 10;
constexpr char kReverse[] = "\x1b[7m";
constexpr char kPlain[] = "\x1b[0m";

// Each column adds ten dashes and a "+", so 6 columns give 1 + 6 * 11 = 67 characters, the same
// width as a row of cells.
std::string Rule(int columns) {
  std::string line = "+";
  for (int c = 0; c < columns; ++c) line += std::string(kCellWidth, '-') + "+";
  return line + "\n";
}

}  // namespace

std::string KeyTextThrough(const Keymap& map, const std::vector<int>& active,
                           int position, char legend) {
  return ActionText(map, BindingThrough(map, active, position), legend);
}

int KeypadViewLines(const KeypadLayout& layout) {
  // Example: 4 rows give 2 + 8 = 10 lines.
  return 2 + 2 * layout.rows;  // title, rule, then a row and a rule each
}

std::string DrawKeypadView(const Keymap& map, const KeypadLayout& layout,
                           const KeypadView& view) {
  std::string layers = "keys";
  for (int layer : view.active_layers) {
    // Index 0 is the base layer, already named by "keys"; indices outside the map's layers are
    // skipped rather than read.
    if (layer > 0 && static_cast<size_t>(layer) < map.layers.size()) {
      layers += " + " + map.layers[layer].name;
    }
  }
  // The erase-to-end-of-line code clears what a longer title left when the view is drawn over
  // itself.
  std::string text = "layers: " + layers + "\x1b[K\n" + Rule(layout.columns);
  for (int row = 0; row < layout.rows; ++row) {
    text += "|";
    for (int column = 0; column < layout.columns; ++column) {
      // Positions count from 1, row by row: row 1, column 2 of a 6-column layout is 1 * 6 + 2 + 1
      // = 9.
      const int position = row * layout.columns + column + 1;
      const char legend = layout.legends[position];
      std::string cell =
          std::string(1, legend) + " " +
          KeyTextThrough(map, view.active_layers, position, legend);
      // Example: "5 layer(nav)" has 12 characters and is cut to "5 layer(na"; the escape codes are
      // added after sizing, so they never count toward the width.
      if (cell.size() > kCellWidth) cell.resize(kCellWidth);
      cell += std::string(kCellWidth - cell.size(), ' ');
      text += view.closed[position] ? kReverse + cell + kPlain : cell;
      text += "|";
    }
    text += "\n" + Rule(layout.columns);
  }
  return text;
}
