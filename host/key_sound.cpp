#include <cstring>

#include "host/host_output.h"

uint8_t SoundBuffer[kSoundBufferSize];
size_t sound_size = 0;

static const char* key_sound_file = kKeySoundFile;
static bool file_named = false;
// A named file that gives no key sound: nothing is played until a reload
// finds a good one.
static bool silenced = false;

void SetKeySoundFile(const char* path, bool named) {
  key_sound_file = path;
  file_named = named;
}

std::string WaveImageFault(const uint8_t* image, size_t size) {
  if (size == 0) return "empty";
  if (size < 12 || std::memcmp(image, "RIFF", 4) != 0 ||
      std::memcmp(image + 8, "WAVE", 4) != 0) {
    return "not a wave image (it does not begin RIFF....WAVE)";
  }
  return "";
}

KeySoundLoad ReadKeySoundFile(const char* path, size_t& size) {
  KeySoundLoad load;
  load.read =
      ReadRegularFile(path, SoundBuffer, kSoundBufferSize, size, load.reason);
  if (load.read == FileRead::kRead) {
    load.reason = WaveImageFault(SoundBuffer, size);
  }
  return load;
}

KeySoundLoad LoadKeySound() {
  if (key_sound_file == nullptr) return {};
  const KeySoundLoad load = ReadKeySoundFile(key_sound_file, sound_size);
  silenced = file_named && !load.reason.empty();
  if (!silenced) PrepareKeySoundPlayer(SoundBuffer, sound_size);
  return load;
}

KeySoundLoad ReloadKeySound() {
  CloseKeySoundPlayer();
  // A shorter file must not leave the end of the longer one behind it.
  std::memset(SoundBuffer, 0, sound_size);
  sound_size = 0;
  return LoadKeySound();
}

void PlayKeySound() {
  if (key_sound_file != nullptr && !silenced) StartKeySound();
}
