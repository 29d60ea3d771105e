/*
 * Turns the emulated remote's scenario text, one directive per line, into a Scenario value.
 * ParseScenario drops everything from '#' onwards, splits the rest of the line into
 * whitespace-separated words and hands them to ParseDirective. ParseDirective checks the argument
 * count and then converts each word with the number, range, pass and key helpers. Any helper
 * throws LineError to abandon the line, and ParseScenario turns the first one into an error tied
 * to its line. LoadScenarioFile reads a file of at most kScenarioFileLimit bytes and parses it the
 * same way.
 */
#include "emulator/scenario.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>

#include "base/regular_file.h"
#include "protocol/keypad.h"

namespace zolmek_emulator {

// A space answers 0 before the table is searched, so it can never match a table entry. Otherwise
// positions 1..kKeyPositions are scanned in order, and the first match wins.
int KeyPositionOfCharacter(char c) {
  if (c == ' ') return 0;
  for (int position = 1; position <= kKeyPositions; ++position) {
    if (KeyTable[position] == c) return position;
  }
  return 0;
}

std::string ScenarioParseResult::Message() const {
  // A read failure leaves error_line at 0, so its message goes out without a line prefix; a parsed
  // text has an empty error.
  if (ok() || error_line == 0) return error;
  return "line " + std::to_string(error_line) + ": " + error;
}

namespace {

// Thrown inside the parser to abandon the current line with a message.
struct LineError {
  std::string what;
};

// A non-negative decimal or 0x-prefixed hexadecimal number.
int ParseNumber(const std::string& word, int max_value = 1 << 30) {
  std::string_view digits = word;
  int base = 10;
  if (digits.size() > 2 && digits[0] == '0' &&
      (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    base = 16;
  }
  long long value = 0;
  const char* end = digits.data() + digits.size();
  auto [ptr, ec] = std::from_chars(digits.data(), end, value, base);
  // Rejects empty digits, a leading sign from_chars does not take, trailing characters, overflow
  // of long long, and negatives.
  if (digits.empty() || ec != std::errc() || ptr != end || value < 0) {
    throw LineError{"bad number '" + word + "'"};
  }
  // Checking after the parse keeps the value within int, which the final cast needs.
  if (value > max_value) {
    throw LineError{"number out of range '" + word + "'"};
  }
  return static_cast<int>(value);
}

uint8_t ParseByte(const std::string& word) {
  // Capping at 0xFF makes "256" or "0x100" an out-of-range error rather than a wrapped byte.
  return static_cast<uint8_t>(ParseNumber(word, 0xFF));
}

// A positive count, for request and pass numbers.
int ParseCount(const std::string& word) {
  const int value = ParseNumber(word);
  // ParseNumber already forbids negatives, so this only turns "0" away.
  if (value < 1) throw LineError{"number must be at least 1 '" + word + "'"};
  return value;
}

// "N" or "N-M" with 1 <= N <= M.
CountRange ParseRange(const std::string& word) {
  // Worked cases: "3" gives {3, 3} and "3-5" gives {3, 5}. "5-3" is an empty range. "-3" fails on
  // the empty text before the dash.
  const auto dash = word.find('-');
  if (dash == std::string::npos) {
    const int n = ParseCount(word);
    return {n, n};
  }
  const int first = ParseCount(word.substr(0, dash));
  const int last = ParseCount(word.substr(dash + 1));
  if (last < first) throw LineError{"empty range '" + word + "'"};
  return {first, last};
}

// A scan pass, "P" (in every connection) or "C:P" (in connection C).
std::pair<int, int> ParsePass(const std::string& word) {
  const auto colon = word.find(':');
  // "3" gives {0, 3}, where 0 means every connection, and "2:3" gives {2, 3}. In "1:2:3" the part
  // after the first colon is "2:3", which is a bad number.
  if (colon == std::string::npos) return {0, ParseCount(word)};
  return {ParseCount(word.substr(0, colon)),
          ParseCount(word.substr(colon + 1))};
}

// A printed key character, or a matrix position written rRcC.
int ParseKey(const std::string& word) {
  // A one-character word that is no key, or a four-character word outside the row and column
  // bounds, falls through to the unknown-key error. The bounds are single digits checked against
  // kKeypadRows and kKeypadColumns.
  if (word.size() == 1) {
    const int position = KeyPositionOfCharacter(word[0]);
    if (position != 0) return position;
  } else if (word.size() == 4 && word[0] == 'r' && word[2] == 'c' &&
             word[1] >= '0' && word[1] < '0' + kKeypadRows && word[3] >= '0' &&
             word[3] < '0' + kKeypadColumns) {
    return KeyPosition(word[1] - '0', word[3] - '0');
  }
  throw LineError{"unknown key '" + word + "'"};
}

void ExpectArguments(const std::vector<std::string>& words, size_t count) {
  // words[0] is the directive itself, and ParseScenario never passes an empty line, so size() - 1
  // cannot wrap.
  if (words.size() - 1 < count) {
    throw LineError{"'" + words[0] + "' needs " + std::to_string(count) +
                    (count == 1 ? " argument" : " arguments")};
  }
  if (words.size() - 1 > count) {
    // With too many words, the message names the first surplus one, words[count + 1].
    throw LineError{"unexpected word '" + words[count + 1] + "'"};
  }
}

// A repeated scalar directive keeps its last value, while the list directives (error7, lost, late,
// foreign, disconnect, tap, press and the like) append in file order.
void ParseDirective(const std::vector<std::string>& words, Scenario& s) {
  const std::string& word = words[0];
  if (word == "no-remote") {
    ExpectArguments(words, 0);
    s.no_remote = true;
  } else if (word == "silent") {
    ExpectArguments(words, 0);
    s.silent = true;
  } else if (word == "plus") {
    ExpectArguments(words, 0);
    s.plus = true;
  } else if (word == "interval") {
    ExpectArguments(words, 1);
    s.interval_ms = ParseCount(words[1]);
  } else if (word == "latency") {
    ExpectArguments(words, 1);
    s.latency_ms = ParseNumber(words[1]);
  } else if (word == "first-report") {
    ExpectArguments(words, 1);
    s.first_report_id = ParseByte(words[1]);
  } else if (word == "first-accel-x") {
    ExpectArguments(words, 1);
    s.first_accel_x = ParseByte(words[1]);
  } else if (word == "accel-x") {
    ExpectArguments(words, 1);
    s.accel_x = ParseByte(words[1]);
  } else if (word == "keypad") {
    if (words.size() >= 2 && words[1] == "absent") {
      // The sub-word is recognised first so that "keypad from" without N reports that it needs 2
      // arguments.
      ExpectArguments(words, 1);
      s.keypad_absent = true;
    } else if (words.size() >= 2 && words[1] == "present") {
      ExpectArguments(words, 1);
      s.keypad_absent = false;
    } else if (words.size() >= 2 && words[1] == "from") {
      ExpectArguments(words, 2);
      s.keypad_from = ParseCount(words[2]);
    } else {
      throw LineError{"'keypad' needs 'absent' or 'from N'"};
    }
  } else if (word == "port-a") {
    ExpectArguments(words, 1);
    s.port_a = ParseByte(words[1]);
  } else if (word == "error7") {
    ExpectArguments(words, 1);
    s.error7.push_back(ParseRange(words[1]));
  } else if (word == "lost") {
    ExpectArguments(words, 1);
    s.lost.push_back(ParseRange(words[1]));
  } else if (word == "late") {
    ExpectArguments(words, 2);
    s.late.push_back({ParseRange(words[1]), ParseNumber(words[2])});
  } else if (word == "foreign") {
    ExpectArguments(words, 1);
    s.foreign.push_back(ParseRange(words[1]));
  } else if (word == "disconnect") {
    ExpectArguments(words, 1);
    const std::string& when = words[1];
    // "disconnect 900ms" gives after_ms 900 with after_request 0, and "disconnect 5" gives
    // after_request 5. A bare "ms" is not longer than 2, so it goes to ParseCount and fails.
    if (when.size() > 2 && when.compare(when.size() - 2, 2, "ms") == 0) {
      s.disconnects.push_back(
          {0, std::nullopt, ParseNumber(when.substr(0, when.size() - 2))});
    } else {
      s.disconnects.push_back({ParseCount(when), std::nullopt, std::nullopt});
    }
  } else if (word == "reconnect") {
    ExpectArguments(words, 1);
    // A reconnect always attaches to the latest disconnect, and a second reconnect for the same
    // one is refused because reconnect_ms is already set.
    if (s.disconnects.empty() || s.disconnects.back().reconnect_ms) {
      throw LineError{"'reconnect' needs a 'disconnect' before it"};
    }
    s.disconnects.back().reconnect_ms = ParseNumber(words[1]);
  } else if (word == "battery") {
    ExpectArguments(words, 1);
    s.battery_percent = ParseNumber(words[1], 100);
  } else if (word == "garbage") {
    ExpectArguments(words, 2);
    s.garbage = Garbage{ParseCount(words[1]),
                        static_cast<uint64_t>(ParseNumber(words[2]))};
  } else if (word == "link") {
    if (words.size() != 2 && words.size() != 3) {
      // Called only when the count is wrong: "link" alone reports that 1 argument is needed, and
      // "link 40 5 9" reports the unexpected word '9'.
      ExpectArguments(words, words.size() < 2 ? 1 : 2);
    }
    s.link_ms = ParseNumber(words[1], 10000);
    if (words.size() == 3) s.link_jitter_ms = ParseNumber(words[2], 10000);
  } else if (word == "busy" || word == "loss") {
    ExpectArguments(words, 1);
    (word == "busy" ? s.busy_percent : s.loss_percent) =
        ParseNumber(words[1], 100);
  } else if (word == "bounce") {
    ExpectArguments(words, 1);
    s.bounce_ms = ParseNumber(words[1], 10000);
  } else if (word == "seed") {
    ExpectArguments(words, 1);
    s.seed = static_cast<uint64_t>(ParseNumber(words[1]));
  } else if (word == "tap") {
    // "tap 5 2:300 80" taps key 5 in connection 2 at 300 ms for 80 ms; without a colon the
    // connection is 0, meaning every connection.
    ExpectArguments(words, 3);
    const int position = ParseKey(words[1]);
    const auto colon = words[2].find(':');
    const int connection =
        colon == std::string::npos ? 0 : ParseCount(words[2].substr(0, colon));
    const int at_ms = ParseNumber(
        colon == std::string::npos ? words[2] : words[2].substr(colon + 1));
    s.taps.push_back({position, at_ms, ParseNumber(words[3]), connection});
  } else if (word == "press" || word == "release") {
    ExpectArguments(words, 2);
    const int position = ParseKey(words[1]);
    const auto [connection, pass] = ParsePass(words[2]);
    s.events.push_back(
        {word == "press" ? PassEvent::Kind::kPress : PassEvent::Kind::kRelease,
         pass, position, connection});
  } else if (word == "home" || word == "home-release" || word == "status" ||
             word == "end") {
    ExpectArguments(words, 1);
    const auto [connection, pass] = ParsePass(words[1]);
    // Anything that reaches the last arm is "home-release". These kinds carry no key, hence
    // position 0.
    const PassEvent::Kind kind = word == "home"     ? PassEvent::Kind::kHomeDown
                                 : word == "status" ? PassEvent::Kind::kStatus
                                 : word == "end"    ? PassEvent::Kind::kEnd
                                                    : PassEvent::Kind::kHomeUp;
    s.events.push_back({kind, pass, 0, connection});
  } else {
    throw LineError{"unknown word '" + word + "'"};
  }
}

}  // namespace

// Lines are counted even when blank or comment-only, so error_line matches the text. Only the
// first error is reported.
ScenarioParseResult ParseScenario(std::string_view text) {
  ScenarioParseResult result;
  std::istringstream input{std::string(text)};
  std::string line;
  int line_number = 0;
  while (std::getline(input, line)) {
    ++line_number;
    if (const auto hash = line.find('#'); hash != std::string::npos) {
      line.erase(hash);
    }
    std::istringstream line_words(line);
    std::vector<std::string> words;
    for (std::string word; line_words >> word;) words.push_back(word);
    if (words.empty()) continue;
    try {
      ParseDirective(words, result.scenario);
    } catch (const LineError& e) {
      // The partly filled scenario is discarded, so a failed parse always returns a default
      // Scenario.
      result.scenario = Scenario();
      result.error_line = line_number;
      result.error = e.what;
      return result;
    }
  }
  return result;
}

ScenarioParseResult LoadScenarioFile(const std::string& path) {
  // A zero-filled buffer of the limit's size is handed to ReadRegularFile, which reports through
  // `size` how much it filled.
  std::string text(kScenarioFileLimit, '\0');
  size_t size = 0;
  ScenarioParseResult result;
  // Any outcome other than kRead is a failure, and error_line stays 0.
  if (ReadRegularFile(path.c_str(), text.data(), text.size(), size,
                      result.error) != FileRead::kRead) {
    result.error = "cannot read: " + result.error;
    return result;
  }
  // The buffer is trimmed to the bytes read so that its unused zero tail is not parsed.
  text.resize(size);
  return ParseScenario(text);
}

}  // namespace zolmek_emulator
