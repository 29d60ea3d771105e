/*
 * Turns a DoctorFacts snapshot into verdict lines, a summary and an exit status, without looking
 * at the machine itself. Doctor picks out the remotes among the devices once, in its constructor.
 * Run then calls each check in a fixed order, and every check appends to one shared vector of
 * lines. Checks that concern a remote run once for each remote, in the order of the devices. Each
 * line's text tells what was found and, when something is wrong, gives the action after " -> ".
 * PrintDoctor prints the lines and the summary, and returns 1 when any line is a fault.
 */
#include "app/doctor.h"

#include <cstdio>

#include "protocol/wii_remote.h"

namespace {

using Verdict = DoctorLine::Verdict;
using Bus = MakerDevice::Bus;

// The names hid-wiimote tells the maker's devices with the remote's ids
// apart by.
constexpr char kBalanceBoardName[] = "Nintendo RVL-WBC-01";
constexpr char kProControllerName[] = "Nintendo RVL-CNT-01-UC";

// Gives four uppercase hex digits for the vendor and four for the product, so a product id of 0x1A
// ends in ":001A". The 16-byte buffer holds the 9 characters and the NUL.
std::string Ids(uint16_t product_id) {
  char ids[16];
  std::snprintf(ids, sizeof ids, "%04X:%04X", kRemoteVendorId, product_id);
  return ids;
}

// What the device is: "a Wii Remote", or another device of the maker.
std::string Kind(const MakerDevice& device) {
  // Names are tested before product ids, so a device that reports a remote's ids under one of
  // these names is not taken for a remote. A device with no known name and no known id gives "".
  if (device.name == kBalanceBoardName) return "a Balance Board";
  if (device.name == kProControllerName) return "a Wii U Pro Controller";
  if (device.product_id == kRemoteProductId) return "a Wii Remote";
  if (device.product_id == kRemotePlusProductId) return "a Wii Remote Plus";
  return "";
}

// rfind at position 0 is a prefix test, so both remote kinds match. Other kinds and "" do not.
bool IsRemote(const MakerDevice& device) {
  return Kind(device).rfind("a Wii Remote", 0) == 0;
}

const char* BusName(Bus bus) {
  return bus == Bus::kBluetooth ? "Bluetooth"
         : bus == Bus::kUsb     ? "USB"
                                : "another bus";
}

// Holds the facts by reference, and remotes_ points into f_.devices. The facts must therefore
// outlive the Doctor and keep their devices unchanged while Run works. Diagnose keeps both rules
// by running a temporary.
class Doctor {
 public:
  explicit Doctor(const DoctorFacts& facts) : f_(facts) {
    for (const MakerDevice& device : f_.devices) {
      if (IsRemote(device)) remotes_.push_back(&device);
    }
  }

  // The root note comes first because it colours every access line after it. Rules runs before the
  // access lines because Access's last advice refers to the rule reported "above". lines_ only
  // grows, and Run returns a copy of it.
  std::vector<DoctorLine> Run() {
    if (f_.root) {
      Say(Verdict::kNote,
          "run as root, who may open every node: run zolmek --doctor as the "
          "user who runs zolmek to check theirs");
    }
    Pairing();
    Remotes();
    for (const MakerDevice* remote : remotes_) {
      Bond(*remote);
      Driver(*remote);
    }
    Rules();
    for (const MakerDevice* remote : remotes_) {
      // Access returns its line instead of appending it, so Uinput can use the same logic with a
      // different command for applying the rule again.
      Say(Access(remote->node, Label(*remote),
                 "sudo udevadm control --reload && sudo udevadm trigger"));
      Lock(*remote);
    }
    Uinput();
    Keymap();
    Sound();
    Service();
    return lines_;
  }

 private:
  void Say(Verdict verdict, const std::string& text) {
    lines_.push_back({verdict, text});
  }
  void Say(const DoctorLine& line) { lines_.push_back(line); }

  bool Windows() const { return f_.windows; }

  // The node on Linux; on Windows, whose interface paths are long, "the
  // remote" or its number among several.
  std::string Label(const MakerDevice& remote) const {
    if (!Windows()) return remote.node.path;
    if (remotes_.size() == 1) return "the remote";
    for (size_t i = 0; i < remotes_.size(); ++i) {
      if (remotes_[i] == &remote) return "remote " + std::to_string(i + 1);
    }
    return "";
  }

