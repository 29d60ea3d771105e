// The system tier, inside the test VM as root: the host's own userland on a
// stock kernel with systemd-udevd running and zolmek's udev rules installed
// (tests/vm/system_guest.sh). Each test puts zolmek in front of a program
// nobody here wrote: udev, libinput, ALSA, the kernel's hid-wiimote driver,
// and wine's HID stack for the Windows build.
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/binary_scenarios.h"
#include "tests/vm/guest_harness.h"
#include "tests/vm/sound_capture.h"

namespace vm {
namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// `udevadm info`'s properties of a node.
std::map<std::string, std::string> UdevProperties(const std::string& node) {
  std::map<std::string, std::string> properties;
  std::istringstream lines(
      Command("udevadm info --query=property --name=" + node));
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find('=');
    if (equals != std::string::npos) {
      properties[line.substr(0, equals)] = line.substr(equals + 1);
    }
  }
  return properties;
}

// How many times `pattern` (a regular expression) is found in `text`.
long Matches(const std::string& text, const std::string& pattern) {
  const std::regex regex(pattern);
  return std::distance(std::sregex_iterator(text.begin(), text.end(), regex),
                       std::sregex_iterator());
}

void WaitForKeyboard(const KeyboardReader& keyboard) {
  for (int i = 0; i < 2000 && !keyboard.found(); ++i) usleep(5000);
  ASSERT_TRUE(keyboard.found()) << "zolmek made no keyboard";
}

class SystemTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One whole run first: the emulated CPU translates each piece of code
    // the first time it runs (see VmTest).
    VirtualRemote remote("home 2");
    Zolmek zolmek;
    EXPECT_EQ(zolmek.Wait(), 0) << "warm-up run: " << zolmek.Errors();
  }
};

// --- udev -------------------------------------------------------------------

TEST_F(SystemTest, UdevRulesGiveTheNodesToTheGroupAndTagThemForTheSeat) {
  VirtualRemote remote("", /*on_terminal=*/true);
  for (const std::string& node :
       std::vector<std::string>{"/dev/" + remote.hidraw(), "/dev/uinput"}) {
    struct stat status;
    ASSERT_EQ(stat(node.c_str(), &status), 0) << node;
    EXPECT_EQ(status.st_gid, kZolmekGroup) << node;
    EXPECT_EQ(status.st_mode & 07777, 0660u) << node;
    EXPECT_NE(UdevProperties(node)["TAGS"].find(":uaccess:"), std::string::npos)
        << node;
  }
  KeyboardReader keyboard;
  Zolmek zolmek;
  zolmek.WaitForOutput(std::string(kBannerAndUsage) + "\n");
  WaitForKeyboard(keyboard);
  Command("udevadm settle");
  const auto keyboard_properties = UdevProperties(keyboard.node());
  EXPECT_EQ(keyboard_properties.at("ID_INPUT_KEYBOARD"), "1");
  EXPECT_EQ(keyboard_properties.at("ID_INPUT_KEY"), "1");
  remote.Type("5");
  zolmek.WaitForOutput("press (5)\n");
  remote.Type("h");
  EXPECT_EQ(zolmek.Wait(), 0);
  EXPECT_EQ(zolmek.Errors(), "");
  EXPECT_EQ(keyboard.Finish(), Typed({KEY_5}));
  remote.Type("q");
  EXPECT_EQ(remote.Wait(), 0) << remote.Errors();
}

TEST_F(SystemTest, AUserOutsideTheGroupIsToldWhy) {
  VirtualRemote remote("");
  Zolmek zolmek(/*groups=*/std::vector<gid_t>{});
  EXPECT_EQ(zolmek.Wait(), 1);
  EXPECT_EQ(zolmek.Output(), "");
  EXPECT_EQ(zolmek.Errors(),
            "keystrokes disabled: cannot create a keyboard on /dev/uinput: "
            "Permission denied (see \"Permissions\" in zolmek's README)\n"
            "zolmek: the remote 057E:0306 at /dev/" +
                remote.hidraw() +
                " cannot be opened: Permission denied (see \"Permissions\" "
                "in zolmek's README)\nWii-Remote not found.\n");
  EXPECT_EQ(remote.Reports(), std::vector<std::string>{});
}

