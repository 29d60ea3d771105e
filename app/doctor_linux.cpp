// zolmek --doctor's look at a Linux machine: sysfs for the HID devices of
// the remote's maker, each node's mode, ACL and udev tags, /proc/locks for
// a holder, zolmek's udev rules and the modprobe files, BlueZ's files,
// systemctl for the user unit, a sound server's socket or an ALSA playback
// node. Nothing is opened for writing, no report is sent, no device is
// made and no sound server is started.
#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "app/doctor.h"
#include "protocol/wii_remote.h"
#include "transport/device_lock.h"

namespace {

// The whole file is read at once. A file that cannot be opened gives an empty string.
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Leaves out entries that begin with a dot, "." and ".." among them. The names are sorted so that
// reports come out in a stable order. A folder that cannot be opened gives an empty list.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The value of a "KEY=value" line; "" when there is none.
std::string Value(const std::string& text, const std::string& key) {
  // A newline is put before both the key and the text, so a match must start a line and a longer
  // key ending in this one is not found. For "A=1\nHID_ID=3" and HID_ID, the match is at 4 in the
  // prefixed text, and start = 4 + 8 - 1 = 11, the index of "3" in the text. A value with no
  // newline after it runs to the end.
  const std::string line = "\n" + key + "=";
  const size_t at = ("\n" + text).find(line);
  if (at == std::string::npos) return "";
  const size_t start = at + line.size() - 1;
  return text.substr(start, text.find('\n', start) - start);
}

// Strips spaces, tabs and carriage returns at both ends. For "  ab \r", start is 2 and the last
// kept index is 3, which gives "ab". A line that is all blanks gives "".
std::string Trimmed(const std::string& text) {
  const size_t start = text.find_first_not_of(" \t\r");
  if (start == std::string::npos) return "";
  return text.substr(start, text.find_last_not_of(" \t\r") - start + 1);
}

// Whether the node's access ACL gives this user reading and writing, as
// logind's uaccess does for the user at the seat.
bool AclGivesUser(const char* path) {
  struct Entry {
    uint16_t tag, perm;
    uint32_t id;
  };
  // Room for a 4-byte header and 32 entries of 8 bytes each. A larger ACL makes getxattr fail.
  unsigned char acl[4 + 32 * sizeof(Entry)];
  const ssize_t size =
      getxattr(path, "system.posix_acl_access", acl, sizeof acl);
  // A failed getxattr returns -1, so the loop never runs and the answer is false, the same as for
  // a node with no ACL.
  for (ssize_t at = 4; at + ssize_t{sizeof(Entry)} <= size;
       at += sizeof(Entry)) {
    Entry entry;
    // The entry is copied out rather than cast, since entries in the byte buffer need not be
    // aligned.
    std::memcpy(&entry, acl + at, sizeof entry);
    constexpr uint16_t kUser = 0x02, kReadWrite = 0x06;
    // Only a named-user entry for the effective user that has both the read and the write bits
    // counts. Group and mask entries are not weighed.
    if (entry.tag == kUser && entry.id == geteuid() &&
        (entry.perm & kReadWrite) == kReadWrite) {
      return true;
    }
  }
  return false;
}

NodeAccess Node(const std::string& path) {
  NodeAccess node;
  node.path = path;
  struct stat status;
  // A node that cannot be stat'ed is reported as missing with the reason, and no other field is
  // filled.
  if (stat(path.c_str(), &status) != 0) {
    node.exists = false;
    node.error = std::strerror(errno);
    return node;
  }
  // Keeps the permission bits together with setuid, setgid and sticky, and drops the file type.
  node.mode = status.st_mode & 07777;
  const group* owner = getgrgid(status.st_gid);
  // Falls back to the numeric group id when the group database has no name for it.
  node.group =
      owner != nullptr ? owner->gr_name : std::to_string(status.st_gid);
  // Judged with access() instead of opening, so the device itself is never opened. The error text
  // is kept only when access is refused.
  node.opens = access(path.c_str(), R_OK | W_OK) == 0;
  if (!node.opens) node.error = std::strerror(errno);
  node.acl_for_user = AclGivesUser(path.c_str());
  // udev's database of the node: "G:" lines are its tags.
  const std::string data =
      ReadText("/run/udev/data/c" + std::to_string(major(status.st_rdev)) +
               ":" + std::to_string(minor(status.st_rdev)));
  // Newlines on both sides match a whole "G:uaccess" line, and the prepended newline lets the
  // first line match too. A missing database file means no tag.
  node.tagged_uaccess =
      ("\n" + data).find("\nG:uaccess\n") != std::string::npos;
  return node;
}

// What BlueZ keeps of a paired device (root's alone): a [LinkKey] when it
// is bonded, Trusted=true when trusted.
MakerDevice::Bond BondOf(const std::string& address, bool& trusted) {
  const std::string folder = "/var/lib/bluetooth";
  // With no address or no BlueZ state folder, the bond cannot be judged.
  if (address.empty() || access(folder.c_str(), F_OK) != 0) {
    return MakerDevice::Bond::kUnknown;
  }
  // Listing the folder needs both read and search rights.
  if (access(folder.c_str(), R_OK | X_OK) != 0) {
    return MakerDevice::Bond::kNeedsRoot;
  }
  // Adapters are tried in sorted order, and the first one that holds this address decides.
  // `trusted` is written only then; otherwise it keeps the caller's value.
  for (const std::string& adapter : Names(folder)) {
    const std::string info = folder + "/" + adapter + "/" + address + "/info";
    if (access(info.c_str(), F_OK) != 0) continue;
    const std::string text = ReadText(info);
    trusted = text.find("\nTrusted=true") != std::string::npos;
    return text.find("[LinkKey]") != std::string::npos
               ? MakerDevice::Bond::kBonded
               : MakerDevice::Bond::kNotBonded;
  }
  return MakerDevice::Bond::kNotBonded;  // connected, never paired
}

std::vector<MakerDevice> MakerDevices() {
  std::vector<MakerDevice> devices;
  for (const std::string& hidraw : Names("/sys/class/hidraw")) {
    const std::string uevent =
        ReadText("/sys/class/hidraw/" + hidraw + "/device/uevent");
    unsigned bus = 0, vendor = 0, product = 0;
    // HID_ID holds bus, vendor and product in hex. For example, "0003:00001234:00005678" gives bus
    // 3, vendor 0x1234 and product 0x5678. A node with a missing or malformed line is skipped,
    // just like one from another vendor.
    if (std::sscanf(Value(uevent, "HID_ID").c_str(), "%x:%x:%x", &bus, &vendor,
                    &product) != 3 ||
        vendor != kRemoteVendorId) {
      continue;
    }
    MakerDevice device;
    // Bus 5 is taken as Bluetooth and bus 3 as USB. Any other value is kOther.
    device.bus = bus == 5   ? MakerDevice::Bus::kBluetooth
                 : bus == 3 ? MakerDevice::Bus::kUsb
                            : MakerDevice::Bus::kOther;
    device.product_id = static_cast<uint16_t>(product);
    device.name = Value(uevent, "HID_NAME");
    device.driver = Value(uevent, "DRIVER");
    device.node = Node("/dev/" + hidraw);
    GatherLockFacts(device.node.path, LockHolder::Kind::kUserService, device);
    if (device.bus == MakerDevice::Bus::kBluetooth) {
      device.address = Value(uevent, "HID_UNIQ");
      // Upper-cased to match BlueZ's per-device folder names, which BondOf joins into a path.
      for (char& c : device.address) c = static_cast<char>(std::toupper(c));
      device.bond = BondOf(device.address, device.trusted);
    }
    devices.push_back(device);
  }
  return devices;
}

// zolmek's rule files as udev reads them: a file in /etc hides one of the
// same name further down; one that neither tags nor groups (a mask) counts
// as none.
std::vector<UdevRule> UdevRules() {
  std::vector<UdevRule> rules;
  std::set<std::string> names, folders;
  for (const char* folder :
       {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/local/lib/udev/rules.d",
        "/usr/lib/udev/rules.d", "/lib/udev/rules.d"}) {
    // Each folder is resolved first. A folder reached a second time through a link is skipped, so
    // its files do not count twice. A folder that does not exist is skipped as well.
    char* real = realpath(folder, nullptr);
    const bool seen = real == nullptr || !folders.insert(real).second;
    std::free(real);
    if (seen) continue;
    for (const std::string& name : Names(folder)) {
      // The name is inserted before the file's content is read. That is how a masking file still
      // hides later files of the same name.
      if (name.rfind("70-zolmek", 0) != 0 || !name.ends_with(".rules") ||
          !names.insert(name).second) {
        continue;
      }
      const std::string path = std::string(folder) + "/" + name;
      const std::string text = ReadText(path);
      // `group` records whether the rule names the zolmek group. Without that, a file counts only
      // if "uaccess" appears anywhere in it.
      const bool group = text.find("GROUP=\"zolmek\"") != std::string::npos;
      if (group || text.find("uaccess") != std::string::npos) {
        rules.push_back({path, group});
      }
    }
  }
  return rules;
}

bool DriverBlacklisted() {
  for (const char* folder : {"/etc/modprobe.d", "/run/modprobe.d",
                             "/usr/lib/modprobe.d", "/lib/modprobe.d"}) {
    // Every file in each folder is read, whatever its suffix, and the first matching line anywhere
    // ends the search.
    for (const std::string& name : Names(folder)) {
      std::istringstream lines(ReadText(std::string(folder) + "/" + name));
      for (std::string line; std::getline(lines, line);) {
        const std::string words = Trimmed(line);
        // Only a whole line counts, after trimming. Both spellings are checked, since modprobe
        // treats - and _ alike in module names.
        if (words == "blacklist hid_wiimote" ||
            words == "blacklist hid-wiimote") {
          return true;
        }
      }
    }
  }
  return false;
}

// Reads the group database, not this process's own groups. It is true when zolmek is the user's
// primary group or lists the user, and false when either one is unknown.
bool UserInGroupFile(const passwd* user) {
  const group* zolmek = getgrnam("zolmek");
  if (zolmek == nullptr || user == nullptr) return false;
  if (user->pw_gid == zolmek->gr_gid) return true;
  for (char** member = zolmek->gr_mem; *member != nullptr; ++member) {
    if (std::strcmp(*member, user->pw_name) == 0) return true;
  }
  return false;
}

void ReadBluezSettings(DoctorFacts& facts) {
  const char path[] = "/etc/bluetooth/input.conf";
  if (access(path, F_OK) != 0) return;
  if (access(path, R_OK) != 0) {
    facts.input_conf_unreadable = true;
    return;
  }
  std::istringstream lines(ReadText(path));
  // Reset only once the file proves readable, so a missing or unreadable file leaves the field as
  // it was.
  facts.classic_bonded_only = "";
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find('=');
    // Each line is split at its first '='. A later ClassicBondedOnly line overrides an earlier
    // one. "#ClassicBondedOnly=false" is skipped, because its trimmed key keeps the '#'.
    if (equals != std::string::npos &&
        Trimmed(line.substr(0, equals)) == "ClassicBondedOnly") {
      facts.classic_bonded_only = Trimmed(line.substr(equals + 1));
    }
  }
}