  // The unreadable file wins and ends the check. With no file (nullopt) nothing is said. Any value
  // other than "false", "" included, counts as bonded-only. That is fine if some remote is already
  // connected over Bluetooth, and otherwise a warning.
  void Pairing() {
    if (f_.input_conf_unreadable) {
      Say(Verdict::kRoot,
          "pairing: /etc/bluetooth/input.conf cannot be read as " + f_.user +
              " -> sudo zolmek --doctor reads it");
      return;
    }
    if (!f_.classic_bonded_only) return;
    if (*f_.classic_bonded_only == "false") {
      Say(Verdict::kOk,
          "pairing: BlueZ takes remotes that are not bonded too "
          "(ClassicBondedOnly=false in /etc/bluetooth/input.conf)");
      return;
    }
    const std::string setting =
        f_.classic_bonded_only->empty()
            ? "(ClassicBondedOnly is not set in /etc/bluetooth/input.conf)"
            : "(ClassicBondedOnly=" + *f_.classic_bonded_only +
                  " in /etc/bluetooth/input.conf)";
    for (const MakerDevice* remote : remotes_) {
      if (remote->bus == Bus::kBluetooth) {
        Say(Verdict::kOk, "pairing: BlueZ takes bonded remotes only " +
                              setting + ", and the remote is connected");
        return;
      }
    }
    Say(Verdict::kWarn,
        "pairing: BlueZ takes bonded remotes only " + setting +
            " -> pair the remote with the red sync button, which bonds it");
  }

  // Every device of the maker gets a line, remote or not. A fault comes only when there are no
  // remotes. Remotes paired but not connected take precedence over the platform's "none paired" or
  // "none connected" advice.
  void Remotes() {
    for (const MakerDevice& device : f_.devices) {
      if (IsRemote(device)) {
        Say(Verdict::kOk, "remote: " + Kind(device) + " (" +
                              Ids(device.product_id) + ") on " +
                              BusName(device.bus) + " at " + device.node.path);
      } else {
        const std::string kind = Kind(device);
        Say(Verdict::kNote,
            device.node.path + ": " +
                (kind.empty() ? "a device of the remote's maker" : kind) +
                " (" + Ids(device.product_id) + ", \"" + device.name +
                "\"), not a remote: zolmek leaves it alone");
      }
    }
    if (!remotes_.empty()) return;
    if (f_.paired_not_connected > 0) {
      Say(Verdict::kFault,
          "remote: paired, but not connected -> press a button on it (1+2 "
          "if it was paired with them)");
    } else if (Windows()) {
      Say(Verdict::kFault,
          "remote: none paired (" + Ids(kRemoteProductId) + " or " +
              Ids(kRemotePlusProductId) +
              ") -> Settings, Bluetooth & devices, Add device: press its red "
              "sync button and pick Nintendo RVL-CNT-01");
    } else {
      Say(Verdict::kFault,
          "remote: none connected (" + Ids(kRemoteProductId) + " or " +
              Ids(kRemotePlusProductId) +
              ") -> press its red sync button, then in bluetoothctl: scan "
              "on, and pair, trust and connect its address");
    }
  }

  // kUnknown says nothing. When the address is unknown, the literal ADDRESS stands in the command
  // so it still reads as one to fill in.
  void Bond(const MakerDevice& remote) {
    const std::string label = Label(remote) + ": ";
    const std::string address =
        remote.address.empty() ? "ADDRESS" : remote.address;
    switch (remote.bond) {
      case MakerDevice::Bond::kUnknown:
        return;
      case MakerDevice::Bond::kNeedsRoot:
        Say(Verdict::kRoot, label +
                                "whether it is bonded (and so reconnects by "
                                "itself) only root can read -> sudo zolmek "
                                "--doctor");
        return;
      case MakerDevice::Bond::kBonded:
        if (remote.trusted) {
          Say(Verdict::kOk, label +
                                "bonded and trusted: it reconnects by "
                                "itself");
        } else {
          Say(Verdict::kWarn, label +
                                  "bonded but not trusted: it does not "
                                  "reconnect by itself -> bluetoothctl trust " +
                                  address);
        }
        return;
      case MakerDevice::Bond::kNotBonded:
        Say(Verdict::kWarn,
            label +
                "not bonded (paired with 1+2): it has to be paired again "
                "after every power-off -> bluetoothctl remove " +
                address + ", then pair it with the red sync button");
        return;
    }
  }

