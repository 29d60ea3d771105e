// Runs inside the test VM, as root, on a stock kernel: the unchanged zolmek
// and its hidraw transport against zolmek-remote on /dev/uhid, with the
// keystrokes read back from the keyboard node that the desktop would read.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "host/key_names.h"
#include "protocol/wii_remote.h"
#include "tests/binary_scenarios.h"
#include "tests/vm/guest_harness.h"
#include "transport/zolmek_hid.h"

namespace vm {
namespace {

// The remote's device leaves the kernel with zolmek-remote.
void ExpectStoppedCleanly(VirtualRemote& remote) {
  EXPECT_EQ(remote.Stop(), 0) << remote.Errors();
  EXPECT_TRUE(HidrawNodesOf(kRemoteHidPrefix).empty());
}

class VmTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    GrantToZolmekGroup("/dev/uinput");
    // One whole run before the tests. The emulated CPU translates each
    // piece of guest code the first time it runs, so a freshly booted
    // guest's first zolmek and zolmek-remote are many times slower than any
    // later ones: slow enough, at times, for the remote's first report to
    // miss zolmek's 100 ms listening window. The tests measure zolmek, not
    // the emulator's warm-up.
    VirtualRemote remote("home 2");
    Zolmek zolmek;
    EXPECT_EQ(zolmek.Wait(), 0) << "warm-up run: " << zolmek.Errors();
  }
};

TEST_F(VmTest, KeysReachTheKeyboardNodeUntilEscape) {
  VirtualRemote remote(
      "press 5 3\nrelease 5 4\n"
      "press 7 6\nrelease 7 7\n"
      "press E 9\nrelease E 10\n"
      "press N 12\nrelease N 13\n"
      "press . 15\nrelease . 16\n"
      "press r0c0 18\nrelease r0c0 19\n"  // a blank position: no keystroke
      "press 3 21\nrelease 3 36\n"        // held for fifteen passes: once
      "press 9 38\n");
  KeyboardReader keyboard;
  Zolmek zolmek;
  zolmek.WaitForOutput("press (9)\n");
  zolmek.Type("\x1b");
  EXPECT_EQ(zolmek.Wait(), 0);
  EXPECT_EQ(zolmek.Output(),
            std::string(kBannerAndUsage) +
                "\npress (5)\npress (7)\npress (E)\npress (N)\npress (.)\n"
                "press ( )\npress (3)\npress (9)\n");
  EXPECT_EQ(zolmek.Errors(), "");
  EXPECT_EQ(keyboard.Finish(), Typed({KEY_5, KEY_7, KEY_ENTER, KEY_DELETE,
                                      KEY_KPDOT, KEY_3, KEY_9}));
  ExpectStartAndQuietEnd(remote.Reports());
  ExpectStoppedCleanly(remote);
}

TEST_F(VmTest, HomeButtonEndsTheScan) {
  VirtualRemote remote("press 1 3\nrelease 1 4\nhome 8");
  KeyboardReader keyboard;
  Zolmek zolmek;
  EXPECT_EQ(zolmek.Wait(), 0);
  EXPECT_EQ(zolmek.Output(), std::string(kBannerAndUsage) + "\npress (1)\n");
  EXPECT_EQ(zolmek.Errors(), "");
  EXPECT_EQ(keyboard.Finish(), Typed({KEY_1}));
  ExpectStartAndQuietEnd(remote.Reports());
  ExpectStoppedCleanly(remote);
}

TEST_F(VmTest, KeypadAbsentAfterSeventyNineAttempts) {
  VirtualRemote remote("keypad absent");
  KeyboardReader keyboard;
  Zolmek zolmek;
  EXPECT_EQ(zolmek.Wait(), 0);
  EXPECT_EQ(zolmek.Output(),
            std::string(kBannerAndUsage) + std::string(79, '.') + "\n");
  EXPECT_EQ(zolmek.Errors(), "Zolmek is not found.\n");
  EXPECT_EQ(keyboard.Finish(), std::vector<std::string>{});
  EXPECT_TRUE(keyboard.found()) << "zolmek made no keyboard";
  const auto reports = remote.Reports();
  ExpectStartAndQuietEnd(reports);
  int read_requests = 0;
  for (const std::string& r : reports) read_requests += r.rfind("17", 0) == 0;
  EXPECT_EQ(read_requests, 79);
  ExpectStoppedCleanly(remote);
}

TEST_F(VmTest, SilentRemoteCannotBeOpened) {
  VirtualRemote remote("silent");
  Zolmek zolmek;
  EXPECT_EQ(zolmek.Wait(), 0);
  EXPECT_EQ(zolmek.Output(), "");
  EXPECT_EQ(zolmek.Errors(), "Wii-Remote cannot open.\n");
  EXPECT_EQ(remote.Reports(), std::vector<std::string>{"12 00 31"});
  ExpectStoppedCleanly(remote);
}

