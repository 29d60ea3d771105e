// zolmek --doctor's decisions: one table of machine states, each a ready
// machine with one thing changed, and the lines that must say it.
#include "app/doctor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using Bond = MakerDevice::Bond;
using Lock = MakerDevice::Lock;

// A node the user opens through the seat's ACL and its uaccess tag, although group root and mode
// 0600 alone would refuse it. ReadyLinux gives it to both the remote and /dev/uinput, so
// RootsAlone's cases expect "group root, mode 0600" in their refusals.
const NodeAccess kAtTheSeat = {.path = "/dev/hidraw3",
                               .opens = true,
                               .acl_for_user = true,
                               .tagged_uaccess = true,
                               .group = "root",
                               .mode = 0600};

// A Linux desktop where everything is ready and the service drives the
// remote.
DoctorFacts ReadyLinux() {
  // Every fact is set so that Diagnose gives only ok lines. ReadyLinuxMachine compares the whole
  // output, so a fact added here that brings a new line changes that case's list.
  DoctorFacts f;
  f.user = "ann";
  f.examples = "/usr/share/doc/zolmek/examples";
  // "false" gives the ok pairing line. An empty value, as in
  // NoRemoteWhereBlueZTakesBondedOnesOnly, gives the warning that ClassicBondedOnly is not set.
  f.classic_bonded_only = "false";
  // The one device that Remote() reaches as devices[0]. A case that clears devices must not call
  // Remote afterwards.
  f.devices = {{.bus = MakerDevice::Bus::kBluetooth,
                .product_id = 0x0306,
                .name = "Nintendo RVL-CNT-01",
                .driver = "hid-generic",
                .address = "00:1F:32:AA:BB:CC",
                .node = kAtTheSeat,
                .lock = Lock::kHeld,
                .holder_pid = 812,
                .held_by_own_service = true,
                .bond = Bond::kBonded,
                .trusted = true}};
  // The flag false goes with the uaccess wording ("uaccess: the seat's user"), and true with the
  // group wording ("group zolmek"), as JoinedTheGroupAfterLoggingIn shows. NoUdevRule clears the
  // list through ->, so this optional must hold a value.
  f.udev_rules = {{{"/usr/lib/udev/rules.d/70-zolmek.rules", false}}};
  f.seat_manager = true;
  // The same access as the remote's node, copied and then given its own path, so one RootsAlone
  // call on *f.uinput refuses it alone.
  f.uinput = kAtTheSeat;
  f.uinput->path = "/dev/uinput";
  f.keymap_places = "/home/ann/.config/zolmek/keymap.conf";
  // An empty third field means the sound file was found. NoKeySoundFileNorDevice fills it in to
  // get the warning.
  f.sounds = {{"the console program", "test1.wav", ""}};
  f.audio = "PipeWire at /run/user/1000/pipewire-0";
  // "enabled" and "active" read out as "running, enabled at login". Setting active to "failed"
  // gives ServiceFailed's FAIL line.
  f.unit = {{"/usr/lib/systemd/user/zolmek.service", "enabled", "active"}};
  return f;
}

// The Windows cases start from ReadyLinux like every other case, so their change lambdas replace
// the whole DoctorFacts with this one.
DoctorFacts ReadyWindows() {
  DoctorFacts f;
  f.windows = true;
  f.devices = {{.bus = MakerDevice::Bus::kBluetooth,
                .product_id = 0x0330,
                .node = {.path = "\\\\?\\hid#{00001124-0000-1000-8000-"
                                 "00805f9b34fb}_vid&0002057e_pid&0330#1",
                         .opens = true}}};
  f.keymap_places = "C:\\Users\\ann\\AppData\\Roaming\\zolmek\\keymap.conf";
  f.audio = "1 wave output";
  // The flag says the named program exists. WindowsLogonStartOfAMovedProgram clears it to get the
  // "not there" line.
  f.autostart = {{"\"C:\\zolmek\\zolmekw.exe\" --service", true}};
  return f;
}

// A ready machine with one thing changed; each of `lines` must be in a
// line said, the verdict first (all of them, in order, when `whole`).
struct DoctorCase {
  // Becomes the test's name through the generator below, so it must be unique and made only of
  // letters, digits and underscores.
  const char* name;
  std::function<void(DoctorFacts&)> change;
  // Substrings, each of which must appear in some line said, with the summary counted as a line.
  // When whole is set, they are also the exact full output.
  std::vector<std::string> lines;
  // What DoctorExitStatus must return: 1 wherever a FAIL line is expected, and 0 for warn, note or
  // root lines alone.
  int status;
  bool whole = false;
};