  // An empty driver says nothing, and any driver but "wiimote" is fine. With hid-wiimote bound and
  // already blacklisted, the advice drops the copy step and begins at "sudo modprobe -r".
  void Driver(const MakerDevice& remote) {
    if (remote.driver.empty()) return;
    if (remote.driver != "wiimote") {
      Say(Verdict::kOk, Label(remote) + ": kernel driver " + remote.driver +
                            " (hid-wiimote kept off)");
      return;
    }
    Say(Verdict::kFault,
        Label(remote) +
            ": the kernel's hid-wiimote driver is bound to it and takes the "
            "replies zolmek waits for -> " +
            (f_.driver_blacklisted
                 ? ""
                 : "sudo cp " + f_.examples +
                       "/zolmek-blacklist.conf /etc/modprobe.d/ && ") +
            "sudo modprobe -r hid_wiimote, then reconnect the remote");
  }

  // Whether the nodes open without zolmek's rule: a remote's, and
  // /dev/uinput when it is there.
  bool NodesOpen() const {
    bool open = !remotes_.empty() &&
                (!f_.uinput || !f_.uinput->exists || f_.uinput->opens);
    for (const MakerDevice* remote : remotes_) open &= remote->node.opens;
    return open || f_.root;
  }

  // nullopt says nothing. An empty list is only a note when NodesOpen shows nothing needs the
  // rule, and a fault otherwise. Found rules are listed with their kind. Uaccess rules alone need
  // systemd-logind, so without it and without a group rule the result is a fault. One group rule
  // among them is enough for ok.
  void Rules() {
    if (!f_.udev_rules) return;
    if (f_.udev_rules->empty()) {
      Say(NodesOpen() ? Verdict::kNote : Verdict::kFault,
          "udev rule: none of zolmek's (70-zolmek*.rules in "
          "/etc/udev/rules.d, /usr/lib/udev/rules.d) -> sudo cp "
          "packaging/70-zolmek.rules /etc/udev/rules.d/ (from zolmek's "
          "source), then sudo udevadm control --reload && sudo udevadm "
          "trigger");
      return;
    }
    std::string files;
    bool group = false;
    for (const UdevRule& rule : *f_.udev_rules) {
      files += (files.empty() ? "" : ", ") + rule.path +
               (rule.group ? " (group zolmek)" : " (uaccess: the seat's user)");
      group |= rule.group;
    }
    if (!group && !f_.seat_manager) {
      Say(Verdict::kFault,
          "udev rule: " + files +
              ", but no systemd-logind runs to hand out the seat -> use the "
              "group rule instead: " +
              f_.examples + "/70-zolmek-group.rules (man zolmek, PERMISSIONS)");
      return;
    }
    Say(Verdict::kOk, "udev rule: " + files);
  }

  // Whether `user` may open the node, why, and what would let them.
  DoctorLine Access(const NodeAccess& node, const std::string& label,
                    const std::string& reapply) const {
    if (f_.root) return {Verdict::kNote, label + ": root may open it"};
    if (node.opens) {
      std::string why;
      if (node.acl_for_user) {
        why = " (the seat's ACL for " + f_.user + ": uaccess)";
      } else if (node.group == "zolmek") {
        why = " (group zolmek)";
      } else if ((node.mode & 06) == 06) {
        why = " (anyone may)";
      }
      return {Verdict::kOk, label + ": " + (Windows() ? "you" : f_.user) +
                                " may read and write it" + why};
    }
    if (Windows()) {
      return {Verdict::kFault,
              label + ": cannot be opened: " + node.error +
                  " -> end the program that has it open, or pair it again"};
    }
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", node.mode & 07777);
    const std::string found = label + ": " + f_.user + " may not open it (" +
                              node.error + "; group " + node.group + ", mode " +
                              mode + (node.tagged_uaccess ? ", uaccess" : "") +
                              ") -> ";
    // in_group_file tells apart a user already listed in the group, who needs a new login, from
    // one who must be added first.
    if (node.group == "zolmek") {
      return {Verdict::kFault,
              found + (f_.in_group_file
                           ? "log out and in again: this session began "
                             "before " +
                                 f_.user + " joined group zolmek"
                           : "sudo usermod -aG zolmek " + f_.user +
                                 ", then log in again")};
    }
    if (node.tagged_uaccess) {
      return {Verdict::kFault,
              found + (f_.seat_manager
                           ? "use it from your session in front at the "
                             "machine (for remote logins, the group rule: "
                             "man zolmek, PERMISSIONS)"
                           : "no systemd-logind hands out the seat here: use "
                             "the group rule, " +
                                 f_.examples +
                                 "/70-zolmek-group.rules (man zolmek, "
                                 "PERMISSIONS)")};
    }
    return {Verdict::kFault,
            found + (f_.udev_rules && !f_.udev_rules->empty()
                         ? "the rule came after the node was made: " + reapply
                         : "install zolmek's udev rule (above)")};
  }

