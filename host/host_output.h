// What a key press does on the computer: a keystroke into the focused window
// and the key sound.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/regular_file.h"
#include "host/key_names.h"

// --- Keystrokes -------------------------------------------------------------

// The key a keypad character types where no key map says otherwise; nullptr
// for none (the space).
const KeyName* KeyForChar(char character);

// Types the character's key, down then up; nothing for unmapped characters.
void SendKeyForChar(char character);

// Platform: prepares the keystroke device. Done before the remote is opened,
// since the first keys sent to a newly created device may be lost. nullptr
// when it is ready; else why not, one line for the user, and the run goes
// on without keys.
const char* OpenKeystrokeDevice();
void CloseKeystrokeDevice();
// Platform: one key-down and one key-up event for a character's key (see
// KeyForChar), no delay. On Windows two SendInput calls with its virtual-key
// code and no extended-key flag, as the program has always sent them.
void SendBuiltInKey(const KeyName& key);
// Platform: the chord's events (ChordSteps) as one sequence that no other
// input can come between, with the extended-key flag where Windows needs it.
void SendKeyChord(const KeyChord& chord);
// Platform: one key going down or up, for a key held while its switch is.
// A map's key with the extended-key flag where Windows needs it; with
// `built_in`, as the built-in table's keys go (no extended-key flag).
void SendKeyEvent(const KeyName& key, bool down, bool built_in);
// Platform: types one character, down and up. Linux: the US layout's key
// (UsLayoutKey), with Shift where it needs it; nothing for a character the
// layout has not. Windows: KEYEVENTF_UNICODE, any character.
void SendCharacter(char32_t character);

// What the keystroke device is to do: one step of what the key engine
// (host/key_engine.h) decided.
struct KeyOutput {
  enum Kind : uint8_t {
    kDown,       // `key` goes down; again, while held, when `repeat`
    kUp,         // `key` goes up
    kTap,        // a built-in table's key, down and up: SendBuiltInKey
    kChord,      // a map's key with its modifiers, down and up: SendKeyChord
    kCharacter,  // `character` typed: SendCharacter
  };
  Kind kind;
  const KeyName* key = nullptr;  // kDown, kUp, kTap
  KeyChord chord = {};           // kChord
  char32_t character = 0;        // kCharacter
  bool built_in = false;         // kDown, kUp: a built-in table's key
  bool repeat = false;           // kDown
};
// Carries out one output with the functions above.
void SendKeyOutput(const KeyOutput& output);

// How a held key repeats when the program repeats it: the first repeat
// `delay` after the key went down, then one every `interval`. Zero: no
// repeats of the program's own.
struct KeyRepeat {
  std::chrono::milliseconds delay{0};
  std::chrono::milliseconds interval{0};
};
// Platform: the repeat the program must give a held key. Linux: none, the
// kernel repeats the keys of a device that declares repeat. Windows, which
// does not repeat injected keys: the user's keyboard delay and rate.
KeyRepeat PlatformKeyRepeat();

// --- Key sound --------------------------------------------------------------

constexpr size_t kSoundBufferSize = 10 * 1024 * 1024;
constexpr const char* kKeySoundFile = "test1.wav";

// The wave file's bytes, unchanged, from the start; zero where unused.
extern uint8_t SoundBuffer[kSoundBufferSize];
// How many bytes of SoundBuffer the file filled.
extern size_t sound_size;

// The file LoadKeySound reads: kKeySoundFile in the working directory
// unless set here. nullptr: no key sound at all, PlayKeySound does nothing
// (on Windows not even the system's default sound). `named`: the user (or
// the service) named it, so one that gives no key sound turns PlayKeySound
// off as nullptr does; the console program's own test1.wav is handed to
// the player whatever it holds, as it always was.
void SetKeySoundFile(const char* path, bool named = false);

// How a load of the key sound went: `reason` says why the file gives no key
// sound ("No such file or directory", "not a wave image ..."), "" when it
// was read and is a wave image. Said or not by the program, never here.
struct KeySoundLoad {
  FileRead read = FileRead::kRead;
  std::string reason;
};

// "" for a wave image (RIFF/WAVE header); else why it is none: "empty",
// "not a wave image (...)".
std::string WaveImageFault(const uint8_t* image, size_t size);

// Reads `path` into SoundBuffer, `size` the bytes it filled, and says why
// it gives no key sound (see KeySoundLoad).
KeySoundLoad ReadKeySoundFile(const char* path, size_t& size);

// Reads the key sound file into SoundBuffer and gets the player ready.
// Missing or unusable file, or no audio device: the key sound is off,
// nothing else changes.
KeySoundLoad LoadKeySound();
// Closes the player and loads the file again (it may have changed).
KeySoundLoad ReloadKeySound();
// Starts the key sound from the top, at once, without waiting for it.
void PlayKeySound();

// Platform: decodes the image and opens the audio device.
void PrepareKeySoundPlayer(const uint8_t* image, size_t size);
// Platform: starts the image from the top.
void StartKeySound();
// Platform: lets the audio device go when nothing has played for `idle_ms`
// (an open one keeps a sound server's stream, and the process, awake); the
// next sound takes it again.
void RestKeySoundPlayer(int idle_ms);
void CloseKeySoundPlayer();
