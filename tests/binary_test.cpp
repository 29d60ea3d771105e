// The built zolmek binary, unchanged, under a pseudo-terminal against the
// emulator library: what a user sees, types and gets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <signal.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "host/key_names.h"
#include "tests/binary_harness.h"
#include "tests/binary_scenarios.h"

namespace {

// The evdev key each of kKeypadLegends types.
const unsigned kEvdevKeys[] = {
    KEY_0,       KEY_1,          KEY_2,       KEY_3,     KEY_4,     KEY_5,
    KEY_6,       KEY_7,          KEY_8,       KEY_9,     KEY_KPDOT, KEY_KPPLUS,
    KEY_KPMINUS, KEY_KPASTERISK, KEY_KPSLASH, KEY_ENTER, KEY_DELETE};
// Each TypedKey as the terminal sends it (a VT220's sequences).
const char* const kTerminalBytes[] = {"\x1b",   "\x03",   "\x1b[A",   "\x1b[B",
                                      "\x1b[D", "\x1bOP", "\x1b[15~", "x"};

}  // namespace

void TypeKeys(ZolmekProcess& zolmek, const std::vector<TypedKey>& keys) {
  std::string bytes;
  for (TypedKey key : keys) bytes += kTerminalBytes[static_cast<int>(key)];
  zolmek.Type(bytes);
}

// Each key as the shim saw it: down, SYN, up, SYN ("type code value"), on
// one keyboard made for the whole run.
void ExpectKeystrokes(const ZolmekProcess& zolmek, const std::string& legends) {
  std::vector<std::string> expected = {"create 124 keys"};
  for (char legend : legends) {
    const char* at = std::strchr(kKeypadLegends, legend);
    if (at == nullptr) continue;  // a blank position
    const std::string key = std::to_string(EV_KEY) + " " +
                            std::to_string(kEvdevKeys[at - kKeypadLegends]);
    expected.insert(expected.end(), {key + " 1", "0 0 0", key + " 0", "0 0 0"});
  }
  expected.push_back("destroy");
  EXPECT_EQ(zolmek.UinputEvents(), expected);
}

// "z down" as the shim saw it: the key's event, then SYN.
void ExpectKeyEvents(const ZolmekProcess& zolmek,
                     const std::vector<std::string>& events) {
  std::vector<std::string> expected = {"create 124 keys"};
  for (const std::string& event : events) {
    const size_t space = event.find(' ');
    const KeyName* key = FindKeyName(event.substr(0, space));
    ASSERT_NE(key, nullptr) << event;
    expected.push_back(std::to_string(EV_KEY) + " " +
                       std::to_string(key->evdev_key) +
                       (event.substr(space + 1) == "down" ? " 1" : " 0"));
    expected.push_back("0 0 0");
  }
  expected.push_back("destroy");
  EXPECT_EQ(zolmek.UinputEvents(), expected);
}

void RunBinaryScenario(const BinaryScenario& row) {
  RunScenarioWith<ZolmekProcess>(row);
}

// The line, with what to do, when /dev/uinput cannot be had: the errors
// opening it gives (through the shim) and the advice for each.
TEST(BinaryTest, WithoutUinputKeystrokesAreDisabledOutLoud) {
  const std::string line =
      "keystrokes disabled: cannot create a keyboard on /dev/uinput: ";
  const std::string see = " (see \"Permissions\" in zolmek's README)\n";
  for (const auto& [error, said] : std::map<std::string, std::string>{
           {"2", line +
                     "No such file or directory; load the uinput module: "
                     "'sudo modprobe uinput', and at every boot: 'echo "
                     "uinput | sudo tee /etc/modules-load.d/uinput.conf'" +
                     see},
           {"13", line + "Permission denied" + see}}) {
    ZolmekProcess zolmek({.scenario = "no-remote",
                          .env = {{"ZOLMEK_TEST_UINPUT_ERROR", error}}});
    EXPECT_EQ(zolmek.Wait(), 1);
    EXPECT_EQ(zolmek.Errors().substr(0, said.size()), said);
  }
}