  // A lock of kHeld falls through to the holder. If the holder is this user's service, that is
  // fine. Otherwise it is a fault, and rerunning as root is suggested only when the pid is unknown
  // and the doctor is not root already.
  void Lock(const MakerDevice& remote) {
    const std::string label = Label(remote) + ": ";
    switch (remote.lock) {
      case MakerDevice::Lock::kFree:
        Say(Verdict::kOk, label + "no other program holds it");
        return;
      case MakerDevice::Lock::kUnknown:
        Say(Verdict::kNote,
            label + "whether another program holds it cannot be told here");
        return;
      case MakerDevice::Lock::kHeld:
        break;
    }
    if (remote.held_by_own_service) {
      Say(Verdict::kOk, label + "driven by your zolmek service (pid " +
                            std::to_string(remote.holder_pid) + ")");
    } else {
      Say(Verdict::kFault, label + "in use by " + remote.holder +
                               (remote.holder_pid > 0 || f_.root
                                    ? ""
                                    : " -> sudo zolmek --doctor names it"));
    }
  }

  // nullopt says nothing. An existing node goes through Access with a module-reload command. A
  // missing node is a fault, and the advice depends on whether the module is loaded.
  void Uinput() {
    if (!f_.uinput) return;
    if (f_.uinput->exists) {
      Say(Access(*f_.uinput, f_.uinput->path,
                 "sudo udevadm control --reload && sudo modprobe -r uinput "
                 "&& sudo modprobe uinput"));
      return;
    }
    Say(Verdict::kFault,
        f_.uinput->path +
            (f_.uinput_module
                 ? ": not there, though the uinput module is loaded -> sudo "
                   "modprobe -r uinput && sudo modprobe uinput"
                 : ": not there, the uinput module is not loaded -> sudo "
                   "modprobe uinput, and for every boot: echo uinput | sudo "
                   "tee /etc/modules-load.d/uinput.conf"));
  }

  // The fault count decides first. One fault is quoted, and three give "has 3 faults, the first
  // ...". The check command names the file only when --keymap named it. With no faults and no
  // file, the built-in keys are reported.
  void Keymap() {
    const std::string check =
        "zolmek --check-keymap" +
        (f_.keymap_named ? " " + f_.keymap_file : std::string());
    if (f_.keymap_faults == 1) {
      Say(Verdict::kFault, "key map: " + f_.keymap_first_fault + " -> " +
                               check + " checks it once mended");
    } else if (f_.keymap_faults > 1) {
      Say(Verdict::kFault, "key map: " + f_.keymap_file + " has " +
                               std::to_string(f_.keymap_faults) +
                               " faults, the first " + f_.keymap_first_fault +
                               " -> " + check + " lists them");
    } else if (f_.keymap_file.empty()) {
      Say(Verdict::kOk, "key map: none (looked for " + f_.keymap_places +
                            "): the built-in keys");
    } else {
      Say(Verdict::kOk, "key map: " + f_.keymap_file + ", no faults");
    }
  }

  // Each sound entry is a note when it has no path (its fault is the reason), ok when it has no
  // fault, and a warning otherwise. For the device, a fault wins over a found output, and when
  // both are empty nothing is said.
  void Sound() {
    for (const SoundFile& sound : f_.sounds) {
      const std::string label = "key sound (" + sound.player + "): ";
      if (sound.path.empty()) {
        Say(Verdict::kNote, label + "none, " + sound.fault);
      } else if (sound.fault.empty()) {
        Say(Verdict::kOk, label + sound.path + ", a wave image");
      } else {
        Say(Verdict::kWarn,
            label + sound.path + ": " + sound.fault + "; no click -> " +
                (sound.path == "test1.wav" ? "run zolmek where test1.wav is, "
                                             "or name one with --sound FILE"
                                           : "name one with --sound FILE"));
      }
    }
    if (!f_.audio_fault.empty()) {
      Say(Verdict::kWarn,
          "sound device: " + f_.audio_fault +
              "; keys come without the click -> " +
              (Windows() ? "Settings, System, Sound"
                         : "a desktop session's sound server, or group audio"));
    } else if (!f_.audio.empty()) {
      Say(Verdict::kOk, "sound device: " + f_.audio);
    }
  }