// Where SDL would play, found without opening anything or starting a
// sound server: a sound server's socket, else an ALSA playback node this
// user may open.
void FindAudioOutput(const std::string& user, DoctorFacts& facts) {
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  // A non-empty SDL_AUDIODRIVER decides for SDL, so nothing else is looked at.
  if (driver != nullptr && driver[0] != '\0') {
    facts.audio = std::string("SDL_AUDIODRIVER=") + driver + " chooses it";
    return;
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  for (const auto& [server, socket] :
       {std::pair{"PipeWire", "/pipewire-0"},
        std::pair{"PulseAudio", "/pulse/native"}}) {
    const std::string path =
        std::string(runtime != nullptr ? runtime : "") + socket;
    // PipeWire's socket is tried before PulseAudio's, both under XDG_RUNTIME_DIR. Without that
    // variable, neither is tried.
    if (runtime != nullptr && access(path.c_str(), R_OK | W_OK) == 0) {
      facts.audio = std::string(server) + " at " + path;
      return;
    }
  }
  std::string refused;
  for (const std::string& name : Names("/dev/snd")) {
    // Playback nodes have names like pcmC0D0p: card and device numbers, then "p". Capture nodes
    // end in "c" and are skipped.
    if (name.rfind("pcmC", 0) != 0 || !name.ends_with("p")) continue;
    const NodeAccess node = Node("/dev/snd/" + name);
    if (node.opens) {
      facts.audio = "ALSA's " + node.path;
      return;
    }
    // Only the first refused node is described, and it is reported only if no later node opens.
    if (refused.empty()) {
      refused = "ALSA's " + node.path + " is not open to " + user + " (group " +
                node.group + ")";
    }
  }
  facts.audio_fault =
      refused.empty() ? "no sound server and no ALSA playback device" : refused;
}

// The first word systemctl --user prints for a question about zolmek's
// unit; "" when it could not be asked.
std::string AskSystemctl(const char* question) {
  // stderr is dropped, so a failed question gives no output and an empty answer.
  const std::string command = std::string("systemctl --user ") + question +
                              " zolmek.service 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  char word[64] = "";
  // Reads one whitespace-delimited word of up to 63 characters, such as "active" or "enabled". If
  // nothing is read, the word stays empty.
  if (std::fscanf(pipe, "%63s", word) != 1) word[0] = '\0';
  pclose(pipe);
  return word;
}

void CheckUnit(const passwd* user, DoctorFacts& facts) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::string home = user != nullptr ? user->pw_dir : "";
  // XDG_CONFIG_HOME is used only when it is an absolute path. Otherwise the path is the home
  // folder plus /.config, which is just /.config when the user is unknown.
  const std::string own = config != nullptr && config[0] == '/'
                              ? std::string(config)
                              : home + "/.config";
  const bool systemctl = access("/usr/bin/systemctl", X_OK) == 0 ||
                         access("/bin/systemctl", X_OK) == 0;
  DoctorFacts::Unit unit;
  for (const std::string& folder :
       {own + "/systemd/user", std::string("/etc/systemd/user"),
        std::string("/usr/local/lib/systemd/user"),
        std::string("/usr/lib/systemd/user"),
        std::string("/lib/systemd/user")}) {
    // The user's own folder is checked first, and the first folder that has the unit wins.
    if (access((folder + "/zolmek.service").c_str(), F_OK) == 0) {
      unit.path = folder + "/zolmek.service";
      break;
    }
  }
  // When there is neither systemctl nor a unit file, facts.unit is left untouched.
  if (!systemctl && unit.path.empty()) return;  // no systemd here
  // A unit found without systemctl is reported by its path alone. Systemctl without a unit records
  // an empty path.
  if (systemctl && !unit.path.empty()) {
    unit.active = AskSystemctl("is-active");
    unit.enabled = AskSystemctl("is-enabled");
  }
  facts.unit = unit;
}

}  // namespace

