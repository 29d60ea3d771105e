// Reading the key sound file and a key map: what only Windows names can do.
// SendInput's records for a map's keys. The control channel's pipe.
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "base/control_channel.h"
#include "host/host_output.h"
#include "host/key_input_win32.h"
#include "host/keymap.h"
#include "tests/sound_file_fixture.h"

// Device names open as files anywhere on Windows; none of them is a sound
// or a map. CON would wait for the console; NUL would read as empty.
TEST(SoundFileDeviceTest, DeviceNamesGiveNoSoundWithoutBlocking) {
  uint8_t buffer[16] = {};
  for (const char* name : {"NUL", "CON", "nul.wav"}) {
    size_t size = 0;
    std::string reason;
    EXPECT_EQ(ReadRegularFile(name, buffer, sizeof buffer, size, reason),
              FileRead::kFailed)
        << name;
  }
}

// A map's key goes in one SendInput call: the modifiers around the key, and
// the extended-key flag on both of the key's records where the table asks
// for it (the pad's slash would otherwise type the main keyboard's slash).
TEST(ChordInputTest, OneRunOfRecordsWithTheirFlags) {
  INPUT records[kMaxChordSteps];
  ASSERT_EQ(
      FillChordInputs({&KeyNamed("kpslash"), kModifierCtrl | kModifierShift},
                      records),
      6u);
  const DWORD up = KEYEVENTF_KEYUP, extended = KEYEVENTF_EXTENDEDKEY;
  const std::pair<WORD, DWORD> expected[] = {
      {VK_LCONTROL, 0},           {VK_LSHIFT, 0},  {VK_DIVIDE, extended},
      {VK_DIVIDE, extended | up}, {VK_LSHIFT, up}, {VK_LCONTROL, up}};
  for (int i = 0; i < 6; ++i) {
    const KEYBDINPUT& ki = records[i].ki;
    EXPECT_EQ(records[i].type, static_cast<DWORD>(INPUT_KEYBOARD)) << i;
    EXPECT_EQ(std::make_pair(ki.wVk, ki.dwFlags), expected[i]) << i;
    EXPECT_EQ(ki.wScan, MapVirtualKeyA(ki.wVk, MAPVK_VK_TO_VSC)) << i;
    EXPECT_EQ(ki.time + ki.dwExtraInfo, 0u) << i;
  }
}

// A character goes as KEYEVENTF_UNICODE records, each code unit down and
// up, a surrogate pair past U+FFFF; a held key is one record, extended
// only where asked.
TEST(ChordInputTest, CharactersByCodeUnitAndHeldKeysAlone) {
  INPUT records[4];
  ASSERT_EQ(FillCharacterInputs(0x1F600, records), 4u);
  const DWORD unicode = KEYEVENTF_UNICODE, up = KEYEVENTF_KEYUP;
  const std::pair<WORD, DWORD> expected[] = {{0xD83D, unicode},
                                             {0xD83D, unicode | up},
                                             {0xDE00, unicode},
                                             {0xDE00, unicode | up}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(std::make_pair(records[i].ki.wScan, records[i].ki.dwFlags),
              expected[i])
        << i;
    EXPECT_EQ(records[i].ki.wVk, 0) << i;
  }
  EXPECT_EQ(FillCharacterInputs(U'\u00E9', records), 2u);
  EXPECT_EQ(records[1].ki.wScan, 0xE9);
  EXPECT_EQ(KeyInput(KeyNamed("up"), false, true).ki.dwFlags,
            KEYEVENTF_EXTENDEDKEY | up);
  EXPECT_EQ(KeyInput(KeyNamed("delete"), true, false).ki.dwFlags, 0u);
}

// In the main block of a PC keyboard a key's evdev code is its scan code,
// so the layout's scan code for each virtual key checks the table's pairs.
TEST(KeyNamesTest, VirtualKeysSitOnTheirEvdevScanCodes) {
  for (const KeyName& key : kKeyNames) {
    if (key.extended || key.evdev_key > 88) continue;
    EXPECT_EQ(MapVirtualKeyA(key.virtual_key, MAPVK_VK_TO_VSC), key.evdev_key)
        << key.name;
  }
}

// A client that hangs up before the service takes it (here: while the one
// before it is served) leaves its pipe instance broken; the channel must
// make it ready again, not fail on it for good. The next client is
// answered.
TEST(ControlChannelTest, AClientThatHungUpEarlyLeavesTheChannelAnswering) {
  std::string why;
  ASSERT_TRUE(OpenControlChannel(why)) << why;
  const ControlConnection first = ConnectToControl(why);
  ASSERT_NE(first, kNoConnection) << why;
  const ControlConnection early = ConnectToControl(why);
  ASSERT_NE(early, kNoConnection) << why;
  CloseControlConnection(early);
  ASSERT_TRUE(WriteControlLine(first, "one"));
  const auto answer = [](const std::string& request) {
    return "ok " + request;
  };
  std::string pending, line;
  for (int i = 0; i < 100 && line.empty(); ++i) {
    AnswerControlRequests(answer);
    if (ReadControlLine(first, pending, line, 50) < 0) break;
  }
  CloseControlConnection(first);
  EXPECT_EQ(line, "ok one");

  std::atomic<bool> asked{false};
  std::string got;
  bool answered = false;
  std::thread next([&] {
    std::string next_why;
    answered = AskService(
        "two",
        [&got](const std::string& said) {
          got = said;
          return said.empty();
        },
        next_why);
    asked = true;
  });
  for (int i = 0; i < 1000 && !asked; ++i) {
    AnswerControlRequests(answer);
    Sleep(10);
  }
  next.join();
  CloseControlChannel();
  EXPECT_TRUE(answered);
  EXPECT_EQ(got, "ok two");
}
