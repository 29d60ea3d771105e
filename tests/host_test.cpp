// Key mapping, reading the key sound file, and the millisecond wait.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/spin_margin.h"
#include "base/wait.h"
#include "host/host_output.h"
#include "host/key_records.h"
#include "host/keymap.h"
#include "tests/sound_file_fixture.h"

using namespace std::string_literals;

TEST(VirtualKeyTest, DigitsUseMainKeysAndTheRestTheNumericPad) {
  const std::pair<char, uint16_t> cases[] = {
      {'0', 0x30}, {'5', 0x35}, {'7', 0x37}, {'9', 0x39}, {'.', 0x6E},
      {'+', 0x6B}, {'-', 0x6D}, {'*', 0x6A}, {'/', 0x6F}, {'E', 0x0D},
      {'N', 0x2E}, {' ', 0},    {0, 0},      {'e', 0},    {'A', 0},
  };
  for (const auto& [character, code] : cases) {
    const KeyName* key = KeyForChar(character);
    EXPECT_EQ(key != nullptr ? key->virtual_key : 0, code)
        << "'" << character << "'";
  }
}

// The bytes a read put in the buffer; 0 when it refused the file.
static size_t Read(const std::string& path, void* buffer, size_t capacity) {
  size_t size = 0;
  std::string reason;
  const FileRead read =
      ReadRegularFile(path.c_str(), buffer, capacity, size, reason);
  return read == FileRead::kRead ? size : 0;
}

TEST(WaveImageTest, OnlyARiffWaveHeaderIsAWaveImage) {
  const std::string no = "not a wave image (it does not begin RIFF....WAVE)";
  const std::pair<std::string, std::string> cases[] = {
      {"", "empty"},
      {"RIFF\0\0\0\0WAV"s, no},
      {"RIFF\0\0\0\0AVI "s, no},
      {"RIFX\0\0\0\0WAVE"s, no},
      {"RIFF\0\0\0\0WAVE"s, ""},
  };
  for (const auto& [image, fault] : cases) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(image.data());
    EXPECT_EQ(WaveImageFault(bytes, image.size()), fault) << image;
  }
}

// What Windows is sent, as "A2 26e 26e^ A2^" (virtual key, e: extended,
// ^: up): a map's key, tapped or held ("held up"), with the extended-key
// flag where Windows would otherwise take it for another key; a built-in
// table key (a legend, tapped or held) without it, Delete and the pad's
// slash too.
TEST(KeyRecordsTest, ExtendedOnlyOnAMapsKeysThatNeedIt) {
  const std::pair<std::string, const char*> cases[] = {
      {"ctrl+up", "A2 26e 26e^ A2^"},
      {"down", "28e 28e^"},
      {"alt+left", "A4 25e 25e^ A4^"},
      {"right", "27e 27e^"},
      {"meta+kpenter", "5Be 0De 0De^ 5Be^"},
      {"shift+enter", "A0 0D 0D^ A0^"},
      {"held up", "26e 26e^"},
      {"held left", "25e 25e^"},
      {"N", "2E 2E^"},
      {"/", "6F 6F^"},
      {"held N", "2E 2E^"},
  };
  for (const auto& [key, expected] : cases) {
    KeyRecord records[kMaxChordSteps];
    KeyChord chord;
    int count = 2;
    const std::string name = key.substr(key.rfind(' ') + 1);
    const KeyName* held =
        name.size() == 1 ? KeyForChar(name[0]) : FindKeyName(name);
    if (key.rfind("held ", 0) == 0) {
      for (int i = 0; i < 2; ++i) {
        records[i] = HeldKeyRecord(*held, i == 0, name.size() == 1);
      }
    } else if (name.size() == 1) {
      BuiltInKeyRecords(*held, records);
    } else {
      ASSERT_EQ(ParseKeyChord(key, chord), "");
      count = ChordKeyRecords(chord, records);
    }
    std::string text;
    for (int i = 0; i < count; ++i) {
      char record[8];
      std::snprintf(record, sizeof record, " %02X%s%s",
                    records[i].key->virtual_key, records[i].extended ? "e" : "",
                    records[i].up ? "^" : "");
      text += record;
    }
    EXPECT_EQ(text.substr(1), expected) << key;
  }
}

TEST_F(SoundFileTest, FileIsReadWholeAndUnchanged) {
  std::ofstream(path_, std::ios::binary) << std::string("RIFF\0\x01\xFFxyz", 9);
  uint8_t buffer[16] = {};
  ASSERT_EQ(Read(path_, buffer, sizeof buffer), 9u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 9),
            std::string("RIFF\0\x01\xFFxyz", 9));
  EXPECT_EQ(buffer[9], 0);
}

TEST_F(SoundFileTest, FileLargerThanTheBufferIsRefusedUntouched) {
  uint8_t buffer[20];
  std::fill(buffer, buffer + 20, 0xA5);
  Write(17, 'x');
  EXPECT_EQ(Read(path_, buffer, 16), 0u);
  EXPECT_EQ(buffer[0], 0xA5);
  Write(16, 'y');  // exactly full is fine
  EXPECT_EQ(Read(path_, buffer, 16), 16u);
  EXPECT_EQ(buffer[16], 0xA5);
}

