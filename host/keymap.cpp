/*
 * Parses a keypad's map file into a Keymap of layers, renders a map back as text, and holds the
 * map in use. ParseKeymap checks the size, drops a BOM and rejects bytes that are not text, then
 * cuts comments, trims each line and passes every nonblank line in order to MapParser::Line.
 * MapParser::Finish then needs every section: it resolves layer names, turns sections no key names
 * back into errors, checks reachability and layer() circles, fills map.layers and reports faults
 * sorted by line. LoadKeymap empties the map on any error, and ReloadKeymap replaces the active
 * map only when loading gave no error.
 */
#include "host/keymap.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "base/regular_file.h"
#include "host/host_output.h"

namespace {

// Names echoed in a message are cut to this many bytes: a line may be as
// long as the file.
constexpr size_t kEchoLimit = 32;

// Wraps text in single quotes. Text over kEchoLimit bytes is cut at byte 32, moved back past
// continuation bytes (top bits 10) so the cut starts a character, and marked with "...". For
// example, 40 ASCII bytes give the first 32 and "...".
std::string Quote(std::string_view text) {
  if (text.size() <= kEchoLimit) return "'" + std::string(text) + "'";
  size_t cut = kEchoLimit;  // not in the middle of a UTF-8 sequence
  while (cut > 0 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;
  return "'" + std::string(text.substr(0, cut)) + "...'";
}

// Strips spaces, tabs and CRs at both ends, so a CR LF line end goes with the blanks; blank text
// gives an empty view.
std::string_view Trim(std::string_view text) {
  const size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

// How many continuation bytes a UTF-8 sequence starting with `lead` has,
// and the range its first one must be in (which rules out overlong forms,
// surrogates and code points past U+10FFFF); -1 for a byte no sequence
// starts with.
int Utf8Continuations(uint8_t lead, uint8_t& low, uint8_t& high) {
  low = 0x80;
  high = 0xBF;
  // 0xC0 and 0xC1 are left out because they could only begin overlong two-byte forms.
  if (lead >= 0xC2 && lead <= 0xDF) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) {
    // After 0xE0 the first continuation must be at least 0xA0 (shorter values are overlong); after
    // 0xED it is at most 0x9F, which keeps out the surrogates U+D800 to U+DFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    return 2;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    // After 0xF0 at least 0x90 (no overlong form); after 0xF4 at most 0x8F, so nothing goes beyond
    // U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    return 3;
  }
  return -1;
}

// Where the text stops being text: a NUL or other control byte (tab, line
// feed, and a carriage return that ends a line are text), or a byte that is
// not UTF-8. std::string_view::npos when it is text throughout.
size_t FindNonText(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t byte = static_cast<uint8_t>(text[i]);
    if (byte < 0x80) {
      // A CR is text only before an LF or as the last byte; DEL (0x7F) counts as a control byte as
      // well.
      const bool line_end =
          byte == '\n' ||
          (byte == '\r' && (i + 1 == text.size() || text[i + 1] == '\n'));
      if ((byte < 0x20 && byte != '\t' && !line_end) || byte == 0x7F) {
        return i;
      }
      continue;
    }
    uint8_t low, high;
    const int count = Utf8Continuations(byte, low, high);
    // The sequence must fit: size - i must exceed count. For example, lead 0xE2 with two bytes
    // left gives 2 <= 2, so the lead byte is reported.
    if (count < 0 || text.size() - i <= static_cast<size_t>(count)) return i;
    for (int k = 1; k <= count; ++k) {
      const uint8_t next = static_cast<uint8_t>(text[i + k]);
      // Only the first continuation byte has the narrowed range; later ones take the full 0x80 to
      // 0xBF.
      if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) {
        return i;
      }
    }
    // Skips the continuation bytes; the loop's ++i then moves to the next lead byte.
    i += count;
  }
  return std::string_view::npos;
}

// What is wrong at `bad`, the byte FindNonText found, and what to do. Its
// column counts characters, as an editor does.
std::string NonTextFault(std::string_view text, size_t bad) {
  // The byte at `bad` is never an LF, since LF counts as text, so the rfind finds the line before
  // it. The column starts at 1 and grows by one for each byte that is not a continuation byte: in
  // "aé" followed by 0x01, 'a' and the lead byte of é give column 3.
  const size_t line_end = text.rfind('\n', bad);
  size_t column = 1;
  for (size_t i = line_end == std::string_view::npos ? 0 : line_end + 1;
       i < bad; ++i) {
    if ((static_cast<uint8_t>(text[i]) & 0xC0) != 0x80) ++column;
  }
  const uint8_t byte = static_cast<uint8_t>(text[bad]);
  // Eight bytes hold "0xFF" and its terminating NUL.
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", byte);
  const std::string at =
      std::string("byte ") + hex + " at column " + std::to_string(column);
  if (byte >= 0x80) {
    return "not UTF-8 (" + at + "); save the file as UTF-8";
  }
  // A file with no LF anywhere in it has every line ending in a CR alone, so the whole file is
  // named and not just one byte.
  if (byte == '\r' && text.find('\n') == std::string_view::npos) {
    return "its lines end in CR alone (an old Mac text file); save it with "
           "LF line ends";
  }
  if (byte == '\r') {
    return "a CR alone (" + at + "); lines end in LF or CR LF";
  }
  return "not a text file (" + at + ")";
}

