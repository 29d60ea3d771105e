// What the modes that talk to the remote settle before they touch it: the
// key map (a wrong one ends the run with every fault, status 78) and the
// key sound.
#pragma once

#include <string>

#include "app/options.h"
#include "host/host_output.h"
#include "host/keymap.h"

// The exit status of a key map that is wrong: EX_CONFIG, which a systemd
// unit can be told not to restart on.
constexpr int kConfigExitStatus = 78;

// The keypad's matrix and legends, as a key map sees them.
KeypadLayout KeypadKeymapLayout();

// Reads the map --keymap names, else the first of the default places that
// has one.
KeymapLoad LoadKeymapOfOptions(const Options& options);
// The same, and a good map is put in use, `description` saying where it
// came from. A wrong one: every fault on stderr, or for the `service` in
// its log, as errors, with the line that it did not start; returns false.
bool UseKeymapOfOptions(const Options& options, bool service,
                        std::string& description);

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