// Only valid while devices is not empty.
MakerDevice& Remote(DoctorFacts& f) { return f.devices[0]; }

// A node only root may open, as it is without zolmek's rule.
void RootsAlone(NodeAccess& node) {
  // A chained assignment clears all three ways in. The error string shows up inside the FAIL
  // line's parentheses.
  node.opens = node.acl_for_user = node.tagged_uaccess = false;
  node.error = "Permission denied";
}

// The shared start of the refusal line up to the group. Cases add the group name and mode after
// it, for example "zolmek, mode 0600".
const char kRefused[] =
    "FAIL  /dev/hidraw3: ann may not open it (Permission denied; group ";

// Each row changes exactly one thing from a ready machine, so the lines it expects can be pinned
// to that change.
const DoctorCase kCases[] = {
    {"ReadyLinuxMachine",
     [](DoctorFacts&) {},
     {"ok    pairing: BlueZ takes remotes that are not bonded too "
      "(ClassicBondedOnly=false in /etc/bluetooth/input.conf)",
      "ok    remote: a Wii Remote (057E:0306) on Bluetooth at /dev/hidraw3",
      "ok    /dev/hidraw3: bonded and trusted: it reconnects by itself",
      "ok    /dev/hidraw3: kernel driver hid-generic (hid-wiimote kept off)",
      "ok    udev rule: /usr/lib/udev/rules.d/70-zolmek.rules (uaccess: the "
      "seat's user)",
      "ok    /dev/hidraw3: ann may read and write it (the seat's ACL for ann: "
      "uaccess)",
      "ok    /dev/hidraw3: driven by your zolmek service (pid 812)",
      "ok    /dev/uinput: ann may read and write it (the seat's ACL for ann: "
      "uaccess)",
      "ok    key map: none (looked for /home/ann/.config/zolmek/keymap.conf): "
      "the built-in keys",
      "ok    key sound (the console program): test1.wav, a wave image",
      "ok    sound device: PipeWire at /run/user/1000/pipewire-0",
      "ok    service: running, enabled at login",
      "ready: nothing stands between the remote and a typed key"},
     0,
     true},
    {"NoRemoteWhereBlueZTakesBondedOnesOnly",
     [](DoctorFacts& f) { f.devices.clear(), f.classic_bonded_only = ""; },
     {"warn  pairing: BlueZ takes bonded remotes only (ClassicBondedOnly is "
      "not set in /etc/bluetooth/input.conf) -> pair the remote with the red "
      "sync button, which bonds it",
      "FAIL  remote: none connected (057E:0306 or 057E:0330) -> press its red "
      "sync button, then in bluetoothctl: scan on, and pair, trust and "
      "connect its address"},
     1},
    {"BalanceBoardIsNoRemote",
     [](DoctorFacts& f) { Remote(f).name = "Nintendo RVL-WBC-01"; },
     {"note  /dev/hidraw3: a Balance Board (057E:0306, \"Nintendo "
      "RVL-WBC-01\"), not a remote: zolmek leaves it alone",
      "FAIL  remote: none connected"},
     1},
    {"PairedWithOneAndTwo",
     [](DoctorFacts& f) { Remote(f).bond = Bond::kNotBonded; },
     {"warn  /dev/hidraw3: not bonded (paired with 1+2): it has to be paired "
      "again after every power-off -> bluetoothctl remove 00:1F:32:AA:BB:CC, "
      "then pair it with the red sync button"},
     0},
    {"BondIsRootsToRead",
     [](DoctorFacts& f) { Remote(f).bond = Bond::kNeedsRoot; },
     {"root  /dev/hidraw3: whether it is bonded (and so reconnects by itself) "
      "only root can read -> sudo zolmek --doctor",
      "ready: nothing stands between the remote and a typed key; 1 only root "
      "can check"},
     0},
    {"KernelDriverBound",
     [](DoctorFacts& f) { Remote(f).driver = "wiimote"; },
     {"FAIL  /dev/hidraw3: the kernel's hid-wiimote driver is bound to it and "
      "takes the replies zolmek waits for -> sudo cp "
      "/usr/share/doc/zolmek/examples/zolmek-blacklist.conf /etc/modprobe.d/ "
      "&& sudo modprobe -r hid_wiimote"},
     1},
    {"NoUdevRule",
     [](DoctorFacts& f) { f.udev_rules->clear(), RootsAlone(Remote(f).node); },
     {"FAIL  udev rule: none of zolmek's (70-zolmek*.rules in "
      "/etc/udev/rules.d, /usr/lib/udev/rules.d) -> sudo cp "
      "packaging/70-zolmek.rules /etc/udev/rules.d/",
      "root, mode 0600) -> install zolmek's udev rule (above)"},
     1},
    {"RuleCameAfterTheNodes",
     [](DoctorFacts& f) { RootsAlone(Remote(f).node), RootsAlone(*f.uinput); },
     {"mode 0600) -> the rule came after the node was made: sudo udevadm "
      "control --reload && sudo udevadm trigger",
      "FAIL  /dev/uinput: ann may not open it (Permission denied; group root, "
      "mode 0600) -> the rule came after the node was made: sudo udevadm "
      "control --reload && sudo modprobe -r uinput && sudo modprobe uinput"},
     1},
    {"NotTheSessionInFront",
     [](DoctorFacts& f) {
       // With ACL and access cleared, the uaccess tag put back marks a node the seat's rule
       // covers, but whose ACL went to another session. That gives the "session in front" advice
       // instead of the missing-rule one.
       RootsAlone(Remote(f).node);
       Remote(f).node.tagged_uaccess = true;
     },
     {"root, mode 0600, uaccess) -> use it from your session in front at the "
      "machine (for remote logins, the group rule: man zolmek, PERMISSIONS)"},
     1},
    {"UaccessWithoutLogind",
     [](DoctorFacts& f) { f.seat_manager = false; },
     {"FAIL  udev rule: /usr/lib/udev/rules.d/70-zolmek.rules (uaccess: the "
      "seat's user), but no systemd-logind runs to hand out the seat -> use "
      "the group rule instead: "
      "/usr/share/doc/zolmek/examples/70-zolmek-group.rules"},
     1},
    {"JoinedTheGroupAfterLoggingIn",
     [](DoctorFacts& f) {
       // A group rule file, flagged true, with the node in group zolmek and ann listed in the
       // group file while her session lacks it. This yields "log out and in again".
       f.udev_rules = {{{"/etc/udev/rules.d/70-zolmek.rules", true}}};
       RootsAlone(Remote(f).node);
       Remote(f).node.group = "zolmek";
       f.in_group_file = true;
     },
     {"ok    udev rule: /etc/udev/rules.d/70-zolmek.rules (group zolmek)",
      std::string(kRefused) +
          "zolmek, mode 0600) -> log out and in again: this session began "
          "before ann joined group zolmek"},
     1},
    {"NotInTheGroup",
     [](DoctorFacts& f) {
       // Same refusal as above, but in_group_file stays false, so the advice is usermod rather
       // than logging in again.
       RootsAlone(Remote(f).node);
       Remote(f).node.group = "zolmek";
     },
     {"-> sudo usermod -aG zolmek ann, then log in again"},
     1},
    {"AnotherZolmekHoldsTheRemote",
     [](DoctorFacts& f) {
       // A holder other than the user's own service turns the ok line into a FAIL that quotes the
       // holder text.
       Remote(f).held_by_own_service = false;
       Remote(f).holder = "zolmek (pid 4242); end it with 'kill 4242'";
     },
     {"FAIL  /dev/hidraw3: in use by zolmek (pid 4242); end it with 'kill "
      "4242'"},
     1},
    {"HolderThisUserCannotSee",
     [](DoctorFacts& f) {
       Remote(f).held_by_own_service = false;
       // Pid 0 stands for a holder this user cannot see. The advice then turns to sudo.
       Remote(f).holder_pid = 0;
       Remote(f).holder = "another program (one this user cannot see)";
     },
     {"see) -> sudo zolmek --doctor names it"},
     1},
    {"NoUinputModule",
     [](DoctorFacts& f) { f.uinput->exists = false; },
     {"FAIL  /dev/uinput: not there, the uinput module is not loaded -> sudo "
      "modprobe uinput, and for every boot: echo uinput | sudo tee "
      "/etc/modules-load.d/uinput.conf"},
     1},
    {"WrongKeyMap",
     [](DoctorFacts& f) {
       // Two faults and the first one's text both appear in the single FAIL line, with the file
       // name repeated in the check-keymap advice.
       f.keymap_file = "keymap.conf";
       f.keymap_named = true;
       f.keymap_faults = 2;
       f.keymap_first_fault = "keymap.conf:2: unknown key 'bogus'";
     },
     {"FAIL  key map: keymap.conf has 2 faults, the first keymap.conf:2: "
      "unknown key 'bogus' -> zolmek --check-keymap keymap.conf lists them"},
     1},
    {"NoKeySoundFileNorDevice",
     [](DoctorFacts& f) {
       // Two warnings and no FAIL, so the status stays 0 and the summary counts "2 warn".
       f.sounds[0].fault = "No such file or directory";
       f.audio_fault = "no sound server and no ALSA playback device";
     },
     {"warn  key sound (the console program): test1.wav: No such file or "
      "directory; no click -> run zolmek where test1.wav is",
      "warn  sound device: no sound server and no ALSA playback device; keys "
      "come without the click",
      "ready: nothing stands between the remote and a typed key; 2 warn"},
     0},
    {"ServiceFailed",
     [](DoctorFacts& f) { f.unit->active = "failed"; },
     {"FAIL  service: failed -> journalctl --user -u zolmek -n 20 says why"},
     1},
    {"RunAsRoot",
     [](DoctorFacts& f) { f.root = true, RootsAlone(Remote(f).node); },
     {"note  run as root, who may open every node: run zolmek --doctor as the "
      "user who runs zolmek to check theirs",
      "note  /dev/hidraw3: root may open it"},
     0},
    {"ReadyWindowsMachine",
     [](DoctorFacts& f) { f = ReadyWindows(); },
     {"ok    remote: a Wii Remote Plus (057E:0330) on Bluetooth at \\\\?\\hid#",
      "ok    the remote: you may read and write it",
      "ok    the remote: no other program holds it",
      "ok    autostart: \"C:\\zolmek\\zolmekw.exe\" --service at logon"},
     0},
    {"WindowsRemotePairedNotConnected",
     [](DoctorFacts& f) {
       f = ReadyWindows();
       // The comma operator runs both steps. A count of one paired but unconnected remote gives
       // the "press a button" line.
       f.devices.clear(), f.paired_not_connected = 1;
     },
     {"FAIL  remote: paired, but not connected -> press a button on it"},
     1},
    {"WindowsRemoteCannotBeOpened",
     [](DoctorFacts& f) {
       f = ReadyWindows();
       // Opening fails with the Windows error text, which is quoted in the FAIL line.
       Remote(f).node.opens = false;
       Remote(f).node.error = "Access is denied (error 5)";
     },
     {"FAIL  the remote: cannot be opened: Access is denied (error 5) -> end "
      "the program that has it open, or pair it again"},
     1},
    {"WindowsLogonStartOfAMovedProgram",
     [](DoctorFacts& f) {
       f = ReadyWindows();
       f.autostart->program_there = false;
     },
     {"names a program that is not there -> zolmek --autostart on"},
     1},
};

