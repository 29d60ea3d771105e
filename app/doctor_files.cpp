// zolmek --doctor's look at the files zolmek reads, the same on every
// system: the key map, loaded as --check-keymap loads it, and the key sound
// files the console program and the service would play.
#include "app/doctor.h"
#include "app/keymap_choice.h"
#include "app/sound_choice.h"
#include "host/host_output.h"
#include "transport/device_lock.h"

namespace {

// --no-sound wins over --sound and gives a single entry with no path. --sound gives one entry.
// Otherwise the console program's default file and the installed sample, if any, get one entry
// each. Every entry with a path then has its fault replaced by the reason ReadKeySoundFile gives,
// and the size is discarded. Entries without a path keep the reason set here.
void CheckSound(const Options& options, DoctorFacts& facts) {
  if (options.no_sound) {
    facts.sounds.push_back(
        {"the console program and the service", "", "as --no-sound asks"});
  } else if (!options.sound.empty()) {
    facts.sounds.push_back({"--sound", options.sound, ""});
  } else {
    facts.sounds.push_back({"the console program", kKeySoundFile, ""});
    const std::string service = InstalledKeySound();
    facts.sounds.push_back(
        service.empty()
            ? SoundFile{"the service", "", "no sample installed beside zolmek"}
            : SoundFile{"the service", service, ""});
  }
  for (SoundFile& sound : facts.sounds) {
    size_t size = 0;
    if (!sound.path.empty()) {
      sound.fault = ReadKeySoundFile(sound.path.c_str(), size).reason;
    }
  }
}

}  // namespace

void GatherFileFacts(const Options& options, DoctorFacts& facts) {
  const KeymapLoad keymap = LoadKeymapOfOptions(options);
  // When the loader names no file, the name given by --keymap is kept, so a named file that failed
  // to load is still reported. Only the first error's text is kept, along with the count.
  facts.keymap_file = keymap.file.empty() ? options.keymap : keymap.file;
  facts.keymap_named = !options.keymap.empty();
  facts.keymap_faults = static_cast<int>(keymap.errors.size());
  if (!keymap.errors.empty()) facts.keymap_first_fault = keymap.errors[0];
  facts.keymap_places = DefaultKeymapPlaces();
  CheckSound(options, facts);
}

// Reads the lock without taking it. Any query result other than free or held becomes kUnknown. The
// holder counts as this user's service only when its kind is own_service and its user field is
// empty.
void GatherLockFacts(const std::string& path, LockHolder::Kind own_service,
                     MakerDevice& device) {
  LockHolder holder;
  const LockQuery lock = QueryDeviceLock(path.c_str(), holder);
  device.lock = lock == LockQuery::kFree   ? MakerDevice::Lock::kFree
                : lock == LockQuery::kHeld ? MakerDevice::Lock::kHeld
                                           : MakerDevice::Lock::kUnknown;
  device.holder = DescribeLockHolder(holder);
  device.holder_pid = holder.pid;
  device.held_by_own_service =
      holder.kind == own_service && holder.user.empty();
}
