/*
 * Picks the key sound file for a mode, keeps that choice in the file-level key_sound and hands it
 * to SetKeySoundFile, then loads it and reports why it gives no sound. LoadChosenKeySound reads
 * key_sound as ChooseKeySound left it, so ChooseKeySound must run first.
 */
#include "app/sound_choice.h"

#include <cstdio>

#include "base/executable.h"
#include "base/log.h"

static bool FileIsThere(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

std::string InstalledKeySound() {
  const std::string folder = ExecutableFolder();
  if (folder.empty()) return "";
  // The executable's own folder is tried before ../share/zolmek/ beside it, and the first file
  // that opens for reading wins.
  for (const char* place : {"/", "/../share/zolmek/"}) {
    const std::string path = folder + place + kKeySoundFile;
    if (FileIsThere(path)) return path;
  }
  return "";
}

// LoadKeySound reads its file whenever it loads.
static KeySoundChoice key_sound;

std::string ChooseKeySound(const Options& options, bool service) {
  if (options.no_sound) {
    SetKeySoundFile(nullptr);
    return "none";
  }
  key_sound.option = !options.sound.empty();
  key_sound.named = key_sound.option || service;
  // A --sound file wins over the others. The service takes the installed sample, which may be "".
  // The console program takes kKeySoundFile as it stands, relative to the working directory.
  key_sound.file = key_sound.option ? options.sound
                   : service        ? InstalledKeySound()
                                    : std::string(kKeySoundFile);
  if (key_sound.file.empty()) {
    SetKeySoundFile(nullptr);
    return "none (no sample installed beside the program)";
  }
  SetKeySoundFile(key_sound.file.c_str(), key_sound.named);
  return key_sound.file;
}

std::string KeySoundFaultLine(const KeySoundChoice& choice,
                              const KeySoundLoad& load) {
  if (load.reason.empty()) return "";
  // The console program's unnamed default gives no line for a missing or unreadable file; only
  // kTooLarge is reported.
  if (!choice.named && load.read != FileRead::kTooLarge) return "";
  return (choice.option ? "--sound " : "key sound ") + choice.file + ": " +
         load.reason + "; no key sound";
}

bool LoadChosenKeySound(bool service, bool reload) {
  const KeySoundLoad load = reload ? ReloadKeySound() : LoadKeySound();
  const std::string line = KeySoundFaultLine(key_sound, load);
  // With no line to show, the result still says whether loading failed, so a quiet default that
  // failed returns false.
  if (line.empty()) return load.reason.empty();
  if (service) {
    LogLine(LogLevel::kWarning, "%s", line.c_str());
  } else {
    std::fprintf(stderr, "zolmek: %s\n", line.c_str());
  }
  return false;
}