// Lets googletest name a failing row by its name instead of dumping the struct's bytes.
void PrintTo(const DoctorCase& row, std::ostream* out) { *out << row.name; }

class DoctorTest : public ::testing::TestWithParam<DoctorCase> {};

// Builds the facts from ReadyLinux, applies the row's change, formats each line, and appends the
// summary last. So a whole row's list ends with its verdict.
TEST_P(DoctorTest, SaysWhatIsWrongAndWhatToDo) {
  const DoctorCase& row = GetParam();
  DoctorFacts facts = ReadyLinux();
  row.change(facts);
  const std::vector<DoctorLine> lines = Diagnose(facts);
  std::vector<std::string> said;
  for (const DoctorLine& line : lines) said.push_back(FormatDoctorLine(line));
  said.push_back(DoctorSummary(lines));
  if (row.whole) {
    // Exact match: order and count of every line, the summary included.
    EXPECT_EQ(said, row.lines);
  }
  // Runs for whole rows too. Each part may match any line, and two parts may match the same one,
  // so this checks presence only, not order.
  for (const std::string& part : row.lines) {
    EXPECT_TRUE(std::any_of(
        said.begin(), said.end(),
        [&](const auto& line) { return line.find(part) != std::string::npos; }))
        << part << "\nin:\n"
        << testing::PrintToString(said);
  }
  // Taken from the lines themselves, not from the summary text.
  EXPECT_EQ(DoctorExitStatus(lines), row.status);
}

// The generator names each instance after row.name, for example
// Table/DoctorTest.SaysWhatIsWrongAndWhatToDo/NoUdevRule.
INSTANTIATE_TEST_SUITE_P(Table, DoctorTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
