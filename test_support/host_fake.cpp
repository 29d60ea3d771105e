/*
 * Records each host-side call the program makes as a text event in fake::events, so a test can
 * compare a whole sequence. The key functions also stamp steady_clock nanoseconds into key_sent_at
 * and key_downs, and StartKeySound into sound_started_at. The console and log calls go through the
 * hooks console and after_log_line, and Reset empties every recorded value and hook.
 */
#include "test_support/host_fake.h"

#include <chrono>
#include <cstdio>
#include <memory>

#include "app/message_box.h"
#include "base/console.h"
#include "base/log.h"
#include "base/stop.h"
#include "host/host_output.h"

namespace fake {

std::vector<std::string> events;
std::function<int()> console;
std::function<void()> after_log_line;
bool looked_after_escape = false;
int64_t key_sent_at = 0;
int64_t sound_started_at = 0;
std::vector<KeyDown> key_downs;

int64_t Now() {
  return std::chrono::steady_clock::now().time_since_epoch().count();
}

// The position is shared through a shared_ptr, so every copy of the returned function moves along
// the same list. With {kNoKey, kEscapeKey}, calls give kNoKey, then Escape, then kNoKey with both
// flags set.
std::function<int()> ConsoleKeys(std::vector<int> keys) {
  auto next = std::make_shared<size_t>(0);
  return [keys = std::move(keys), next]() {
    if (*next < keys.size()) return keys[(*next)++];
    if (!keys.empty() && keys.back() == kEscapeKey) {
      looked_after_escape = true;
      stop_requested = true;
    }
    return kNoKey;
  };
}

void Reset() {
  events.clear();
  console = nullptr;
  after_log_line = nullptr;
  looked_after_escape = false;
  key_sent_at = 0;
  sound_started_at = 0;
  key_downs.clear();
}

}  // namespace fake

namespace {
// The format pads to at least two digits: 5 gives "0x05", 0x35 gives "0x35".
std::string Hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}
}  // namespace

void OpenConsole() {}
void RestoreConsole() {}
// With no console hook set, every poll sees no key.
int PollConsoleKey() { return fake::console ? fake::console() : kNoKey; }
bool OutputIsLiveTerminal() { return false; }

void OpenLog() {}
// The hook runs after the push, so fake::events.back() is already this line, for example "log
// <4>the remote is gone".
void WriteLogLine(LogLevel level, const char* line) {
  fake::events.push_back("log <" + std::to_string(static_cast<int>(level)) +
                         ">" + line);
  if (fake::after_log_line) fake::after_log_line();
}

void ShowMessageBox(const char* text) {
  fake::events.push_back(std::string("box ") + text);
}

const char* OpenKeystrokeDevice() {
  fake::events.push_back("keyboard open");
  return nullptr;
}
void CloseKeystrokeDevice() { fake::events.push_back("keyboard close"); }
void SendBuiltInKey(const KeyName& key) {
  fake::key_sent_at = fake::Now();
  fake::key_downs.push_back({fake::key_sent_at, key.virtual_key});
  fake::events.push_back("key down " + Hex(key.virtual_key));
  fake::events.push_back("key up " + Hex(key.virtual_key));
}
void SendKeyChord(const KeyChord& chord) {
  fake::key_sent_at = fake::Now();
  KeyStep steps[kMaxChordSteps];
  // All steps of one chord share one timestamp, and only its down steps are added to key_downs.
  for (int i = 0, count = ChordSteps(chord, steps); i < count; ++i) {
    fake::events.push_back((steps[i].down ? "key down " : "key up ") +
                           Hex(steps[i].key->virtual_key));
    if (steps[i].down) {
      fake::key_downs.push_back({fake::key_sent_at, steps[i].key->virtual_key});
    }
  }
}

void SendKeyEvent(const KeyName& key, bool down, bool built_in) {
  fake::key_sent_at = fake::Now();
  if (down) fake::key_downs.push_back({fake::key_sent_at, key.virtual_key});
  // " extended" is added only for a key that is not built in and is marked extended.
  fake::events.push_back((down ? "key down " : "key up ") +
                         Hex(key.virtual_key) +
                         (built_in || !key.extended ? "" : " extended"));
}
void SendCharacter(char32_t character) {
  fake::key_sent_at = fake::Now();
  fake::events.push_back("character " + Hex(character));
}
KeyRepeat PlatformKeyRepeat() { return {}; }

void PrepareKeySoundPlayer(const uint8_t*, size_t size) {
  fake::events.push_back("player " + std::to_string(size));
}
void StartKeySound() {
  fake::sound_started_at = fake::Now();
  fake::events.push_back("sound");
}
void RestKeySoundPlayer(int) {}
void CloseKeySoundPlayer() {}