  void Service() {
    // The unit's cases are tried in this order: not installed, state not askable, active, failed,
    // enabled but in another state, and installed but not enabled. For example, enabled="enabled"
    // with active="inactive" is a fault advising systemctl --user start.
    if (f_.unit) {
      const DoctorFacts::Unit& unit = *f_.unit;
      const std::string label = "service: ";
      if (unit.path.empty()) {
        Say(Verdict::kNote,
            label +
                "no user unit zolmek.service installed (the package installs "
                "it; the console program needs none)");
      } else if (unit.active.empty()) {
        Say(Verdict::kNote, label + unit.path +
                                "; whether it is enabled and running cannot "
                                "be asked (no systemd user manager)");
      } else if (unit.active == "active") {
        Say(unit.enabled == "enabled" ? Verdict::kOk : Verdict::kNote,
            label + "running" +
                (unit.enabled == "enabled"
                     ? ", enabled at login"
                     : ", not enabled -> systemctl --user enable zolmek "
                       "starts it at every login"));
      } else if (unit.active == "failed") {
        Say(Verdict::kFault, label +
                                 "failed -> journalctl --user -u zolmek -n 20 "
                                 "says why");
      } else if (unit.enabled == "enabled") {
        Say(Verdict::kFault,
            label + "enabled, but " + unit.active +
                (unit.active == "inactive"
                     ? " -> systemctl --user start zolmek"
                     : " -> journalctl --user -u zolmek -n 20 says why"));
      } else {
        Say(Verdict::kNote,
            label +
                "installed, not enabled (the console program runs without it) "
                "-> systemctl --user enable --now zolmek keeps it running");
      }
    }
    // An empty command means autostart is off. A set command is checked only by whether the
    // program it names is there.
    if (f_.autostart) {
      const DoctorFacts::Autostart& autostart = *f_.autostart;
      if (autostart.command.empty()) {
        Say(Verdict::kNote,
            "autostart: off -> zolmek --autostart on starts the service at "
            "every logon");
      } else if (autostart.program_there) {
        Say(Verdict::kOk, "autostart: " + autostart.command + " at logon");
      } else {
        Say(Verdict::kFault, "autostart: " + autostart.command +
                                 " names a program that is not there -> "
                                 "zolmek --autostart on");
      }
    }
  }

  const DoctorFacts& f_;
  std::vector<const MakerDevice*> remotes_;
  std::vector<DoctorLine> lines_;
};

int Count(const std::vector<DoctorLine>& lines, Verdict verdict) {
  int count = 0;
  // The comparison adds 1 or 0 to the count.
  for (const DoctorLine& line : lines) count += line.verdict == verdict;
  return count;
}

}  // namespace

std::vector<DoctorLine> Diagnose(const DoctorFacts& facts) {
  return Doctor(facts).Run();
}

std::string FormatDoctorLine(const DoctorLine& line) {
  // Indexed by the verdict's underlying value, so the order must match Verdict's order, kOk
  // through kFault. Each tag is four characters wide, so the texts line up.
  static const char* const kTags[] = {"ok  ", "note", "root", "warn", "FAIL"};
  return std::string(kTags[static_cast<int>(line.verdict)]) + "  " + line.text;
}

// Two faults, one warning and no root lines give "not ready: 2 to fix (FAIL); 1 warn". With no
// faults the text begins with "ready".
std::string DoctorSummary(const std::vector<DoctorLine>& lines) {
  const int faults = Count(lines, Verdict::kFault);
  const int warnings = Count(lines, Verdict::kWarn);
  const int root = Count(lines, Verdict::kRoot);
  std::string summary =
      faults > 0 ? "not ready: " + std::to_string(faults) + " to fix (FAIL)"
                 : "ready: nothing stands between the remote and a typed key";
  if (warnings > 0) summary += "; " + std::to_string(warnings) + " warn";
  if (root > 0) {
    summary += "; " + std::to_string(root) + " only root can check";
  }
  return summary;
}

int DoctorExitStatus(const std::vector<DoctorLine>& lines) {
  // Only faults decide the status. Warnings and root-only lines still exit 0.
  return Count(lines, Verdict::kFault) > 0 ? 1 : 0;
}

// Prints the lines first and the summary last.
int PrintDoctor(const DoctorFacts& facts) {
  const std::vector<DoctorLine> lines = Diagnose(facts);
  for (const DoctorLine& line : lines) {
    std::printf("%s\n", FormatDoctorLine(line).c_str());
  }
  std::printf("%s\n", DoctorSummary(lines).c_str());
  return DoctorExitStatus(lines);
}
