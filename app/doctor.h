// zolmek --doctor: every step between pairing the remote and a typed key,
// in the order a person meets them, one line each: what was found and,
// when it is wrong, the one thing to do about it. The machine is looked at
// (app/doctor_linux.cpp, app/doctor_win32.cpp), never changed; what to say
// about what was found is decided here, from the facts alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/options.h"
#include "transport/device_lock.h"

// Whether this user may open a device node for reading and writing, and
// what on the node says why (Linux; on Windows `opens` and `error` only).
struct NodeAccess {
  std::string path = "";
  bool exists = true;
  bool opens = false;
  std::string error = "";  // why it does not open ("Permission denied")
  bool acl_for_user =
      false;  // an ACL entry for this user: logind's, at the seat
  bool tagged_uaccess = false;  // udev tagged it for the user at the seat
  std::string group = "";       // its group's name
  unsigned mode = 0;            // its permission bits
};

// A HID device of the remote's maker.
struct MakerDevice {
  enum class Bus : uint8_t { kBluetooth, kUsb, kOther };
  enum class Lock : uint8_t { kFree, kHeld, kUnknown };
  enum class Bond : uint8_t { kUnknown, kNeedsRoot, kBonded, kNotBonded };
  Bus bus = Bus::kOther;
  uint16_t product_id = 0;
  std::string name = "";  // the name it reports (HID_NAME, the product string)
  std::string driver = "";   // Linux: the kernel driver bound to it; "" none
  std::string address = "";  // its Bluetooth address, when known
  NodeAccess node;
  Lock lock = Lock::kFree;
  std::string holder = "";  // who holds it, as DescribeLockHolder says it
  long holder_pid = 0;
  bool held_by_own_service = false;  // this user's zolmek.service
  Bond bond = Bond::kUnknown;        // Bluetooth: paired with the sync button
  bool trusted = false;
};

// A udev rule file of zolmek's.
struct UdevRule {
  std::string path;
  bool group = false;  // gives the nodes to group zolmek (else uaccess)
};

// A key sound file and who plays it.
struct SoundFile {
  std::string player;  // "the console program", "the service"
  std::string path;    // "" none chosen
  std::string fault;   // why it gives no sound; "" a wave image
};

struct DoctorFacts {
  bool windows = false;
  bool root = false;
  std::string user;
  // Where the example files are (the group rule, the driver's blacklist).
  std::string examples;

  // BlueZ's ClassicBondedOnly in /etc/bluetooth/input.conf: "true",
  // "false", "" unset; nullopt without the file (Linux).
  std::optional<std::string> classic_bonded_only;
  bool input_conf_unreadable = false;

  std::vector<MakerDevice> devices;
  int paired_not_connected = 0;  // Windows: remotes paired but not there

  // Linux: zolmek's udev rules in effect, and what they rely on.
  std::optional<std::vector<UdevRule>> udev_rules;
  bool seat_manager = false;   // systemd-logind hands out the seat
  bool in_group_file = false;  // the group database lists the user in zolmek
  bool driver_blacklisted = false;  // hid_wiimote in /etc/modprobe.d
  std::optional<NodeAccess> uinput;
  bool uinput_module = false;

  std::string keymap_file;    // "" none: the built-in keys
  std::string keymap_places;  // where it was looked for
  bool keymap_named = false;  // by --keymap
  int keymap_faults = 0;
  std::string keymap_first_fault;  // "keymap.conf:2: unknown key 'bogus'"

  std::vector<SoundFile> sounds;
  std::string audio;  // the audio output found ("SDL's alsa driver, 1 output")
  std::string audio_fault;  // why there is none

  // Linux: the systemd user unit; `enabled` and `active` as systemctl
  // --user says them, "" when it could not be asked.
  struct Unit {
    std::string path;  // "" not installed
    std::string enabled;
    std::string active;
  };
  std::optional<Unit> unit;
  // Windows: the command started at logon ("" none), and whether the
  // program it names is there.
  struct Autostart {
    std::string command;
    bool program_there = false;
  };
  std::optional<Autostart> autostart;
};

struct DoctorLine {
  enum class Verdict : uint8_t {
    kOk,
    kNote,   // for information, or a step not checked
    kRoot,   // only root can tell
    kWarn,   // keys still come; a thing to do
    kFault,  // stands between the remote and a typed key
  };
  Verdict verdict;
  std::string text;  // what was found; " -> " what to do
};

// The checks' lines, in the order a person meets them.
std::vector<DoctorLine> Diagnose(const DoctorFacts& facts);
// A line as printed: "FAIL  /dev/uinput: ..."
std::string FormatDoctorLine(const DoctorLine& line);
// The last line, and the exit status: 0 when nothing stands in the way.
std::string DoctorSummary(const std::vector<DoctorLine>& lines);
int DoctorExitStatus(const std::vector<DoctorLine>& lines);

// Prints every line and the summary; returns the exit status.
int PrintDoctor(const DoctorFacts& facts);

// Platform: looks at the machine, changing nothing; the key map and key
// sound as `options` choose them.
DoctorFacts GatherDoctorFacts(const Options& options);
// The key map and the key sound files, for GatherDoctorFacts.
void GatherFileFacts(const Options& options, DoctorFacts& facts);
// Who holds the device at `path`, looked at without taking its lock.
// `own_service` is the holder kind that is this user's service.
void GatherLockFacts(const std::string& path, LockHolder::Kind own_service,
                     MakerDevice& device);
