// Fills zolmek(1) with the key names a key map may use, from the program's
// own table, so that the page lists every one of them and no other: copies
// the scdoc page IN to OUT with the names, in the table's order, in place of
// its line "; KEY NAMES" (an scdoc comment). A page without that line fails.
//
//   man-key-names IN OUT
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "host/key_names.h"

namespace {

// The names in a literal block (no filling, no hyphens added), in columns,
// row by row in the table's order.
void WriteKeyNames(std::ostream& out) {
  constexpr size_t kColumns = 5, kWidth = 14;
  out << "```\n";
  for (size_t i = 0; i < std::size(kKeyNames); ++i) {
    const std::string name = kKeyNames[i].name;
    const bool last =
        i % kColumns == kColumns - 1 || i + 1 == std::size(kKeyNames);
    const size_t gap = name.size() < kWidth ? kWidth - name.size() : 1;
    out << name << (last ? "\n" : std::string(gap, ' '));
  }
  out << "```\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: man-key-names IN OUT\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "man-key-names: " << argv[1] << " cannot be read\n";
    return 1;
  }
  std::ofstream out(argv[2]);
  int filled = 0;
  for (std::string line; std::getline(in, line);) {
    if (line == "; KEY NAMES") {
      WriteKeyNames(out);
      ++filled;
    } else {
      out << line << '\n';
    }
  }
  if (filled != 1) {
    std::cerr << "man-key-names: " << argv[1]
              << " has not exactly one line '; KEY NAMES'\n";
    return 1;
  }
  if (!out.flush()) {
    std::cerr << "man-key-names: " << argv[2] << " cannot be written\n";
    return 1;
  }
  return 0;
}
