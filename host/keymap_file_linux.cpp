// Where a key map is looked for, and which characters its text() types.
#include <cstdio>

#include "host/keymap.h"

std::vector<std::string> DefaultKeymapPaths(const EnvironmentLookup& env) {
  std::vector<std::string> paths;
  // The XDG base directory rules: a relative value is to be ignored. A
  // relative HOME would make the map depend on the working directory.
  const char* config = env("XDG_CONFIG_HOME");
  const char* home = env("HOME");
  if (config != nullptr && config[0] == '/') {
    paths.push_back(std::string(config) + "/zolmek/keymap.conf");
  } else if (home != nullptr && home[0] == '/') {
    paths.push_back(std::string(home) + "/.config/zolmek/keymap.conf");
  }
  paths.push_back("/etc/zolmek/keymap.conf");
  return paths;
}

std::string UntypableCharacter(char32_t character) {
  if (UsLayoutKey(character).key != nullptr) return "";
  // The character as the map writes it, and its code point.
  std::string written;
  const int count = character < 0x80      ? 0
                    : character < 0x800   ? 1
                    : character < 0x10000 ? 2
                                          : 3;
  constexpr uint8_t kLead[] = {0x00, 0xC0, 0xE0, 0xF0};
  written += static_cast<char>(kLead[count] | (character >> (6 * count)));
  for (int k = count - 1; k >= 0; --k) {
    written += static_cast<char>(0x80 | ((character >> (6 * k)) & 0x3F));
  }
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(character));
  return "'" + written + "' (" + code +
         "): text goes to the desktop as the key codes of a US keyboard, and "
         "the desktop's layout decides what a key code means; only the "
         "characters of the US layout can be typed";
}
