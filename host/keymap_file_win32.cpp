// Where a key map is looked for.
#include "host/keymap.h"

std::vector<std::string> DefaultKeymapPaths(const EnvironmentLookup& env) {
  std::vector<std::string> paths;
  const char* appdata = env("APPDATA");
  if (appdata != nullptr && appdata[0] != '\0') {
    paths.push_back(std::string(appdata) + "\\zolmek\\keymap.conf");
  }
  return paths;
}