DoctorFacts GatherDoctorFacts(const Options& options) {
  DoctorFacts facts;
  const passwd* user = getpwuid(geteuid());
  // Falls back to the numeric effective uid when the user database has no entry.
  facts.user = user != nullptr ? user->pw_name : std::to_string(geteuid());
  facts.root = geteuid() == 0;
  // Uses the installed examples folder when it exists, and the relative "packaging" otherwise.
  facts.examples = access(ZOLMEK_EXAMPLES_DIR, F_OK) == 0 ? ZOLMEK_EXAMPLES_DIR
                                                          : "packaging";
  ReadBluezSettings(facts);
  facts.devices = MakerDevices();
  facts.udev_rules = UdevRules();
  facts.seat_manager = access("/run/systemd/seats", F_OK) == 0;
  facts.in_group_file = UserInGroupFile(user);
  facts.driver_blacklisted = DriverBlacklisted();
  facts.uinput = Node("/dev/uinput");
  // The uinput module counts as loaded when its sysfs folder exists, whether or not /dev/uinput
  // opens.
  facts.uinput_module = access("/sys/module/uinput", F_OK) == 0;

  GatherFileFacts(options, facts);
  // Runs after facts.user is set, because a refused ALSA node's message names that user.
  FindAudioOutput(facts.user, facts);
  CheckUnit(user, facts);
  return facts;
}
