/*
 * Settles the key map and key sound before the remote is touched. KeypadKeymapLayout gives the map
 * loader the keypad's rows, columns and legend table; LoadKeymapOfOptions loads from --keymap or
 * the default places and prints every error on stderr, and UseKeymapOfOptions puts a map without
 * errors into use. ChooseKeySound picks the file for the mode and hands it to SetKeySoundFile,
 * keeping the name in a static string.
 */
#include "app/run_setup.h"

#include <cstdio>

#include "base/executable.h"
#include "host/host_output.h"
#include "protocol/keypad.h"

KeypadLayout KeypadKeymapLayout() {
  return {kKeypadRows, kKeypadColumns, KeyTable};
}

KeymapLoad LoadKeymapOfOptions(const Options& options) {
  // An empty --keymap passes null, so the default places are searched.
  KeymapLoad load =
      LoadKeymap(options.keymap.empty() ? nullptr : options.keymap.c_str(),
                 KeypadKeymapLayout());
  for (const std::string& error : load.errors) {
    std::fprintf(stderr, "%s\n", error.c_str());
  }
  return load;
}

bool UseKeymapOfOptions(const Options& options, std::string& description) {
  KeymapLoad load = LoadKeymapOfOptions(options);
  // On any error nothing reaches UseKeymap and `description` is left untouched.
  if (!load.errors.empty()) return false;
  description = load.file.empty() ? "the built-in keys" : load.file;
  UseKeymap(std::move(load.map));
  return true;
}

static bool FileIsThere(const std::string& path) {
  // Presence is tested by opening for reading, so a file that is there but unreadable counts as
  // absent.
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

// The sample key sound as installed: beside the program in the build tree
// and the Windows zip, in ../share/zolmek from an installed bin folder.
static std::string InstalledKeySound() {
  const std::string folder = ExecutableFolder();
  // With no folder known, no installed sample is looked for.
  if (folder.empty()) return "";
  // Beside the program first, then the share folder: a folder "/usr/bin" tries "/usr/bin/" and
  // then "/usr/bin/../share/zolmek/", each followed by kKeySoundFile.
  for (const char* place : {"/", "/../share/zolmek/"}) {
    const std::string path = folder + place + kKeySoundFile;
    if (FileIsThere(path)) return path;
  }
  return "";
}

std::string ChooseKeySound(const Options& options, bool service) {
  // Static because SetKeySoundFile is given this string's c_str() to read later; each assignment
  // below is followed by a fresh SetKeySoundFile call.
  static std::string file;  // LoadKeySound reads it whenever it loads
  if (options.no_sound) {
    SetKeySoundFile(nullptr);
    return "none";
  }
  // The order is --sound's file, then for the service the installed sample, else kKeySoundFile in
  // the working directory.
  file = !options.sound.empty() ? options.sound
         : service              ? InstalledKeySound()
                                : std::string(kKeySoundFile);
  // Only the service's search can leave the name empty here.
  if (file.empty()) {
    SetKeySoundFile(nullptr);
    return "none (no sample installed beside the program)";
  }
  SetKeySoundFile(file.c_str());
  return file;
}