// Two remotes take one zolmek each, and a third zolmek, root's, finds both
// driven and leaves them alone: the lock is on each remote's own node, for
// every user.
TEST_F(VmTest, TwoRemotesTakeOneZolmekEachAndAThirdIsTurnedAway) {
  VirtualRemote first("");
  VirtualRemote second("", /*on_terminal=*/false, {"--plus"});
  const std::string scanning = std::string(kBannerAndUsage) + "\n";
  Zolmek one;
  one.WaitForOutput(scanning);
  Zolmek two;
  two.WaitForOutput(scanning);
  Zolmek root({}, {}, "", {}, /*uid=*/0);
  EXPECT_EQ(root.Wait(), 1);
  EXPECT_EQ(root.Errors(),
            "zolmek: the remote 057E:0306 at /dev/" + first.hidraw() +
                " is in use by user player's zolmek (pid " +
                std::to_string(one.Pid()) + ")\nWii-Remote not found.\n");
  one.Type("\x1b");
  two.Type("\x1b");
  EXPECT_EQ(one.Wait(), 0);
  EXPECT_EQ(two.Wait(), 0);
  EXPECT_EQ(one.Errors() + two.Errors(), "");
  ExpectStartAndQuietEnd(first.Reports());
  ExpectStartAndQuietEnd(second.Reports());
  ExpectStoppedCleanly(first);
  ExpectStoppedCleanly(second);
}

// A key map that holds keys: the key goes down with its switch, the kernel
// repeats it (the keyboard declares repeat), and it goes up with its
// switch. Over a slow link (zolmek-remote's own model of one) all the same.
TEST_F(VmTest, HeldKeyRepeatsOnTheKeyboardNodeOverASlowLink) {
  std::ofstream("/tmp/hold.conf") << "[options]\nkeys = hold\n";
  chmod("/tmp/hold.conf", 0644);
  VirtualRemote remote(
      "link 5 2\nbusy 20\nbounce 5\npress 5 3\n"
      "release 5 40\nhome 44");
  KeyboardReader keyboard;
  Zolmek zolmek({kZolmekGroup}, {}, "", {"--keymap", "/tmp/hold.conf"});
  EXPECT_EQ(zolmek.Wait(), 0) << zolmek.Errors();
  std::vector<std::string> events;
  for (const std::string& e : keyboard.Finish()) {
    if (e.rfind("1 ", 0) == 0) events.push_back(e);  // keys, not SYN
  }
  ASSERT_GE(events.size(), 3u) << testing::PrintToString(events);
  EXPECT_EQ(events.front(), "1 6 1");
  EXPECT_EQ(events.back(), "1 6 0");
  EXPECT_EQ(std::count(events.begin(), events.end(), "1 6 2"),
            static_cast<long>(events.size() - 2))
      << testing::PrintToString(events);
  std::printf("zolmek-vm: held key 5: down, %zu repeats by the kernel, up\n",
              events.size() - 2);
  ExpectStartAndQuietEnd(remote.Reports());
  ExpectStoppedCleanly(remote);
}

TEST_F(VmTest, InteractiveRemoteTakesKeysFromItsTerminal) {
  VirtualRemote remote("", /*on_terminal=*/true);
  KeyboardReader keyboard;
  Zolmek zolmek;
  zolmek.WaitForOutput(std::string(kBannerAndUsage) + "\n");  // scanning
  remote.Type("5");
  zolmek.WaitForOutput("press (5)\n");
  remote.Type("\x1b[3~");  // Delete: N
  zolmek.WaitForOutput("press (N)\n");
  remote.Type("h");  // Home
  EXPECT_EQ(zolmek.Wait(), 0);
  EXPECT_EQ(keyboard.Finish(), Typed({KEY_5, KEY_DELETE}));
  remote.Type("q");
  EXPECT_EQ(remote.Wait(), 0) << remote.Errors();
  EXPECT_TRUE(HidrawNodesOf(kRemoteHidPrefix).empty());
  EXPECT_NE(remote.Errors().find(" a b + c E d\n"), std::string::npos)
      << "no keypad layout in the help:\n"
      << remote.Errors();
}

// The key map row of the binary scenarios (every position a key behind two
// modifiers) read back from the kernel's keyboard device: a chord whose
// modifiers were missing, late or left down, or a key the device does not
// declare (the kernel drops those), shows here.
TEST_F(VmTest, KeyMapChordsOfEveryPositionReachTheKeyboardNode) {
  const BinaryScenario row = EveryPositionWithTwoModifiers();
  std::ofstream("/tmp/keymap.conf") << row.keymap;
  VirtualRemote remote(row.scenario);
  KeyboardReader keyboard;
  Zolmek zolmek({kZolmekGroup}, {}, "", {"--keymap", "/tmp/keymap.conf"});
  EXPECT_EQ(zolmek.Wait(), 0);
  EXPECT_EQ(zolmek.Output(), *row.out);
  EXPECT_EQ(zolmek.Errors(), "");
  std::vector<std::string> expected;
  for (const std::string& event : *row.key_events) {
    const size_t space = event.find(' ');
    const KeyName* key = FindKeyName(event.substr(0, space));
    ASSERT_NE(key, nullptr) << event;
    expected.push_back("1 " + std::to_string(key->evdev_key) +
                       (event.substr(space + 1) == "down" ? " 1" : " 0"));
    expected.push_back("0 0 0");  // SYN_REPORT
  }
  const std::vector<std::string> seen = keyboard.Finish();
  EXPECT_EQ(seen, expected);
  size_t same = 0;
  while (same < std::min(seen.size(), expected.size()) &&
         seen[same] == expected[same]) {
    ++same;
  }
  // Each chord is six key events, each with its SYN_REPORT.
  std::printf(
      "zolmek-vm: key map, every position behind two modifiers: %zu "
      "of %zu chords read back whole and in order\n",
      same / 12, expected.size() / 12);
  ExpectStartAndQuietEnd(remote.Reports());
  ExpectStoppedCleanly(remote);
}