// Changes only A to Z, so UTF-8 bytes pass through unchanged.
std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
  return lower;
}

// "r<digits>c<digits>", at most 8 characters, no leading zeros.
bool ReadRowColumn(std::string_view text, int& row, int& column) {
  // The 8-character cap leaves at most five digits for either number, so value * 10 cannot
  // overflow an int. "r10c2" gives row 10, column 2; "r01c2" and "r1c" fail; "r0c0" passes.
  if (text.size() > 8 || text.empty() || text[0] != 'r') return false;
  size_t i = 1;
  // The lambda adds to the caller's value, so row and column must be zero before each call.
  const auto digits = [&](int& value) {
    const size_t start = i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      value = value * 10 + (text[i] - '0');
    }
    // True for at least one digit without a leading zero, though a lone "0" is allowed.
    return i > start && (text[start] != '0' || i == start + 1);
  };
  return digits(row) && i < text.size() && text[i++] == 'c' && digits(column) &&
         i == text.size();
}

// A position by row and column ("r2c3") or by its legend ("5"). Returns ""
// with `position` set, or what is wrong.
std::string ParsePosition(std::string_view text, const KeypadLayout& layout,
                          int& position) {
  // Positions run from 1 to rows * columns by rows, and legends is indexed from 1.
  const int count = layout.rows * layout.columns;
  // A single character is tried first as a legend; when no legend matches it falls through to the
  // rRcC form and, in the end, to "unknown".
  if (text.size() == 1) {
    int found = 0;
    for (int p = 1; p <= count; ++p) {
      if (layout.legends[p] == text[0]) {
        position = p;
        ++found;
      }
    }
    if (found == 1) return "";
    if (found > 1) {
      return "legend " + Quote(text) + " is on " + std::to_string(found) +
             " positions; name one as rRcC";
    }
  }
  int row = 0, column = 0;
  if (ReadRowColumn(text, row, column)) {
    // Digits alone cannot give a negative row or column, so only the upper bounds are checked.
    // With 3 columns, r1c2 is 1 * 3 + 2 + 1 = 6.
    if (row < layout.rows && column < layout.columns) {
      position = row * layout.columns + column + 1;
      return "";
    }
    return "no position " + std::string(text) + ": rows are 0-" +
           std::to_string(layout.rows - 1) + ", columns 0-" +
           std::to_string(layout.columns - 1);
  }
  // The row and column letters are lower case, as --check-keymap shows them.
  const std::string lower = AsciiLower(text);
  // The failed ReadRowColumn may have added digits to row and column, and the lambda adds to them.
  row = column = 0;
  // The lower-case hint is given only when lowering changed the text and then parses, as with
  // "R1C2".
  if (lower != text && ReadRowColumn(lower, row, column)) {
    return "unknown position or legend " + Quote(text) +
           " (positions are lower case: " + lower + ")";
  }
  return "unknown position or legend " + Quote(text);
}

// One to 32 ASCII letters, digits, '_' or '-'. "keys" and "options" also pass, so callers check
// those two themselves.
bool IsLayerName(std::string_view name) {
  if (name.empty() || name.size() > 32) return false;
  for (const char c : name) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!word) return false;
  }
  return true;
}

// Where a line's comment begins: at a '#' that no backslash escapes (text()
// writes a '#' as "\#").
size_t CommentStart(std::string_view line) {
  // A backslash skips the byte after it, so neither "\#" nor "\\" can start a comment, and the
  // escape is left for ParseText to read.
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\') {
      ++i;
    } else if (line[i] == '#') {
      return i;
    }
  }
  return std::string_view::npos;
}

// One code point of valid UTF-8 (the whole file was checked) at `i`,
// which moves past it.
char32_t DecodeUtf8(std::string_view text, size_t& i) {
  // There are no bounds or range checks, because FindNonText has already checked the whole text.
  const uint8_t lead = static_cast<uint8_t>(text[i++]);
  if (lead < 0x80) return lead;
  uint8_t low, high;
  const int count = Utf8Continuations(lead, low, high);
  // 0x3F >> count keeps the payload bits of the lead: 0x1F, 0x0F or 0x07. For "é" (C3 A9): C3 & 1F
  // = 3, and (3 << 6) | 0x29 = 0xE9.
  char32_t code = lead & (0x3F >> count);
  for (int k = 0; k < count; ++k) {
    code = (code << 6) | (static_cast<uint8_t>(text[i++]) & 0x3F);
  }
  return code;
}

// Reads a map's lines, each into its section, and then what only the whole
// map can say: which layers exist, which are reached, which go round.
class MapParser {
 public:
  // Section 0 is [keys] from the start, so a map with no headers still has one.
  MapParser(const std::string& file, const KeypadLayout& layout, Keymap& map)
      : file_(file), layout_(layout), map_(map) {
    AddSection("keys");
  }