// Whether the terminal is in the shell's mode (echo, lines) rather than
// zolmek's; waits up to 5 s for it to become `shells`.
bool TerminalBecomes(ZolmekProcess& zolmek, bool shells) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    termios mode;
    if (tcgetattr(zolmek.Terminal(), &mode) != 0) return false;
    if (((mode.c_lflag & (ECHO | ICANON)) == tcflag_t(ECHO | ICANON)) ==
        shells) {
      return true;
    }
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TEST(BinaryTest, TerminalIsGivenBackOnEveryStopAndPause) {
  for (int stop : {SIGTERM, SIGQUIT}) {
    SCOPED_TRACE(stop);
    ZolmekProcess zolmek({.scenario = "press 1 2"});
    zolmek.WaitForOutput("press (1)\n");
    EXPECT_TRUE(TerminalBecomes(zolmek, false));
    zolmek.Signal(stop);
    EXPECT_EQ(zolmek.Wait(), 0);
    EXPECT_TRUE(TerminalBecomes(zolmek, true));
    ExpectReports(zolmek.Reports(), ReportsSeen::kQuietEnd);
  }
  // Ctrl+Z, then fg: the shell's mode while stopped, zolmek's after. As a
  // shell does, fg only once the program has stopped: zolmek gives the
  // terminal back first, and a SIGCONT sent between the two would be
  // followed by its stop.
  ZolmekProcess zolmek({.scenario = "press 1 2"});
  zolmek.WaitForOutput("press (1)\n");
  zolmek.Signal(SIGTSTP);
  EXPECT_TRUE(TerminalBecomes(zolmek, true));
  const std::string stat = "/proc/" + std::to_string(zolmek.Pid()) + "/stat";
  for (int ms = 0;
       ms < 5000 && ReadFile(stat).find(") T ") == std::string::npos; ++ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  zolmek.Signal(SIGCONT);
  EXPECT_TRUE(TerminalBecomes(zolmek, false));
  zolmek.Type("\x1b");
  EXPECT_EQ(zolmek.Wait(), 0);
}

// Whether signal `sig` waits for process `pid` to take it.
bool SignalPending(pid_t pid, int sig) {
  const std::string text = ReadFile("/proc/" + std::to_string(pid) + "/status");
  const size_t at = text.find("ShdPnd:");
  if (at == std::string::npos) return false;
  return (std::stoull(text.substr(at + 7), nullptr, 16) >> (sig - 1)) & 1;
}

// A terminal window closed (the kernel's hang-up, then the shell's SIGHUP to
// the job) and `timeout` (the program, then its group): a stop asked for
// again while the orderly end runs must not cut it short.
TEST(BinaryTest, StopAskedAgainAtOnceStillQuietsTheRemote) {
  for (const int stop : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(stop == SIGHUP ? "terminal closed" : "timeout");
    ZolmekProcess zolmek({.scenario = "press 1 2"});
    zolmek.WaitForOutput("press (1)\n");
    if (stop == SIGHUP) zolmek.HangUp();
    if (stop == SIGTERM) zolmek.Signal(stop);
    // The first taken before the second comes, or the two would be one.
    for (int i = 0; i < 100000 && SignalPending(zolmek.Pid(), stop); ++i) {
    }
    kill(-zolmek.Pid(), stop);
    EXPECT_EQ(zolmek.Wait(), 0);
    ExpectReports(zolmek.Reports(), ReportsSeen::kQuietEnd);
  }
}

TEST(BinaryTest, KeySoundReachesTheAudioDeviceByteForByte) {
  ZolmekProcess zolmek(
      {.scenario = "press 5 3",
       .with_sound_file = true,
       .env = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIODELAY", "1"}}});
  const std::string audio = zolmek.Dir() + "/sdlaudio.raw";
  const std::string wav = ReadFile(ZOLMEK_KEY_SOUND);
  const std::string samples = wav.substr(44);  // canonical header
  zolmek.WaitForOutput("press (5)\n");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ReadFile(audio).find(samples) == std::string::npos &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  zolmek.Type("\x1b");
  EXPECT_EQ(zolmek.Wait(), 0);
  const std::string played = ReadFile(audio);
  EXPECT_NE(played.find(samples), std::string::npos)
      << "the device got " << played.size() << " bytes";
  // Played once: one key, one sound.
  EXPECT_EQ(played.find(samples, played.find(samples) + 1), std::string::npos);
}

// A remote that turns hostile at the fifth scan pass (the emulator's
// `garbage`): zolmek reads through the garbage until Escape, which still ends
// the run with the terminal given back, the remote quieted and its handle
// closed once (the emulator says so in one line when it is closed).
// ZOLMEK_HOSTILE_SECONDS sets how long the garbage lasts (5 s); the figures
// go to the test's output.
TEST(BinaryTest, HostileRemoteIsReadThroughUntilEscape) {
  const char* seconds_set = std::getenv("ZOLMEK_HOSTILE_SECONDS");
  const int seconds = seconds_set != nullptr ? std::atoi(seconds_set) : 5;
  ZolmekProcess zolmek({.scenario = "garbage 5 20240611",
                        .with_sound_file = true,
                        // The shim is preloaded ahead of a sanitized build's
                        // runtime; that order is fine here.
                        .env = {{"ASAN_OPTIONS", "verify_asan_link_order=0"}}});
  zolmek.WaitForOutput(std::string(kBannerAndUsage) + "\n");
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  EXPECT_TRUE(zolmek.Running()) << "ended by the garbage";
  const auto typed = std::chrono::steady_clock::now();
  const size_t reports = zolmek.Reports().size();
  zolmek.Type("\x1b");
  // Three passes more, and the run has missed its Escape.
  EXPECT_EQ(zolmek.WaitBeforeReports(reports + 36), 0);
  const std::chrono::duration<double, std::milli> answered =
      std::chrono::steady_clock::now() - typed;
  EXPECT_TRUE(TerminalBecomes(zolmek, true));
  ExpectReports(zolmek.Reports(), ReportsSeen::kQuietEnd);
  EXPECT_EQ(zolmek.Output().rfind(std::string(kBannerAndUsage) + "\n", 0), 0u);
  const std::string errors = zolmek.Errors();
  const std::string said = "zolmek emulator: garbage from scan pass 5 (seed ";
  EXPECT_EQ(errors.rfind(said, 0), 0u) << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  std::printf("%s; Escape answered in %.0f ms\n",
              errors.substr(0, errors.find('\n')).c_str(), answered.count());
}

// One remote, one zolmek, and no file of anyone's in its way: a second
// zolmek on the service's remote is told who holds it and sends it nothing,
// while what another user could lay in a shared folder (a link named like
// a lock file to the user's own file, that file locked and claiming pid 1)
// is neither written nor obeyed.
TEST(BinaryTest, ASecondZolmekIsToldWhoDrivesTheRemote) {
  char pattern[] = "/tmp/zolmek-trap-XXXXXX";
  const std::string trap = mkdtemp(pattern);
  const std::string victim = trap + "/victim";
  { std::ofstream(victim) << "1\n"; }
  const int held = open(victim.c_str(), O_RDWR);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  ASSERT_EQ(symlink(victim.c_str(), (trap + "/zolmek.lock").c_str()), 0);

  ZolmekProcess service(
      {.args = {"--service"}, .env = {{"XDG_RUNTIME_DIR", trap}}});
  ASSERT_TRUE(WaitForErrors(service, "keypad found", 1));
  ZolmekProcess second(
      {.env = {{"XDG_RUNTIME_DIR", trap},
               {"ZOLMEK_EMU_SCENARIO", service.Dir() + "/scenario"}}});
  EXPECT_EQ(second.WaitBeforeReports(1), 1);
  const std::string pid = std::to_string(service.Pid());
  EXPECT_EQ(second.Errors(),
            "zolmek: the remote 057E:0306 at emulator is in "
            "use by zolmek --service (pid " +
                pid + "); end it with 'kill " + pid +
                "'\nWii-Remote not found.\n");
  EXPECT_TRUE(second.Reports().empty());
  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait(), 0);
  ExpectReports(service.Reports(), ReportsSeen::kStartAndQuietEnd);
  std::ifstream file(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "1\n");
  close(held);
  std::filesystem::remove_all(trap);
}

// A held remote makes no device event when its holder lets go: the service
// looks again on its own, and takes the remote once the console zolmek
// that had it has ended.
TEST(BinaryTest, TheServiceTakesTheRemoteOnceItsHolderEnds) {
  ZolmekProcess console({});
  console.WaitForOutput(std::string(kBannerAndUsage) + "\n");
  ZolmekProcess service(
      {.args = {"--service"},
       .env = {{"ZOLMEK_EMU_SCENARIO", console.Dir() + "/scenario"}}});
  ASSERT_TRUE(WaitForErrors(service, "waiting for a remote", 1,
                            [&] { return !service.Reports().empty(); }));
  EXPECT_NE(service.Errors().find("is in use by zolmek (pid " +
                                  std::to_string(console.Pid()) + ")"),
            std::string::npos)
      << service.Errors();
  console.Type("\x1b");
  EXPECT_EQ(console.Wait(), 0);
  EXPECT_TRUE(WaitForErrors(service, "keypad found", 1));
  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait(), 0);
}

// Through the service's private control channel: a script chooses its
// layer (a layer it has not is refused), and a monitor watches its
// switches while the service holds the remote.
TEST(BinaryTest, TheServiceTakesALayerAndShowsAWatcherItsSwitches) {
  const std::map<std::string, std::string> map = {
      {"km.conf", "[keys]\nr3c0 = layer(nav)\n[nav]\n8 = up\n"}};
  ZolmekProcess service({.args = {"--service", "--keymap", "km.conf"},
                         .files = map,
                         .scenario = "tap 8 2500 200"});
  ASSERT_TRUE(WaitForErrors(service, "keypad found", 1));
  const std::map<std::string, std::string> same_user = {
      {"XDG_RUNTIME_DIR", service.Dir()}};
  ZolmekProcess monitor({.args = {"--monitor", "--keymap", "km.conf"},
                         .files = map,
                         .env = same_user});
  EXPECT_TRUE(monitor.WaitForOutput("(watching the zolmek service"));
  ZolmekProcess bogus({.args = {"--layer", "bogus"}, .env = same_user});
  EXPECT_EQ(bogus.Wait(), 1);
  EXPECT_EQ(bogus.Errors(),
            "zolmek: no layer 'bogus' in the service's key map\n");
  ZolmekProcess layer({.args = {"--layer", "nav"}, .env = same_user});
  EXPECT_EQ(layer.Wait(), 0);
  EXPECT_TRUE(monitor.WaitForOutput("r2c2 (8) down -> up\nr2c2 (8) up\n"));
  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait(), 0);
  EXPECT_EQ(monitor.Wait(), 0);
  ExpectKeyEvents(service, {"up down", "up up"});
}
