// Where a key map is looked for, and which characters its text() types.
#include "host/keymap.h"

std::vector<std::string> DefaultKeymapPaths(const EnvironmentLookup& env) {
  std::vector<std::string> paths;
  const char* appdata = env("APPDATA");
  if (appdata != nullptr && appdata[0] != '\0') {
    paths.push_back(std::string(appdata) + "\\zolmek\\keymap.conf");
  }
  return paths;
}

// SendInput types any character by its UTF-16 code units
// (KEYEVENTF_UNICODE), whatever the layout.
std::string UntypableCharacter(char32_t) { return ""; }