  // Line must be given every nonblank line in file order; Finish must then be called once, since
  // it moves each section's keys into the map.
  void Line(int number, std::string_view line);
  void Finish(std::vector<std::string>& errors);

 private:
  // Values of current_ besides a section index: kNoSection before any header and after an unknown
  // one, whose lines are then "outside [keys]"; kOptions inside [options].
  static constexpr int kNoSection = -1;
  static constexpr int kOptions = -2;

  struct Section {
    std::string name;
    // Each header line that opened this section, kept so Finish can report them if no key names
    // the section.
    std::vector<std::pair<int, std::string>> headers;  // line, as written
    std::vector<int> lines;                            // its lines with '='
    // Line numbers indexed by position from 1; 0 means the position is not yet given in this
    // section.
    std::vector<int> named_on;  // by position: the line that named it
    std::vector<KeyBinding> keys;
  };
  // A layer a key names, found by name once every section is known.
  struct LayerUse {
    int line;
    int section;  // the section of the key that names it
    KeyBinding::Kind kind;
    std::string name;
    int target = kNoSection;
  };
  struct Fault {
    int line;
    // A fault that carries a section is erased if Finish finds that no key names that section.
    int section;  // kNoSection: the fault stays whatever the section is
    std::string text;
  };

  int Positions() const { return layout_.rows * layout_.columns; }
  void Add(int line, std::string text, int section = kNoSection) {
    faults_.push_back({line, section, std::move(text)});
  }
  void AddSection(std::string_view name) {
    Section& section = sections_.emplace_back();
    section.name = name;
    // Both vectors have one slot per position plus an unused slot 0, so positions index them
    // directly.
    section.named_on.assign(Positions() + 1, 0);
    section.keys.assign(Positions() + 1, KeyBinding{});
  }
  void Header(int number, std::string_view line);
  void Option(int number, std::string_view name, std::string_view value);
  std::string ParseAction(std::string_view text, int number,
                          KeyBinding& binding);
  std::string UseLayer(std::string_view name, KeyBinding& binding, int number);
  std::string ParseMacro(std::string_view text, KeySequence& sequence);
  std::string ParseText(std::string_view text, KeySequence& sequence);
  std::string Circle(const std::vector<int>& path, int back_to) const;

  const std::string& file_;
  const KeypadLayout& layout_;
  Keymap& map_;
  std::vector<Section> sections_;
  std::vector<LayerUse> uses_;
  std::vector<Fault> faults_;
  int current_ = kNoSection;
  // The line each option was first given on; 0 means not given yet. A second occurrence is
  // reported by comparing against these.
  int mode_line_ = 0, tap_hold_line_ = 0;
};

void MapParser::Header(int number, std::string_view line) {
  // Line has already checked the brackets, so removing the first and last byte and then trimming
  // reads "[ nav ]" as nav.
  const std::string_view name = Trim(line.substr(1, line.size() - 2));
  if (name == "keys") {
    current_ = 0;
    sections_[0].headers.push_back({number, std::string(line)});
    return;
  }
  if (name == "options") {
    current_ = kOptions;
    return;
  }
  if (!IsLayerName(name)) {
    current_ = kNoSection;
    Add(number,
        "unknown section " + Quote(line) + "; a map's lines go under [keys]");
    return;
  }
  // The search starts at 1 because [keys] is handled above. A header repeated later reopens the
  // same section and adds its line to the section's headers.
  for (current_ = 1; current_ < static_cast<int>(sections_.size()) &&
                     sections_[current_].name != name;
       ++current_) {
  }
  if (current_ == static_cast<int>(sections_.size())) AddSection(name);
  sections_[current_].headers.push_back({number, std::string(line)});
}

void MapParser::Option(int number, std::string_view name,
                       std::string_view value) {
  // Points at the line record of whichever known option this is.
  int* given_on = name == "keys"          ? &mode_line_
                  : name == "tap_hold_ms" ? &tap_hold_line_
                                          : nullptr;
  if (given_on == nullptr) {
    Add(number, "unknown option " + Quote(name) + " (keys or tap_hold_ms)");
    return;
  }
  // The first line is recorded before its value is checked, so a repeat is reported even when the
  // first value was bad, and its value is ignored.
  if (*given_on != 0) {
    Add(number, std::string(name) + " given twice, first on line " +
                    std::to_string(*given_on));
    return;
  }
  *given_on = number;
  if (given_on == &mode_line_) {
    if (value == "hold" || value == "tap") {
      map_.mode = value == "hold" ? KeyMode::kHold : KeyMode::kTap;
    } else {
      Add(number, "keys is hold or tap, not " + Quote(value));
    }
    return;
  }
  // Any non-digit sets -1 and stops. The multiply happens only while ms is within the limit, so ms
  // cannot run away: "250" goes 2, 25, 250.
  int ms = 0;
  for (const char c : value) {
    ms = (c >= '0' && c <= '9' && ms <= kTapHoldLimitMs) ? ms * 10 + (c - '0')
                                                         : -1;
    if (ms < 0) break;
  }
  // A leading zero such as "050" is refused, as is an empty value.
  if (value.empty() || value[0] == '0' || ms < 1 || ms > kTapHoldLimitMs) {
    Add(number, "tap_hold_ms is a number of milliseconds from 1 to " +
                    std::to_string(kTapHoldLimitMs) + ", not " + Quote(value));
    return;
  }
  map_.tap_hold_ms = ms;
}