// A node that becomes the user's without a device event (chmod, or a login
// manager moving the seat's access): the service, which was refused, takes
// the remote within 2 s, and logs nothing meanwhile but the first refusal.
TEST_F(SystemTest, TheServiceTakesARemoteItMayOpenLater) {
  VirtualRemote remote("");
  Zolmek zolmek(std::vector<gid_t>{}, {}, "", {"--service", "--no-sound"});
  ASSERT_TRUE(WaitForErrors(zolmek, "Permission denied (see", 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const auto opened = std::chrono::steady_clock::now();
  ASSERT_EQ(chmod(("/dev/" + remote.hidraw()).c_str(), 0666), 0);
  ASSERT_TRUE(WaitForErrors(zolmek, "connected at /dev/", 1));
  const std::chrono::duration<double, std::milli> took =
      std::chrono::steady_clock::now() - opened;
  EXPECT_LE(took.count(), 2000.0);
  std::printf(
      "zolmek-vm: a node opened by chmod, the service connected "
      "%.0f ms later\n",
      took.count());
  EXPECT_EQ(Matches(zolmek.Errors(), "cannot be opened"), 1) << zolmek.Errors();
  kill(zolmek.Pid(), SIGTERM);
  EXPECT_EQ(zolmek.Wait(), 0);
  EXPECT_EQ(remote.Stop(), 0) << remote.Errors();
}

// --- libinput
// -----------------------------------------------------------------

// The keypad's keys in zolmek-remote's terminal, each with the key libinput
// must report.
struct TypedKey {
  char remote_key;
  const char* name;
  unsigned code;
};
const TypedKey kKeys[] = {
    {'5', "KEY_5", KEY_5},
    {'7', "KEY_7", KEY_7},
    {'E', "KEY_ENTER", KEY_ENTER},
    {'N', "KEY_DELETE", KEY_DELETE},
    {'.', "KEY_KPDOT", KEY_KPDOT},
    {'+', "KEY_KPPLUS", KEY_KPPLUS},
    {'-', "KEY_KPMINUS", KEY_KPMINUS},
    {'*', "KEY_KPASTERISK", KEY_KPASTERISK},
    {'/', "KEY_KPSLASH", KEY_KPSLASH},
    {'0', "KEY_0", KEY_0},
};

// What a Wayland compositor reads keys through: libinput's udev backend on
// seat0, which takes up a keyboard when udev announces it. Its first lines
// list the devices there are: it follows udev from then.
void StartLibinput(PtyProcess& libinput) {
  libinput.Start("/tmp/libinput-stderr", [] {
    execl("/usr/bin/libinput", "libinput", "debug-events", "--show-keycodes",
          static_cast<char*>(nullptr));
  });
  ASSERT_TRUE(libinput.WaitForOutput("DEVICE_ADDED"));
}

// The keys in libinput's output, "KEY_5 (6) pressed", each with the event
// node it came from.
std::vector<std::pair<std::string, std::string>> LibinputKeys(
    const std::string& output) {
  std::vector<std::pair<std::string, std::string>> keys;
  const std::regex key_event(
      R"((event\d+) +KEYBOARD_KEY .*\t(\S+ \(\d+\) \w+))");
  for (auto match =
           std::sregex_iterator(output.begin(), output.end(), key_event);
       match != std::sregex_iterator(); ++match) {
    keys.emplace_back((*match)[1], (*match)[2]);
  }
  return keys;
}

// "KEY_5 (6) pressed", then released, for each key.
std::vector<std::string> PressedAndReleased(const TypedKey* keys, size_t n) {
  std::vector<std::string> lines;
  for (const TypedKey* key = keys; key != keys + n; ++key) {
    for (const char* state : {"pressed", "released"}) {
      lines.push_back(std::string(key->name) + " (" +
                      std::to_string(key->code) + ") " + state);
    }
  }
  return lines;
}

TEST_F(SystemTest, LibinputTakesEveryKeyInOrder) {
  PtyProcess libinput(Seconds(60), Seconds(60));
  StartLibinput(libinput);
  VirtualRemote remote("", /*on_terminal=*/true);
  Zolmek zolmek;
  zolmek.WaitForOutput(std::string(kBannerAndUsage) + "\n");
  ASSERT_TRUE(libinput.WaitForOutput("zolmek keypad"));
  for (const TypedKey& key : kKeys) {
    remote.Type(std::string(1, key.remote_key));
    zolmek.WaitForOutput(std::string("press (") + key.remote_key + ")\n");
  }
  remote.Type("h");
  EXPECT_EQ(zolmek.Wait(), 0);
  libinput.WaitForOutput("DEVICE_REMOVED");
  std::vector<std::string> seen;
  for (const auto& key : LibinputKeys(libinput.Output())) {
    seen.push_back(key.second);
  }
  EXPECT_EQ(seen, PressedAndReleased(kKeys, std::size(kKeys)))
      << libinput.Output();
}

// --- The service
// ---------------------------------------------------------------
// zolmek --service as the user, its nodes given by udev's rules, libinput
// on the desktop's side. The remote drops and comes back three times: its
// device leaves the kernel and a new one comes, as when a remote is
// switched off and on again. Each connection's key must reach libinput
// once, from the one keyboard, which stays until the service stops. Fails
// a service that makes its keyboard anew for each connection, misses a
// returning remote, loses or doubles a connection's first key, or does not
// quiet the remote when stopped.

TEST_F(SystemTest, ServiceTypesEachConnectionsKeyOnTheSameKeyboard) {
  PtyProcess libinput(Seconds(120), Seconds(60));
  StartLibinput(libinput);
  KeyboardReader keyboard;
  HidrawArrivals arrivals;
  Zolmek zolmek({kZolmekGroup}, {}, "", {"--service", "--no-sound"});
  ASSERT_TRUE(libinput.WaitForOutput("zolmek keypad"));
  ASSERT_TRUE(WaitForErrors(zolmek, "waiting for a remote", 1));
  // Four connections, a key pressed for 300 ms from 100 ms into each (the
  // service's scan has no passes to count, and the emulated CPU makes a
  // slow link of uhid); the remote goes 800 ms into each of the first
  // three and comes back 1 s later.
  constexpr int kConnections = 4;
  std::string scenario;
  for (int c = 1; c <= kConnections; ++c) {
    const std::string key(1, kKeys[c - 1].remote_key);
    scenario += "tap " + key + " " + std::to_string(c) + ":100 300\n";
    if (c < kConnections) scenario += "disconnect 800ms\nreconnect 1000\n";
  }
  VirtualRemote remote(scenario);
  const auto pressed = PressedAndReleased(kKeys, kConnections);
  ASSERT_TRUE(libinput.WaitForOutput(pressed.back()));
  const std::string running = libinput.Output();
  kill(zolmek.Pid(), SIGTERM);
  EXPECT_EQ(zolmek.Wait(), 0);
  libinput.WaitForOutput("DEVICE_REMOVED");

  // One keyboard, added once and removed only after the stop, every key
  // from it.
  const std::regex added(R"((event\d+) +DEVICE_ADDED +zolmek keypad )");
  std::smatch keypad;
  ASSERT_TRUE(std::regex_search(running, keypad, added)) << running;
  EXPECT_EQ(Matches(running, "DEVICE_ADDED +zolmek keypad "), 1) << running;
  EXPECT_EQ(running.find("DEVICE_REMOVED"), std::string::npos) << running;
  std::vector<std::string> seen;
  for (const auto& [node, key] : LibinputKeys(libinput.Output())) {
    EXPECT_EQ(node, keypad[1]) << key;
    seen.push_back(key);
  }
  EXPECT_EQ(seen, pressed) << libinput.Output();
  EXPECT_TRUE(std::regex_search(
      libinput.Output(),
      std::regex(keypad[1].str() + " +DEVICE_REMOVED +zolmek keypad ")))
      << libinput.Output();

  // The log: each connection, each drop, the stop; no key, nothing on the
  // terminal.
  const std::string log = zolmek.Errors();
  EXPECT_EQ(Matches(log, "zolmek: remote 057E:0306 connected at /dev/hidraw"),
            kConnections)
      << log;
  EXPECT_EQ(Matches(log, "zolmek: keypad found\n"), kConnections) << log;
  EXPECT_EQ(Matches(log, "zolmek: the remote is gone\n"), kConnections - 1)
      << log;
  EXPECT_EQ(Matches(log, "press"), 0) << log;
  EXPECT_TRUE(log.ends_with("zolmek: stopping\n")) << log;
  EXPECT_EQ(zolmek.Output(), "");
  EXPECT_TRUE(EndsWithQuieting(remote.Reports()))
      << testing::PrintToString(remote.Reports());
  EXPECT_EQ(remote.Stop(), 0) << remote.Errors();

  // From each node's making to its connection's keystroke, on the kernel's
  // clock: udev, the service's wait, the open, the probe's 100 ms window,
  // the keypad's detection and three scan passes.
  const std::vector<double> nodes = arrivals.Times();
  const std::vector<double> keys = keyboard.PressTimes();
  ASSERT_EQ(nodes.size(), static_cast<size_t>(kConnections));
  ASSERT_EQ(keys.size(), static_cast<size_t>(kConnections));
  std::vector<double> reconnects_ms;
  std::ostringstream report;
  report.precision(0);
  report << std::fixed << "reconnect to keystroke, ms:";
  for (int c = 1; c < kConnections; ++c) {
    reconnects_ms.push_back((keys[c] - nodes[c]) * 1000);
    report << " " << reconnects_ms.back();
  }
  report << " (the first connection, the service waiting: "
         << (keys[0] - nodes[0]) * 1000 << ")";
  std::printf("zolmek-vm: %s\n", report.str().c_str());
  // About 250 ms under the emulated CPU, against the 1 s a returning remote
  // may take. The median: one probe that misses its window behind a
  // preempted emulated CPU is tried again a second later, by design.
  std::sort(reconnects_ms.begin(), reconnects_ms.end());
  EXPECT_LE(reconnects_ms[reconnects_ms.size() / 2], 1000.0) << report.str();
}

// --- ALSA
// ---------------------------------------------------------------------
// zolmek's SDL plays into the snd-aloop card's playback side; the test
// hears its capture side (tests/vm/sound_capture.h).

TEST_F(SystemTest, EachKeyClicksOnTheSoundCardSoonAfterItsKeystroke) {
  const std::string sound_file = Environment("ZOLMEK_KEY_SOUND");
  unsigned rate = 0;
  const std::vector<int16_t> sound = WaveSamples(sound_file, rate);
  ASSERT_FALSE(sound.empty()) << sound_file;
  // Keys ten scan passes apart: each click (60 ms) has ended before the next.
  std::string scenario;
  const char keys[] = "57E.+-*/09";
  for (int i = 0; keys[i] != '\0'; ++i) {
    scenario += "press " + std::string(1, keys[i]) + " " +
                std::to_string(3 + 10 * i) + "\nrelease " +
                std::string(1, keys[i]) + " " + std::to_string(4 + 10 * i) +
                "\n";
  }
  scenario += "home " + std::to_string(3 + 10 * 10);
  LoopbackCapture capture(rate);
  VirtualRemote remote(scenario);
  KeyboardReader keyboard;
  const group* audio = getgrnam("audio");
  ASSERT_NE(audio, nullptr);
  // SDL's ALSA backend on the loopback's playback side; "plughw" converts
  // should the card not take the sound's own format.
  Zolmek zolmek({kZolmekGroup, audio->gr_gid},
                {"SDL_AUDIODRIVER=alsa", "AUDIODEV=plughw:Loopback,0,0"},
                sound_file);
  EXPECT_EQ(zolmek.Wait(), 0);
  // When the emulated machine stalls for longer than SDL's buffers last,
  // ALSA says so, once a time; nothing else may be said.
  const std::regex underrun(
      R"(ALSA lib pcm\.c:\d+:\(snd_pcm_recover\) underrun occurred\n)");
  const std::string errors = zolmek.Errors();
  const auto underruns = std::distance(
      std::sregex_iterator(errors.begin(), errors.end(), underrun),
      std::sregex_iterator());
  EXPECT_EQ(std::regex_replace(errors, underrun, ""), "");
  keyboard.Finish();
  const std::vector<int16_t>& captured = capture.Finish();
  EXPECT_EQ(capture.overruns(), 0);

  const auto starts = ClickStarts(captured, sound, rate / 50);  // 20 ms
  const auto presses = keyboard.PressTimes();
  ASSERT_EQ(presses.size(), 10u);
  ASSERT_EQ(starts.size(), presses.size()) << "one click per key";
  std::vector<double> latencies_ms;
  int broken = 0;
  for (size_t k = 0; k < starts.size(); ++k) {
    // The whole sound, sample for sample (the format is the card's own, so
    // nothing was converted; a rounding step is allowed for), unless an
    // underrun put silence into it.
    ASSERT_LE(starts[k] + sound.size(), captured.size());
    int worst = 0;
    for (size_t i = 0; i < sound.size(); ++i) {
      worst = std::max(worst, std::abs(captured[starts[k] + i] - sound[i]));
    }
    broken += worst > 1;
    latencies_ms.push_back((capture.TimeOf(starts[k]) - presses[k]) * 1000);
  }
  EXPECT_LE(broken, underruns) << "clicks that are not test1.wav's";
  std::vector<double> sorted = latencies_ms;
  std::sort(sorted.begin(), sorted.end());
  std::ostringstream report;
  report.precision(1);
  report << std::fixed << "keystroke to click, ms:";
  for (double ms : latencies_ms) report << " " << ms;
  report << " (median " << sorted[sorted.size() / 2] << ", max "
         << sorted.back() << "; " << underruns << " underruns)";
  std::printf("zolmek-vm: %s\n", report.str().c_str());
  // The median: one click late behind a preempted emulated CPU does not
  // make the sound late.
  EXPECT_LE(sorted[sorted.size() / 2], 30.0) << report.str();
  EXPECT_GE(sorted.front(), 0.0) << report.str();
}

// --- The kernel's hid-wiimote driver
// -------------------------------------------

TEST_F(SystemTest, KernelDriverBoundToTheRemote) {
  VirtualRemote remote(
      "press 5 3\nrelease 5 4\npress 7 6\nrelease 7 7\nhome 10",
      /*on_terminal=*/false, {"--bluetooth"});
  EXPECT_EQ(Command("readlink /sys/class/hidraw/" + remote.hidraw() +
                    "/device/driver"),
            "../../../../../bus/hid/drivers/wiimote\n");
  // The driver asks for the remote's status, looks for an extension and
  // then registers its input devices (buttons, accelerometer, IR), which
  // udev's probes open and close: each open and close changes the remote's
  // report mode. zolmek starts once that has settled, as it would on a
  // desktop where the remote connected a while before.
  const std::string inputs =
      "/sys/class/hidraw/" + remote.hidraw() + "/device/input";
  for (int i = 0; i < 2000 && access(inputs.c_str(), F_OK) != 0; ++i) {
    usleep(5000);
  }
  Command("udevadm settle");
  // The driver's own reports: status requests (0x15, which zolmek never
  // sends), its search for an extension, LED 1.
  const auto before = remote.Reports();
  EXPECT_NE(std::find(before.begin(), before.end(), "15 00"), before.end());
  KeyboardReader keyboard;
  Zolmek zolmek;
  EXPECT_EQ(zolmek.Wait(), 0);
  EXPECT_EQ(zolmek.Errors(),
            "warning: the kernel's wiimote driver is bound to this remote and "
            "takes the replies zolmek waits for; install "
            "packaging/zolmek-blacklist.conf in /etc/modprobe.d, run "
            "'modprobe -r hid_wiimote' and reconnect the remote\n");
  EXPECT_EQ(zolmek.Output(),
            std::string(kBannerAndUsage) + "\npress (5)\npress (7)\n");
  EXPECT_EQ(keyboard.Finish(), Typed({KEY_5, KEY_7}));
  EXPECT_EQ(remote.Stop(), 0) << remote.Errors();
}

// --- zolmek --doctor
// -----------------------------------------------------------
// One table of machine states: each row sets the machine up as root,
// brings the remote, runs zolmek --doctor as the user and names what its
// lines must say (NODE: the remote's node; PID: a first zolmek's pid).

struct DoctorRow {
  const char* name;
  std::string set_up = "";    // shell commands, before the remote comes
  std::string put_back = "";  // and after the row
  std::vector<std::string> remote_options = {};
  std::vector<gid_t> groups = {kZolmekGroup};
  bool first_zolmek = false;  // a console zolmek holds the remote already
  std::vector<std::string> lines = {};
  int status = 1;
};

const DoctorRow kDoctorRows[] = {
    {.name = "Ready",
     .lines = {"ok    remote: a Wii Remote (057E:0306) on USB at NODE",
               "ok    NODE: kernel driver hid-generic",
               "ok    udev rule: /etc/udev/rules.d/70-zolmek-group.rules",
               "ok    NODE: player may read and write it (group zolmek)",
               "ok    NODE: no other program holds it",
               "ok    /dev/uinput: player may read and write it"},
     .status = 0},
    {.name = "OutsideTheGroup",
     .groups = {},
     .lines = {"FAIL  NODE: player may not open it (Permission denied; group "
               "zolmek, mode 0660, uaccess) -> log out and in again"}},
    {.name = "NoUdevRule",
     .set_up = "mkdir -p /tmp/rules && mv /etc/udev/rules.d/70-zolmek* "
               "/tmp/rules/ && udevadm control --reload",
     .put_back = "mv /tmp/rules/* /etc/udev/rules.d/ && udevadm control "
                 "--reload",
     .lines = {"FAIL  udev rule: none of zolmek's",
               "FAIL  NODE: player may not open it (Permission denied; group "
               "root, mode 0600) -> install zolmek's udev rule (above)"}},
    {.name = "KernelDriverBound",
     .remote_options = {"--bluetooth"},
     .lines = {"on Bluetooth at NODE",
               "FAIL  NODE: the kernel's hid-wiimote driver is bound to it"}},
    {.name = "NoUinput",
     .set_up = "modprobe -r uinput",
     .put_back = "modprobe uinput && udevadm settle",
     .lines = {"FAIL  /dev/uinput: not there, the uinput module is not "
               "loaded -> sudo modprobe uinput"}},
    {.name = "SecondZolmek",
     .first_zolmek = true,
     .lines = {"FAIL  NODE: in use by zolmek (pid PID); end it with Escape in "
               "its window, or 'kill PID'"}},
};

void PrintTo(const DoctorRow& row, std::ostream* out) { *out << row.name; }

class DoctorTest : public SystemTest,
                   public ::testing::WithParamInterface<DoctorRow> {};

TEST_P(DoctorTest, NamesTheStateAndWhatToDo) {
  const DoctorRow& row = GetParam();
  Command(row.set_up);
  {
    VirtualRemote remote("", false, row.remote_options);
    std::optional<Zolmek> first;
    if (row.first_zolmek) {
      first.emplace();
      first->WaitForOutput(kBannerAndUsage);
    }
    Zolmek doctor(row.groups, {}, "", {"--doctor"});
    EXPECT_EQ(doctor.Wait(), row.status);
    const std::string said = doctor.Output();
    std::printf("zolmek-vm: zolmek --doctor, %s:\n%s", row.name, said.c_str());
    for (std::string line : row.lines) {
      line = std::regex_replace(line, std::regex("NODE"),
                                "/dev/" + remote.hidraw());
      if (first) {
        line = std::regex_replace(line, std::regex("PID"),
                                  std::to_string(first->Pid()));
      }
      EXPECT_NE(said.find(line), std::string::npos) << line << "\nin:\n"
                                                    << said;
    }
    if (!first && row.remote_options.empty()) {  // nobody else talks to it
      EXPECT_EQ(remote.Reports(), std::vector<std::string>{});
    }
    if (first) {
      kill(first->Pid(), SIGTERM);
      EXPECT_EQ(first->Wait(), 0);
    }
  }
  Command(row.put_back);
}

INSTANTIATE_TEST_SUITE_P(Table, DoctorTest, ::testing::ValuesIn(kDoctorRows),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

// --- zolmek.exe under wine
// ------------------------------------------------------

// What zolmek.exe did, as tests/wine_run_zolmek.cpp writes it down.
struct WineRun {
  std::string status;
  std::string output;
  std::string errors;
  std::string keys;
};

// A Windows build and the wine loader that runs it (wine64 for x86_64,
// wine for i686), as tests/vm/system_guest.sh lists them.
struct WindowsBuild {
  std::string loader;
  std::string build;
};
void PrintTo(const WindowsBuild& windows, std::ostream* out) {
  *out << windows.build << " through " << windows.loader;
}

// zolmek-wine-run of a Windows build under wine, on a pseudo-terminal (wine
// gives a program a console when its input is a terminal), once wine lists
// `remotes` remotes; `then` is the rest of its command line: the text after
// which Escape is typed, or --service and the keys after which Ctrl+C is.
WineRun RunUnderWine(const WindowsBuild& windows, int remotes = 1,
                     const std::vector<std::string>& then = {}) {
  const std::string& build = windows.build;
  char pattern[] = "/tmp/wine-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  std::string out = "Z:" + dir;
  std::replace(out.begin(), out.end(), '/', '\\');
  const std::string program = build + "/tests/zolmek-wine-run.exe";
  const std::string count = std::to_string(remotes);
  std::vector<const char*> argv = {windows.loader.c_str(), program.c_str(),
                                   out.c_str(), count.c_str()};
  for (const std::string& arg : then) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  PtyProcess wine(Seconds(240), Seconds(240));
  wine.Start(dir + "/wine-stderr",
             [&] { execv(argv[0], const_cast<char* const*>(argv.data())); });
  EXPECT_EQ(wine.Wait(), 0) << wine.Output() << ReadFile(dir + "/wine-stderr");
  // How long wine took to list the remote: in the log, for a run that fails.
  std::fprintf(stderr, "%s", ReadFile(dir + "/listed").c_str());
  return {ReadFile(dir + "/status"), ReadFile(dir + "/stdout"),
          ReadFile(dir + "/stderr"), ReadFile(dir + "/keys")};
}

// The key's virtual-key code down, then up, as zolmek-wine-run lists them.
std::string Strokes(std::initializer_list<const char*> virtual_keys) {
  std::string lines;
  for (const char* key : virtual_keys) {
    lines += std::string(key) + " down\n" + key + " up\n";
  }
  return lines;
}

// The Windows builds to run, "LOADER=BUILD" each, from the environment.
std::vector<WindowsBuild> WindowsBuilds() {
  std::istringstream list(Environment("ZOLMEK_WINDOWS_RUNS"));
  std::vector<WindowsBuild> builds;
  for (std::string run; list >> run;) {
    const size_t equals = run.find('=');
    builds.push_back({run.substr(0, equals), run.substr(equals + 1)});
  }
  return builds;
}

class WineTest : public SystemTest,
                 public ::testing::WithParamInterface<WindowsBuild> {};

// The real transport DLL through wine's HID stack to the remote on a real
// kernel: the service, which tries a probe or a detection again when the
// remote does not answer in time, and a run with no remote at all.
TEST_P(WineTest, RealTransportDllReachesTheRemoteThroughWinesHidStack) {
  const WindowsBuild& build = GetParam();
  {
    // The service against a remote which drops once and comes back as a
    // new device (winebus.sys drops the old one and takes the new one
    // up): each connection's key injected once, Ctrl+C the end. A probe
    // that misses its window under the emulated CPU is tried again a
    // second later, by design.
    SCOPED_TRACE("the service, a reconnect, Ctrl+C");
    VirtualRemote remote(
        "press 5 1:3\nrelease 5 1:4\ndisconnect 30\nreconnect 1000\n"
        "press 7 2:3\nrelease 7 2:4\n");
    const WineRun run = RunUnderWine(build, 1, {"--service", "2"});
    EXPECT_EQ(run.status, "0\n");
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.keys, Strokes({"35", "37"}));
    EXPECT_EQ(Matches(run.errors, "zolmek: remote 057E:0306 connected at "), 2)
        << run.errors;
    EXPECT_NE(run.errors.find("zolmek: the remote is gone\n"),
              std::string::npos)
        << run.errors;
    EXPECT_TRUE(run.errors.ends_with("zolmek: stopping\n")) << run.errors;
    EXPECT_EQ(run.errors.find("press"), std::string::npos) << run.errors;
    EXPECT_TRUE(EndsWithQuieting(remote.Reports()))
        << testing::PrintToString(remote.Reports());
  }
  {
    SCOPED_TRACE("no remote");
    const WineRun run = RunUnderWine(build, 0);
    EXPECT_EQ(run.status, "1\n");
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "Wii-Remote not found.\n");
  }
}

// The console program's own windows (the liveness probe's 100 ms, each
// register answer's wait) through wine's HID stack. Under the emulated CPU
// wine's way from hidraw to the program can stall for longer than that
// when the host itself is slow to run the emulator, and the run then ends
// as a real remote that did not answer would. Run only when asked for
// (-DZOLMEK_SYSTEM_TIER_WINE_CONSOLE=ON): the host's wine runs the same
// scenarios with the emulated remote on every test run, and the service
// above takes the same DLL and HID stack in every run of the tier.
TEST_P(WineTest, ConsoleProgramKeepsItsWindowsThroughWinesHidStack) {
  const WindowsBuild& build = GetParam();
  {
    // One whole run of this build first, as for the Linux build: the first
    // run of wine's HID path under the emulated CPU is many times slower
    // than any later one.
    VirtualRemote remote("home 2");
    RunUnderWine(build);
  }
  {
    SCOPED_TRACE("keys, a blank position, a dropped reply, Escape");
    VirtualRemote remote(
        "press 5 3\nrelease 5 4\npress 7 6\nrelease 7 7\n"
        "press E 9\nrelease E 10\npress N 12\nrelease N 13\n"
        "press . 15\nrelease . 16\npress r0c0 18\nrelease r0c0 19\n"
        "lost 90\npress 9 25\n");
    const WineRun run = RunUnderWine(build, 1, {"press (9)\n"});
    EXPECT_EQ(run.status, "0\n");
    EXPECT_EQ(run.output, std::string(kBannerAndUsage) +
                              "\npress (5)\npress (7)\npress (E)\npress (N)\n"
                              "press (.)\npress ( )\npress (9)\n");
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.keys, Strokes({"35", "37", "D", "2E", "6E", "39"}));
    ExpectStartAndQuietEnd(remote.Reports());
  }
  {
    SCOPED_TRACE("Home");
    VirtualRemote remote("press 1 3\nrelease 1 4\nhome 8");
    const WineRun run = RunUnderWine(build);
    EXPECT_EQ(run.status, "0\n");
    EXPECT_EQ(run.output, std::string(kBannerAndUsage) + "\npress (1)\n");
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.keys, Strokes({"31"}));
    ExpectStartAndQuietEnd(remote.Reports());
  }
  {
    SCOPED_TRACE("no keypad");
    VirtualRemote remote("keypad absent");
    const WineRun run = RunUnderWine(build);
    EXPECT_EQ(run.status, "0\n");
    EXPECT_EQ(run.output,
              std::string(kBannerAndUsage) + std::string(79, '.') + "\n");
    EXPECT_EQ(run.errors, "Zolmek is not found.\n");
    ExpectStartAndQuietEnd(remote.Reports());
  }
  {
    SCOPED_TRACE("the remote goes away mid-scan");
    VirtualRemote remote("press 3 3\nrelease 3 4\ndisconnect 40");
    const WineRun run = RunUnderWine(build);
    EXPECT_EQ(run.status, "0\n");
    EXPECT_EQ(run.output, std::string(kBannerAndUsage) + "\npress (3)\n");
    EXPECT_EQ(run.errors, "Wii-Remote connection lost.\n");
    EXPECT_EQ(remote.Wait(), 0) << remote.Errors();
    ExpectDeclaredLengths(remote.Reports());
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, WineTest,
                         ::testing::ValuesIn(WindowsBuilds()));

}  // namespace
}  // namespace vm
