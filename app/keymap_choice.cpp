/*
 * Ties the key map loader to the keypad and to the command line. The keypad's row and column
 * counts and its legend table make the layout that every load and render uses. --keymap, when
 * given, replaces the default places. UseKeymapOfOptions reports every fault before refusing, so a
 * map is put in use only when its load had no errors.
 */
#include "app/keymap_choice.h"

#include <cstdio>

#include "base/log.h"
#include "protocol/keypad.h"

KeypadLayout KeypadKeymapLayout() {
  return {kKeypadRows, kKeypadColumns, KeyTable};
}

std::string DefaultKeymapPlaces() {
  std::string places;
  for (const std::string& path : DefaultKeymapPaths(ProcessEnvironment)) {
    places += (places.empty() ? "" : ", ") + path;
  }
  return places;
}

KeymapLoad LoadKeymapOfOptions(const Options& options) {
  return LoadKeymap(options.keymap.empty() ? nullptr : options.keymap.c_str(),
                    KeypadKeymapLayout());
}

bool UseKeymapOfOptions(const Options& options, bool service,
                        std::string& description) {
  KeymapLoad load = LoadKeymapOfOptions(options);
  for (const std::string& error : load.errors) {
    if (service) {
      LogLine(LogLevel::kError, "%s", error.c_str());
    } else {
      std::fprintf(stderr, "%s\n", error.c_str());
    }
  }
  if (!load.errors.empty()) {
    const int count = static_cast<int>(load.errors.size());
    if (service) {
      LogLine(LogLevel::kError, "not started: the key map has %d fault%s",
              count, count == 1 ? "" : "s");
    }
    return false;
  }
  // An empty file name means no map file was found, so the built-in keys are in use.
  description = load.file.empty() ? "the built-in keys" : load.file;
  UseKeymap(std::move(load.map));
  return true;
}