// The name is only recorded here; Finish matches it once every section is known. The use remembers
// current_, the section that holds the key.
std::string MapParser::UseLayer(std::string_view name, KeyBinding& binding,
                                int number) {
  if (name == "keys") return "[keys] is always active; name another layer";
  if (name == "options") return "[options] is not a layer";
  if (!IsLayerName(name)) {
    return "a layer's name is letters, digits, '-' and '_' (at most 32), "
           "not " +
           Quote(name);
  }
  binding.layer = static_cast<int>(uses_.size());
  uses_.push_back({number, current_, binding.kind, std::string(name)});
  return "";
}

// First pass: each run of blanks becomes one space, or nothing when it touches a '+'. So "ctrl + c
// 50ms a" becomes "ctrl+c 50ms a", and that is split on spaces into steps.
std::string MapParser::ParseMacro(std::string_view text,
                                  KeySequence& sequence) {
  // Blanks around '+' belong to the chord; other blanks part the steps.
  std::string joined;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != ' ' && text[i] != '\t') {
      joined += text[i];
      continue;
    }
    size_t next = i;
    while (next < text.size() && (text[next] == ' ' || text[next] == '\t')) {
      ++next;
    }
    // The blanks belong to a chord when a '+' ends what came before or comes right after them.
    const bool in_chord = (!joined.empty() && joined.back() == '+') ||
                          (next < text.size() && text[next] == '+');
    if (!in_chord) joined += ' ';
    // next - 1, so the loop's ++i lands on the first byte after the blanks.
    i = next - 1;
  }
  std::string_view rest = joined;
  // Trim removes the space that remove_prefix leaves at the front of rest.
  while (!(rest = Trim(rest)).empty()) {
    const std::string_view item = rest.substr(0, rest.find(' '));
    rest.remove_prefix(item.size());
    SequenceStep step = {SequenceStep::kChord, {}, 0};
    // An item is a pause only when it is one or more digits followed by "ms"; "ms" alone or bare
    // digits go to ParseKeyChord instead.
    const size_t digits = item.find_first_not_of("0123456789");
    if (digits > 0 && digits != std::string_view::npos &&
        item.substr(digits) == "ms") {
      const std::string number(item.substr(0, digits));
      // More than five digits count as over the limit without calling stol, so stol is never given
      // a long number: "1000000ms" is refused.
      const long ms = digits > 5 ? kPauseLimitMs + 1L : std::stol(number);
      if (ms < 1 || ms > kPauseLimitMs) {
        return "a pause is 1ms to " + std::to_string(kPauseLimitMs) +
               "ms, not " + Quote(item);
      }
      step = {SequenceStep::kPause, {}, static_cast<uint32_t>(ms)};
    } else if (std::string fault = ParseKeyChord(item, step.chord);
               !fault.empty()) {
      return fault;
    }
    sequence.steps.push_back(step);
  }
  if (sequence.steps.empty()) return "macro() is empty";
  // The step limit is checked after every step has been parsed.
  if (sequence.steps.size() > kMacroStepLimit) {
    return "macro() of " + std::to_string(sequence.steps.size()) +
           " steps; at most " + std::to_string(kMacroStepLimit) +
           " keys and pauses";
  }
  return "";
}

std::string MapParser::ParseText(std::string_view text, KeySequence& sequence) {
  // The text is kept as written, escapes included, so ActionText can echo it.
  sequence.written = std::string(text);
  for (size_t i = 0; i < text.size();) {
    char32_t character = DecodeUtf8(text, i);
    // A backslash at the very end reads as '\0' and is reported as an unknown escape.
    if (character == '\\') {
      const char next = i < text.size() ? text[i++] : '\0';
      if (next == 'n' || next == 't') {
        character = next == 'n' ? '\n' : '\t';
      } else if (next == '\\' || next == '#') {
        character = static_cast<char32_t>(next);
      } else {
        return "unknown escape in text(): \\n, \\t, \\# and \\\\ are known";
      }
    }
    // An escaped \n or \t, or a tab written inside the text, becomes a press of the Enter or Tab
    // key and not a character step.
    if (character == '\n' || character == '\t') {
      // The Enter and Tab keys, on any layout.
      const KeyName* key = FindKeyName(character == '\n' ? "enter" : "tab");
      sequence.steps.push_back({SequenceStep::kChord, {key, 0}, 0});
      continue;
    }
    if (std::string why = UntypableCharacter(character); !why.empty()) {
      return "text() cannot type " + why;
    }
    sequence.steps.push_back({SequenceStep::kCharacter, {}, character});
  }
  if (sequence.steps.empty()) return "text() is empty";
  if (sequence.steps.size() > kTextLimit) {
    return "text() of " + std::to_string(sequence.steps.size()) +
           " characters; at most " + std::to_string(kTextLimit);
  }
  return "";
}