// zolmek-remote's key r pulls the remote and plugs it back: its node goes
// (zolmek, scanning, says the connection is lost), a new device comes, the
// transport's wait (a monitor begun before) ends, and zolmek opens it.
TEST_F(VmTest, RemotePulledAndPluggedBackIsANewDevice) {
  VirtualRemote remote("", /*on_terminal=*/true, {"--reconnect", "300"});
  EXPECT_EQ(WaitForHidDevice(kRemoteVendorId, 0, 0), 1);  // there already
  {
    Zolmek zolmek;
    zolmek.WaitForOutput(std::string(kBannerAndUsage) + "\n");  // scanning
    remote.PullAndPlugBack();
    EXPECT_EQ(zolmek.Wait(), 0);
    EXPECT_EQ(zolmek.Errors(), "Wii-Remote connection lost.\n");
  }
  EXPECT_EQ(WaitForHidDevice(kRemoteVendorId, 0, 20000), 1);
  Zolmek zolmek;
  zolmek.WaitForOutput(std::string(kBannerAndUsage) + "\n");
  remote.Type("5");
  zolmek.WaitForOutput("press (5)\n");
  remote.Type("h");
  EXPECT_EQ(zolmek.Wait(), 0);
  ExpectStoppedCleanly(remote);
}

// A remote that turns hostile at the fifth scan pass (scenario `garbage`):
// through the kernel only the ids its descriptor declares arrive, at any
// length. zolmek reads through the garbage until Home, pressed on the
// remote's terminal; the figures go to the test's output.
TEST_F(VmTest, HostileRemoteIsReadThroughUntilHome) {
  VirtualRemote remote("garbage 5 20240611", /*on_terminal=*/true);
  Zolmek zolmek;
  zolmek.WaitForOutput(std::string(kBannerAndUsage) + "\n");  // scanning
  sleep(5);
  EXPECT_TRUE(zolmek.Running()) << "ended by the garbage";
  const auto pressed = std::chrono::steady_clock::now();
  remote.Type("h");
  EXPECT_EQ(zolmek.Wait(), 0);
  const std::chrono::duration<double, std::milli> answered =
      std::chrono::steady_clock::now() - pressed;
  EXPECT_EQ(zolmek.Errors(), "");
  ExpectStartAndQuietEnd(remote.Reports());
  remote.Type("q");
  EXPECT_EQ(remote.Wait(), 0) << remote.Errors();
  EXPECT_TRUE(HidrawNodesOf("0003:057E:0306.").empty());
  const std::string errors = remote.Errors();
  const auto said = errors.find("zolmek-remote: garbage from scan pass 5 (");
  ASSERT_NE(said, std::string::npos) << errors;
  std::printf("%s; Home answered in %.0f ms\n",
              errors.substr(said, errors.find('\n', said) - said).c_str(),
              answered.count());
}

TEST_F(VmTest, NoRemoteAtAllOrNoPermissionForIt) {
  {
    SCOPED_TRACE("no remote");
    ASSERT_TRUE(HidrawNodesOf(kRemoteHidPrefix).empty());
    Zolmek zolmek;
    EXPECT_EQ(zolmek.Wait(), 1);
    EXPECT_EQ(zolmek.Output(), "");
    EXPECT_EQ(zolmek.Errors(), "Wii-Remote not found.\n");
  }
  {
    // Without the group's access to the remote's node, zolmek (not root)
    // cannot open it: the permissions above are what makes it work.
    SCOPED_TRACE("remote's node for root only");
    VirtualRemote remote("");
    ASSERT_EQ(chmod(("/dev/" + remote.hidraw()).c_str(), 0600), 0);
    Zolmek zolmek;
    EXPECT_EQ(zolmek.Wait(), 1);
    EXPECT_EQ(zolmek.Errors(),
              "zolmek: the remote 057E:0306 at /dev/" + remote.hidraw() +
                  " cannot be opened: Permission denied (see \"Permissions\" "
                  "in zolmek's README)\nWii-Remote not found.\n");
    EXPECT_EQ(remote.Reports(), std::vector<std::string>{});
    ExpectStoppedCleanly(remote);
  }
}

}  // namespace
}  // namespace vm
