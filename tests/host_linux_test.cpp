// Reading the files a user names: what only a POSIX file system can hold.
// The key names' Linux codes. Finding and reading a key map.
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>

#include "app/keymap_choice.h"
#include "app/sound_choice.h"
#include "emulator/scenario.h"
#include "host/host_output.h"
#include "host/key_names.h"
#include "host/keymap.h"
#include "test_support/host_fake.h"
#include "tests/sound_file_fixture.h"

using namespace std::string_literals;

// Each file a user names (a key map, a --sound, an emulator scenario) is
// read by one rule, without blocking or growing, and a bad one says what is
// wrong with it. A named sound that gives none plays nothing; the console
// program's own test1.wav says nothing unless it is too large.
TEST_F(SoundFileTest, EveryBadFileSaysWhatIsWrongWithoutBlocking) {
  enum Kind { kMissing, kEmpty, kFolder, kFifo, kZero, kHuge, kLatin1, kWave };
  const std::string none = "No such file or directory",
                    folder = "Is a directory", odd = "not a regular file";
  const struct {
    Kind kind;
    std::string map, sound, scenario;  // map: what follows the path
    bool own_says = false;
  } cases[] = {
      {kMissing, ": " + none, none, "cannot read: " + none},
      {kEmpty, "", "empty", ""},
      {kFolder, ": " + folder, folder, "cannot read: " + folder},
      {kFifo, ": " + odd, odd, "cannot read: " + odd},
      {kZero, ": " + odd, odd, "cannot read: " + odd},
      {kHuge, ": larger than 64 KiB", "larger than 10 MiB",
       "cannot read: larger than 1 MiB", true},
      {kLatin1, ":1: not UTF-8 (byte 0xE9 at column 6); save the file as UTF-8",
       "not a wave image (it does not begin RIFF....WAVE)", ""},
      {kWave, ":1: not a text file (byte 0x00 at column 5)", "",
       "line 1: unknown word 'RIFF\0\0\0\0WAVE'"s},
  };
  for (const auto& c : cases) {
    const std::string path =
        c.kind == kZero ? "/dev/zero" : path_ + std::to_string(c.kind);
    SCOPED_TRACE(path);
    if (c.kind == kEmpty || c.kind == kHuge) std::ofstream{path};
    if (c.kind == kHuge) std::filesystem::resize_file(path, 11 << 20);
    if (c.kind == kFolder) std::filesystem::create_directory(path);
    ASSERT_TRUE(c.kind != kFifo || mkfifo(path.c_str(), 0600) == 0);
    if (c.kind == kLatin1) std::ofstream(path) << "# caf\xE9\n";
    if (c.kind == kWave) std::ofstream(path) << "RIFF\0\0\0\0WAVE"s;
    const KeymapLoad map = LoadKeymap(path.c_str(), KeypadKeymapLayout());
    EXPECT_EQ(map.errors.empty() ? "" : map.errors.front(),
              c.map.empty() ? "" : path + c.map);
    SetKeySoundFile(path.c_str(), /*named=*/true);
    fake::Reset();
    const KeySoundLoad sound = ReloadKeySound();
    PlayKeySound();  // not even the player is asked when there is no sound
    EXPECT_EQ(fake::events.empty(), !c.sound.empty());
    EXPECT_EQ(KeySoundFaultLine({path, true, true}, sound),
              c.sound.empty()
                  ? ""
                  : "--sound " + path + ": " + c.sound + "; no key sound");
    EXPECT_EQ(KeySoundFaultLine({path, false, false}, sound).empty(),
              !c.own_says);
    EXPECT_EQ(zolmek_emulator::LoadScenarioFile(path).Message(), c.scenario);
  }
  SetKeySoundFile(nullptr);
  ReloadKeySound();  // SoundBuffer all zero again
  SetKeySoundFile(kKeySoundFile);
}

// The name table carries evdev codes as numbers, since the Windows build has
// no linux/input-event-codes.h; here each is read back from that header
// under its KEY_ name.
TEST(KeyNamesTest, EvdevCodesAreTheKernelHeadersOwn) {
  std::ifstream header("/usr/include/linux/input-event-codes.h");
  std::map<std::string, long> codes;
  char name[64];
  long code;
  for (std::string line; std::getline(header, line);) {
    if (std::sscanf(line.c_str(), "#define KEY_%63s %li", name, &code) != 2) {
      continue;
    }
    for (char* c = name; *c != '\0'; ++c) *c = std::tolower(*c);
    codes[name] = code;
  }
  for (const KeyName& key : kKeyNames) {
    ASSERT_TRUE(codes.count(key.name)) << key.name;
    EXPECT_EQ(codes[key.name], key.evdev_key) << key.name;
  }
}

// XDG_CONFIG_HOME first, ~/.config when it is unset or relative, /etc last.
TEST(KeymapPathsTest, UserConfigThenSystem) {
  const char *xdg = "x", *home = "/h";
  const auto env = [&](const char* name) {
    return std::string(name) == "HOME" ? home : xdg;
  };
  EXPECT_EQ(DefaultKeymapPaths(env),
            (std::vector<std::string>{"/h/.config/zolmek/keymap.conf",
                                      "/etc/zolmek/keymap.conf"}));
  xdg = "/x";
  EXPECT_EQ(DefaultKeymapPaths(env)[0], "/x/zolmek/keymap.conf");
}