std::string MapParser::ParseAction(std::string_view text, int number,
                                   KeyBinding& binding) {
  // "none" is matched as a whole word before any other form.
  if (text == "none") {
    binding = {KeyBinding::kNone, {}};
    return "";
  }
  const size_t open = text.find('(');
  // With no '(' the whole text is a key chord such as "ctrl+c".
  if (open == std::string_view::npos) {
    binding.kind = KeyBinding::kChord;
    return ParseKeyChord(text, binding.chord);
  }
  const std::string_view word = Trim(text.substr(0, open));
  constexpr std::pair<std::string_view, KeyBinding::Kind> kActions[] = {
      {"layer", KeyBinding::kLayer},       {"toggle", KeyBinding::kToggle},
      {"overload", KeyBinding::kOverload}, {"macro", KeyBinding::kMacro},
      {"text", KeyBinding::kText},
  };
  const auto* action = std::find_if(
      std::begin(kActions), std::end(kActions),
      [word](const auto& candidate) { return candidate.first == word; });
  if (action == std::end(kActions)) {
    return "unknown action " + Quote(word) +
           " (layer, toggle, overload, macro or text)";
  }
  // Line passes only trimmed, nonempty text, so back() is safe. The argument lies between the
  // first '(' and the final ')': "overload(nav, space)" gives "nav, space".
  if (text.back() != ')') return "no ')' at the end of " + Quote(text);
  const std::string_view argument =
      text.substr(open + 1, text.size() - open - 2);
  binding.kind = action->second;
  // A sequence goes into map_.sequences only when it parses; the binding holds its index.
  if (binding.kind == KeyBinding::kMacro || binding.kind == KeyBinding::kText) {
    KeySequence sequence;
    std::string fault = binding.kind == KeyBinding::kMacro
                            ? ParseMacro(argument, sequence)
                            : ParseText(argument, sequence);
    if (!fault.empty()) return fault;
    binding.sequence = static_cast<int>(map_.sequences.size());
    map_.sequences.push_back(std::move(sequence));
    return "";
  }
  // For layer() and toggle() the whole argument is the layer name.
  std::string_view name = argument;
  if (binding.kind == KeyBinding::kOverload) {
    // The first comma splits the argument: "nav, space" gives name "nav" and key "space".
    const size_t comma = argument.find(',');
    if (comma == std::string_view::npos) {
      return "overload() takes a layer and a key: overload(NAME, KEY)";
    }
    const std::string_view key = Trim(argument.substr(comma + 1));
    std::string fault = key.empty() ? "no key after ',' in overload()"
                                    : ParseKeyChord(key, binding.chord);
    if (!fault.empty()) return fault;
    name = argument.substr(0, comma);
  }
  return UseLayer(Trim(name), binding, number);
}

void MapParser::Line(int number, std::string_view line) {
  // Line is trimmed and nonempty, so front() and back() are safe.
  if (line.front() == '[' && line.back() == ']') {
    Header(number, line);
    return;
  }
  // The first '=' splits the line, so "5 = text(a=b)" keeps "text(a=b)" whole.
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) {
    Add(number, (current_ == kOptions ? "expected 'option = value', not "
                                      : "expected 'position = key', not ") +
                    Quote(line));
    return;
  }
  const std::string_view left = Trim(line.substr(0, equals));
  const std::string_view right = Trim(line.substr(equals + 1));
  if (current_ == kOptions) {
    Option(number, left, right);
    return;
  }
  if (current_ == kNoSection) {
    Add(number, "outside [keys]");
    return;
  }
  Section& section = sections_[current_];
  // Recorded before the line is checked, so Finish can report it as "outside [keys]" if this
  // section turns out to be unknown.
  section.lines.push_back(number);
  int position = 0;
  // Position and action are both parsed, even when the first one fails, so a single line can give
  // two faults.
  std::string fault = left.empty() ? "no position before '='"
                                   : ParsePosition(left, layout_, position);
  if (!fault.empty()) Add(number, fault, current_);
  KeyBinding binding;
  fault =
      right.empty() ? "no key after '='" : ParseAction(right, number, binding);
  if (!fault.empty()) Add(number, fault, current_);
  // Position 0 means the position did not parse, so there is no slot to claim.
  if (position == 0) return;
  // The first line for a position keeps it, and a later one is reported.
  if (section.named_on[position] != 0) {
    Add(number,
        PositionName(position, layout_.columns) + " (" +
            layout_.legends[position] + ") given twice, first on line " +
            std::to_string(section.named_on[position]),
        current_);
    return;
  }
  section.named_on[position] = number;
  // A bad action still claims the position but leaves its default binding.
  if (fault.empty()) section.keys[position] = binding;
}

// "[a] -> [b] -> [a]": the path from `back_to` on, and back to it.
std::string MapParser::Circle(const std::vector<int>& path, int back_to) const {
  std::string text;
  bool on = false;
  for (const int section : path) {
    on |= section == back_to;
    if (on) text += "[" + sections_[section].name + "] -> ";
  }
  return text + "[" + sections_[back_to].name + "]";
}