TEST_F(SoundFileTest, RealBufferTakesTenMebibytesAndNoMore) {
  Write(kSoundBufferSize + 1, 'z');
  EXPECT_EQ(Read(path_, SoundBuffer, kSoundBufferSize), 0u);
  EXPECT_EQ(SoundBuffer[0], 0);
  Write(kSoundBufferSize, 'z');
  EXPECT_EQ(Read(path_, SoundBuffer, kSoundBufferSize), kSoundBufferSize);
  EXPECT_EQ(SoundBuffer[kSoundBufferSize - 1], 'z');
  std::fill(SoundBuffer, SoundBuffer + kSoundBufferSize, 0);
}

TEST_F(SoundFileTest, MissingFileOrDirectoryGivesNoSound) {
  uint8_t buffer[16];
  EXPECT_EQ(Read(path_, buffer, sizeof buffer), 0u);
  std::filesystem::create_directory(path_);
  EXPECT_EQ(Read(path_, buffer, sizeof buffer), 0u);
}

TEST(WaitMillisecondsTest, AlwaysWaitsStrictlyLonger) {
  using Clock = std::chrono::steady_clock;
  for (int ms : {0, 1, 3}) {
    const auto start = Clock::now();
    WaitMilliseconds(ms);
    EXPECT_GT(Clock::now() - start, std::chrono::milliseconds(ms)) << ms;
  }
}

// The wait on a clock of the test's own: each reading `step` counts after
// the one before, a sleep woken `late` counts after its moment. The wait
// sleeps to within the largest spin margin before its deadline, never to
// it, and returns at the first reading past it: it never runs long.
struct FakeWaitClock {
  int32_t ms;
  int64_t frequency, step, late;
  int64_t now = 1'000'000;
  int64_t slept_to = 0;
  std::vector<int64_t> reads = {};
};
FakeWaitClock wait_clock = {0, 1, 1, 0};

TEST(WaitMillisecondsTest, SleepsShortOfTheDeadlineAndStopsJustPastIt) {
  const FakeWaitClock cases[] = {
      {0, 1'000'000'000, 1'000, 0},  // no sleep: the first later reading
      {1, 1'000'000'000, 7'000, 0},
      {3, 10'000'000, 3, 0},                 // a 10 MHz performance counter
      {1, 1'000'000'000, 7'000, 2'000'000},  // woken 2 ms late: no spin
  };
  const WaitClock clock = {[] { return wait_clock.frequency; },
                           [] {
                             wait_clock.reads.push_back(wait_clock.now);
                             wait_clock.now += wait_clock.step;
                             return wait_clock.reads.back();
                           },
                           [](int64_t count) {
                             wait_clock.slept_to = count;
                             wait_clock.now = count + wait_clock.late;
                             return true;
                           }};
  for (const FakeWaitClock& c : cases) {
    wait_clock = c;
    WaitMillisecondsOn(clock, c.ms);
    const int64_t deadline =
        wait_clock.reads.front() + c.ms * c.frequency / 1000;
    if (c.ms > 0) {
      EXPECT_LT(wait_clock.slept_to, deadline) << c.ms;
      EXPECT_GE(wait_clock.slept_to,
                deadline - kMaxSpinMarginNs * c.frequency / 1'000'000'000);
    }
    const std::vector<int64_t>& reads = wait_clock.reads;
    EXPECT_LE(reads[reads.size() - 2], deadline) << c.ms;
    EXPECT_GT(reads.back(), deadline) << c.ms;
  }
}

// The spin margin follows the lateness all but the latest fifth of the
// recent wake-ups stayed within, within its bounds.
TEST(SpinMarginTest, FollowsAllButTheLatestFifth) {
  struct Case {
    int late_count;  // of kSpinHistory wake-ups, this many were late_ns
    int64_t late_ns, usual_ns, margin;
  } cases[] = {
      {0, 0, 60'000, 60'000 + kSpinCushionNs},         // steady
      {12, 400'000, 60'000, 60'000 + kSpinCushionNs},  // rare late: ignored
      {13, 90'000, 60'000, 90'000 + kSpinCushionNs},   // more: followed
      {0, 0, -3'000, kSpinCushionNs},                  // early: no less than 0
      {64, 50'000'000, 0, kMaxSpinMarginNs},           // a stall: capped
  };
  for (const Case& c : cases) {
    int64_t late[kSpinHistory];
    for (int i = 0; i < kSpinHistory; ++i) {
      // The late ones spread through the history, not only at its end.
      late[i] = (i * 5) % kSpinHistory < c.late_count ? c.late_ns : c.usual_ns;
    }
    EXPECT_EQ(SpinMarginForNs(late, kSpinHistory), c.margin)
        << c.late_count << " " << c.late_ns;
  }
}
