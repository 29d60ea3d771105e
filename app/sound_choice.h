// Which key sound a mode plays: none with --no-sound, --sound's file, else
// test1.wav in the working directory (the console program) or the sample
// installed beside the program (the service); and the line that says why a
// file gives no sound.
#pragma once

#include <string>

#include "app/options.h"
#include "host/host_output.h"

// The sample key sound as installed: beside the program in the build tree
// and the Windows zip, in ../share/zolmek from an installed bin folder; ""
// when there is none.
std::string InstalledKeySound();

// Sets the key sound file for the mode: none with --no-sound, --sound's
// file, else test1.wav in the working directory (the console program) or,
// for the service, the sample installed beside the program. Returns what it
// chose, for the log.
std::string ChooseKeySound(const Options& options, bool service);

// What was chosen, for the line that says it gives no sound.
struct KeySoundChoice {
  std::string file = kKeySoundFile;
  bool option = false;  // --sound named it
  bool named = false;   // --sound or the service named it
};

// The line that says a key sound file gives no sound; "" for none. The
// console program's own test1.wav keeps quiet, as it always has, unless it
// is too large; a file --sound names, or the service's, is named with why.
std::string KeySoundFaultLine(const KeySoundChoice& choice,
                              const KeySoundLoad& load);

// Loads the chosen key sound (again, on a `reload`), and says why it gives
// none: the console program in one line on stderr, the service as a warning
// in its log. Returns whether the file gave a sound.
bool LoadChosenKeySound(bool service, bool reload = false);