// The steps run in order, because each one uses the step before: names are resolved, unnamed
// sections are demoted, reach and circles are checked, layers are built, binding.layer is
// remapped, and faults are sorted.
void MapParser::Finish(std::vector<std::string>& errors) {
  const int count = static_cast<int>(sections_.size());
  // Which section each use names; a section is known when a key of another
  // section names it.
  std::vector<bool> named(count, false);
  named[0] = true;
  for (LayerUse& use : uses_) {
    // The search starts at 1, since UseLayer has already refused "keys" as a name.
    for (int s = 1; s < count; ++s) {
      if (sections_[s].name == use.name) use.target = s;
    }
    if (use.target == kNoSection) {
      Add(use.line,
          "unknown layer " + Quote(use.name) + ": the map has no such section",
          use.section);
    } else if (use.target != use.section) {
      named[use.target] = true;
    }
  }
  // A section no key names is an unknown section, its lines outside
  // [keys], as in a map without layers.
  for (int s = 1; s < count; ++s) {
    if (named[s]) continue;
    // The detailed faults of an unknown section are dropped first, so its lines report only what a
    // map without layers would report.
    std::erase_if(faults_, [s](const Fault& f) { return f.section == s; });
    for (const auto& [line, written] : sections_[s].headers) {
      Add(line, "unknown section " + Quote(written) +
                    "; a map's lines go under [keys]");
    }
    for (const int line : sections_[s].lines) Add(line, "outside [keys]");
  }
  // Layers reached from [keys] through the keys of layers reached.
  std::vector<bool> reached(count, false);
  // A walk from [keys] along every layer, toggle and overload key, pushing each section the first
  // time it is reached.
  std::vector<int> todo = {0};
  reached[0] = true;
  while (!todo.empty()) {
    const int from = todo.back();
    todo.pop_back();
    for (const LayerUse& use : uses_) {
      if (use.section != from || use.target == kNoSection) continue;
      if (!reached[use.target]) todo.push_back(use.target);
      reached[use.target] = true;
    }
  }
  for (int s = 1; s < count; ++s) {
    if (named[s] && !reached[s]) {
      // A section that Header created always has at least one header, so front() is safe here, and
      // the fault goes on its first header line.
      Add(sections_[s].headers.front().first,
          "layer [" + sections_[s].name +
              "] cannot be reached: the keys that name it are in layers no "
              "key of [keys] leads to");
    }
  }
  // layer() keys that go round: a depth-first walk along them, each circle
  // told once, on the line of the key that closes it.
  std::vector<int> state(count, 0);  // 0 new, 1 on the path, 2 done
  std::vector<int> path;
  // Only layer() keys in named sections are followed. Reaching a section that is still on the path
  // (state 1) closes a circle, which is reported in the section that holds the closing key.
  const std::function<void(int)> walk = [&](int from) {
    state[from] = 1;
    path.push_back(from);
    for (const LayerUse& use : uses_) {
      if (use.section != from || use.kind != KeyBinding::kLayer ||
          use.target == kNoSection || !named[from]) {
        continue;
      }
      if (state[use.target] == 1) {
        Add(use.line,
            "layer() keys go round in a circle: " + Circle(path, use.target),
            from);
      } else if (state[use.target] == 0) {
        walk(use.target);
      }
    }
    path.pop_back();
    state[from] = 2;
  };
  // The walk starts from every section that has not been visited, so circles among layers that
  // [keys] cannot reach are reported too.
  for (int s = 0; s < count; ++s) {
    if (state[s] == 0) walk(s);
  }
  // The map: [keys] and the known layers, in the order the file has them.
  std::vector<int> index(count, -1);
  for (int s = 0; s < count; ++s) {
    if (!named[s]) continue;
    index[s] = static_cast<int>(map_.layers.size());
    map_.layers.push_back({sections_[s].name, std::move(sections_[s].keys)});
  }
  for (KeymapLayer& layer : map_.layers) {
    for (KeyBinding& binding : layer.keys) {
      if (binding.kind != KeyBinding::kLayer &&
          binding.kind != KeyBinding::kToggle &&
          binding.kind != KeyBinding::kOverload) {
        continue;
      }
      // binding.layer here is still the index into uses_; it is replaced with a layer index.
      const int target = uses_[binding.layer].target;
      binding.layer = target == kNoSection ? -1 : index[target];
      // Both an unknown name and a target that is not a layer reset the binding to the default.
      if (binding.layer < 0) binding = {};
    }
  }
  // The sort is stable, so faults on one line keep the order they were found in, the position
  // fault before the action fault.
  std::stable_sort(
      faults_.begin(), faults_.end(),
      [](const Fault& a, const Fault& b) { return a.line < b.line; });
  for (const Fault& fault : faults_) {
    errors.push_back(file_ + ":" + std::to_string(fault.line) + ": " +
                     fault.text);
  }
}

}  // namespace

