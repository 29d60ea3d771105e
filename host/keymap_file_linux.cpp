// Where a key map is looked for.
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