// Each part before a '+' must be a distinct modifier, and the last part is the key. "ctrl+shift+a"
// gives the ctrl and shift bits and the key a; "ctrl+" and "+a" fail on an empty name.
std::string ParseKeyChord(std::string_view text, KeyChord& chord) {
  chord = {nullptr, 0};
  for (;;) {
    const size_t plus = text.find('+');
    const std::string_view name = Trim(text.substr(0, plus));
    if (name.empty()) return "an empty name around '+'";
    if (plus == std::string_view::npos) {
      chord.key = FindKeyName(name);
      if (chord.key != nullptr) return "";
      // Reached for "none" only when it is not a key name.
      if (name == "none") return "none takes no modifiers";
      // If the lower-case spelling is a key, the message points out the case.
      if (FindKeyName(AsciiLower(name)) != nullptr) {
        return "unknown key " + Quote(name) + " (names are lower case)";
      }
      return "unknown key " + Quote(name);
    }
    const ModifierName* modifier = nullptr;
    for (const ModifierName& candidate : kModifierNames) {
      if (name == candidate.name) modifier = &candidate;
    }
    if (modifier == nullptr) {
      return "unknown modifier " + Quote(name) + " (ctrl, shift, alt or meta)";
    }
    // Each modifier has one bit, so a repeat shows up already set.
    if (chord.modifiers & modifier->bit) {
      return "modifier " + Quote(name) + " given twice";
    }
    chord.modifiers |= modifier->bit;
    text.remove_prefix(plus + 1);
  }
}

bool ParseKeymap(std::string_view text, const std::string& file,
                 const KeypadLayout& layout, Keymap& map,
                 std::vector<std::string>& errors) {
  // Success means this call added no errors; errors may already hold others.
  const size_t errors_before = errors.size();
  map = {};
  if (text.size() > kKeymapFileLimit) {
    errors.push_back(file + ": larger than " + SizeInWords(kKeymapFileLimit));
    return false;
  }
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a BOM
  if (const size_t bad = FindNonText(text); bad != std::string_view::npos) {
    // The line number is one more than the number of LFs before the bad byte.
    const size_t line = 1 + std::count(text.begin(), text.begin() + bad, '\n');
    errors.push_back(file + ":" + std::to_string(line) + ": " +
                     NonTextFault(text, bad));
    return false;
  }
  MapParser parser(file, layout, map);
  // Blank and comment lines still count, so the line numbers in faults match an editor's.
  int number = 0;
  while (!text.empty()) {
    ++number;
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may have no LF; in that case all the remaining text is taken.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // The comment is cut before trimming, so "5 = a  # note" gives "5 = a".
    line = Trim(line.substr(0, CommentStart(line)));
    if (!line.empty()) parser.Line(number, line);
  }
  parser.Finish(errors);
  return errors.size() == errors_before;
}

const char* ProcessEnvironment(const char* name) { return std::getenv(name); }

KeymapLoad LoadKeymap(const char* file, const KeypadLayout& layout,
                      const std::vector<std::string>& search) {
  // A named file is the only candidate. Without one, missing search paths are skipped and the
  // first path that exists is used, readable or not; if none exists, file stays empty and there
  // are no errors.
  const std::vector<std::string> candidates =
      file != nullptr ? std::vector<std::string>{file} : search;
  KeymapLoad load;
  for (const std::string& path : candidates) {
    std::string text(kKeymapFileLimit, '\0'), reason;
    size_t size = 0;
    const FileRead read =
        ReadRegularFile(path.c_str(), text.data(), text.size(), size, reason);
    if (read == FileRead::kMissing && file == nullptr) continue;
    load.file = path;
    if (read != FileRead::kRead) {
      load.errors.push_back(path + ": " + reason);
    } else {
      text.resize(size);
      ParseKeymap(text, path, layout, load.map, load.errors);
    }
    break;
  }
  // Any error in the file leaves an empty map instead of a partial one.
  if (!load.errors.empty()) load.map = {};  // nothing typed from a bad map
  return load;
}

std::string PositionName(int position, int columns) {
  // The reverse of ParsePosition: position 6 with 3 columns is r1c2.
  return "r" + std::to_string((position - 1) / columns) + "c" +
         std::to_string((position - 1) % columns);
}

// A layer or position outside the map, including position 0, gives a shared default-constructed
// binding instead of failing.
const KeyBinding& BindingIn(const Keymap& map, int layer, int position) {
  static const KeyBinding built_in;
  if (layer < 0 || static_cast<size_t>(layer) >= map.layers.size()) {
    return built_in;
  }
  const std::vector<KeyBinding>& keys = map.layers[layer].keys;
  if (position <= 0 || static_cast<size_t>(position) >= keys.size()) {
    return built_in;
  }
  return keys[position];
}

const KeyBinding& BindingAt(const Keymap& map, int position) {
  return BindingIn(map, 0, position);
}

const KeyBinding& BindingThrough(const Keymap& map,
                                 const std::vector<int>& active, int position) {
  // The active layers are searched from the last to the first; the first binding that is not
  // kBuiltIn wins, and [keys] answers otherwise.
  for (auto layer = active.rbegin(); layer != active.rend(); ++layer) {
    const KeyBinding& binding = BindingIn(map, *layer, position);
    if (binding.kind != KeyBinding::kBuiltIn) return binding;
  }
  return BindingAt(map, position);
}

std::string ActionText(const Keymap& map, const KeyBinding& binding,
                       char legend) {
  // Called only for layer kinds, whose binding.layer Finish has made an index into map.layers.
  const auto layer = [&map, &binding] {
    return map.layers[binding.layer].name;
  };
  switch (binding.kind) {
    case KeyBinding::kBuiltIn: {
      // Shows the key that the legend character maps to, or "none" if it maps to none.
      const KeyName* key = KeyForChar(legend);
      return key != nullptr ? key->name : "none";
    }
    case KeyBinding::kNone:
      return "none";
    case KeyBinding::kChord:
      return KeyChordText(binding.chord);
    case KeyBinding::kLayer:
      return "layer(" + layer() + ")";
    case KeyBinding::kToggle:
      return "toggle(" + layer() + ")";
    case KeyBinding::kOverload:
      return "overload(" + layer() + ", " + KeyChordText(binding.chord) + ")";
    case KeyBinding::kMacro: {
      std::string text;
      // The steps are joined by single spaces, and pauses are written as "<n>ms", so the output
      // reads back as a macro().
      for (const SequenceStep& step : map.sequences[binding.sequence].steps) {
        text +=
            (text.empty() ? "" : " ") + (step.kind == SequenceStep::kPause
                                             ? std::to_string(step.value) + "ms"
                                             : KeyChordText(step.chord));
      }
      return "macro(" + text + ")";
    }
    case KeyBinding::kText:
      return "text(" + map.sequences[binding.sequence].written + ")";
  }
  return "none";
}

std::string KeyNameAt(const Keymap& map, int position, char legend) {
  return ActionText(map, BindingAt(map, position), legend);
}

// One line per position, with a blank line between rows. [options] is written only when the mode
// is set or layers exist, and each layer lists only the positions it sets.
std::string RenderKeymap(const Keymap& map, const KeypadLayout& layout) {
  std::string text;
  const int count = layout.rows * layout.columns;
  for (int position = 1; position <= count; ++position) {
    // With 3 columns, a blank line goes before positions 4, 7 and so on.
    if (position > 1 && (position - 1) % layout.columns == 0) text += "\n";
    const char legend = layout.legends[position];
    text += PositionName(position, layout.columns) + " (" + legend + ")  " +
            KeyNameAt(map, position, legend) + "\n";
  }
  if (map.mode != KeyMode::kUnset || map.layers.size() > 1) {
    text += std::string("\n[options]\nkeys = ") +
            (map.mode == KeyMode::kHold ? "hold" : "tap") +
            (map.mode == KeyMode::kUnset ? " (the mode's own)" : "") +
            "\ntap_hold_ms = " + std::to_string(map.tap_hold_ms) + "\n";
  }
  for (size_t layer = 1; layer < map.layers.size(); ++layer) {
    text += "\n[" + map.layers[layer].name +
            "]  (the positions it does not name fall through)\n";
    for (int position = 1; position <= count; ++position) {
      const KeyBinding& binding =
          BindingIn(map, static_cast<int>(layer), position);
      if (binding.kind == KeyBinding::kBuiltIn) continue;
      const char legend = layout.legends[position];
      text += PositionName(position, layout.columns) + " (" + legend + ")  " +
              ActionText(map, binding, legend) + "\n";
    }
  }
  return text;
}

// --- The map in use ---------------------------------------------------------

static Keymap active_keymap;

const Keymap& ActiveKeymap() { return active_keymap; }

// The swap leaves the old map in the parameter, which is destroyed when the call returns.
void UseKeymap(Keymap map) { std::swap(active_keymap, map); }

// The active map changes only on success. On failure it stays as it was, and errors is replaced
// rather than added to.
bool ReloadKeymap(const char* file, const KeypadLayout& layout,
                  std::vector<std::string>& errors) {
  KeymapLoad load = LoadKeymap(file, layout);
  if (!load.errors.empty()) {
    errors = std::move(load.errors);
    return false;
  }
  UseKeymap(std::move(load.map));
  return true;
}

// Compares only the [keys] bindings, field by field. Two macros count as the same only when they
// share a sequence index, not when their steps match.
bool SameKeyAt(int position, int other_position) {
  const KeyBinding& a = BindingAt(active_keymap, position);
  const KeyBinding& b = BindingAt(active_keymap, other_position);
  return a.kind == b.kind && a.chord.key == b.chord.key &&
         a.chord.modifiers == b.chord.modifiers && a.layer == b.layer &&
         a.sequence == b.sequence;
}

// Only [keys] is used: a built-in binding sends the legend's key, a chord sends the chord, and the
// other kinds send nothing here.
void TypeKeyAt(int position, char legend) {
  const KeyBinding& binding = BindingAt(active_keymap, position);
  if (binding.kind == KeyBinding::kBuiltIn) SendKeyForChar(legend);
  if (binding.kind == KeyBinding::kChord) SendKeyChord(binding.chord);
}
