/*
 * Models a remote and its keypad expander as a passive, time-driven state machine. Output reports
 * enter through HandleOutputReport. Over an instant link they act at once; over a slow link they
 * wait in outbound_. AdvanceTo replays, in time order, scheduled switch changes, arriving output
 * reports, the timed stream and garbage ticks up to a given moment. Every input report the remote
 * makes passes through Schedule, which applies link delay, loss and the disconnect cut. It then
 * reaches Deliver, which keeps queue_ ordered for PopDue. Random choices come from Noise, seeded
 * either from the per-connection counter random_state_ or from the garbage seed, so a scenario
 * replays identically.
 */
#include "emulator/remote_model.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace zolmek_emulator {

namespace {

// Expander registers: each kind has port A's, then port B's.
constexpr int kInputPortA = kInputRegister;
constexpr int kInputPortB = kInputRegister + 1;
constexpr int kOutputPortA = kOutputRegister;
constexpr int kOutputPortB = kOutputRegister + 1;
constexpr int kDirectionPortA = kDirectionRegister;
constexpr int kDirectionPortB = kDirectionRegister + 1;

// Accelerometer bytes of a remote lying still, face up.
constexpr uint8_t kRestingAccelX = 0x80;
constexpr uint8_t kRestingAccelY = 0x80;
constexpr uint8_t kRestingAccelZ = 0x9A;

// The address a foreign read reply claims to answer.
constexpr uint8_t kForeignAddressLow = 0x20;

// Shorthand that turns the scenario's integer millisecond fields into durations that can be added
// to TimePoints.
std::chrono::milliseconds Ms(int ms) { return std::chrono::milliseconds(ms); }

// --- Garbage -----------------------------------------------------------------

// Reproducible random numbers (splitmix64): a tick's or a request's garbage
// depends on the seed, the kind and its own number, never on timing.
class Noise {
 public:
  // The kind is folded into the seed as seed * 4 + kind, so tick and answer sequences from one
  // seed never share a starting state.
  enum Kind : uint64_t { kTick = 1, kAnswer = 2 };
  // Mixes twice so that neighbouring numbers (tick 5 and tick 6, say) start from unrelated states
  // rather than from states one apart.
  Noise(uint64_t seed, Kind kind, uint64_t number)
      : state_(Mix(Mix(seed * 4 + kind) + number)) {}
  // One splitmix64 step: advance by the golden-ratio increment, scramble, and keep the upper 32
  // bits, which are the better mixed half.
  uint32_t Next() {
    state_ += 0x9E3779B97F4A7C15u;
    return static_cast<uint32_t>(Mix(state_) >> 32);
  }
  // Reduces by modulo, so n must be at least 1; Below(4) yields 0 to 3.
  int Below(int n) {
    return static_cast<int>(Next() % static_cast<uint32_t>(n));
  }
  // Keeps only the low 8 bits of a fresh draw.
  uint8_t Byte() { return static_cast<uint8_t>(Next()); }

 private:
  static uint64_t Mix(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  uint64_t state_;
};

// The ids the remote sends: those it has a length for.
constexpr size_t CountRemoteInputIds() {
  // Evaluated at compile time so that kRemoteInputIds can be sized exactly.
  size_t count = 0;
  for (int id = 0; id < 256; ++id) {
    count += RemoteInputReportLength(static_cast<uint8_t>(id)) != 0;
  }
  return count;
}
// Fills the ids in ascending order at compile time; garbage picks from this array by index.
constexpr auto kRemoteInputIds = [] {
  std::array<uint8_t, CountRemoteInputIds()> ids{};
  size_t next = 0;
  for (int id = 0; id < 256; ++id) {
    const auto byte = static_cast<uint8_t>(id);
    if (RemoteInputReportLength(byte) != 0) ids[next++] = byte;
  }
  return ids;
}();
constexpr size_t kLongestGarbage = 256;  // what a HID read takes at most
// A garbage tick lasts one millisecond per report and yields at least one report, so a backlog
// longer than this many milliseconds would only overflow the arrived-report buffer.
constexpr int kMostTicksKept = static_cast<int>(kMaxArrivedReports);

// Random bytes of a random length under `id`: half of the time the id's
// own length (22 for an id the remote does not send), else any from 1 to
// 256, often short. The remote's own reports carry its true button bytes.
std::vector<uint8_t> RandomReport(Noise& noise, uint8_t id,
                                  const std::array<uint8_t, 2>& buttons) {
  const size_t own_length = RemoteInputReportLength(id);
  size_t length = own_length != 0 ? own_length : 22;
  // Cases 2 and 3 keep the id's own length, which is where the one-in-two comes from. Case 0 gives
  // 1 to 256 bytes and case 1 gives 1 to 8.
  switch (noise.Below(4)) {
    case 0:
      length = 1 + static_cast<size_t>(noise.Below(kLongestGarbage));
      break;
    case 1:
      length = 1 + static_cast<size_t>(noise.Below(8));
      break;
    default:
      break;
  }
  std::vector<uint8_t> report(length);
  for (uint8_t& byte : report) byte = noise.Byte();
  // Every length is at least 1, so index 0 always exists and is overwritten with the id after the
  // random fill.
  report[0] = id;
  if (IsRemoteInputReport(id)) {
    // Button bytes are copied only as far as the length reaches; a 1-byte report carries none.
    for (size_t i = kButtonByte1; i <= kButtonByte2 && i < length; ++i) {
      report[i] = buttons[i - kButtonByte1];
    }
  }
  return report;
}

// A register answer that answers nothing: random size and error code (7
// one time in four), the address of zolmek's reads half of the time, random
// data.
std::vector<uint8_t> GarbageAnswer(Noise& noise,
                                   const std::array<uint8_t, 2>& buttons) {
  std::vector<uint8_t> answer = RandomReport(noise, kReadReplyReport, buttons);
  // Keeps the size bits of the random byte and forces only the error bits. This needs the report
  // to be long enough to hold that byte.
  if (answer.size() > kAnswerSizeErrorByte && noise.Below(4) == 0) {
    uint8_t& size_error = answer[kAnswerSizeErrorByte];
    size_error =
        static_cast<uint8_t>((size_error & ~kAnswerErrorBits) | kErrorNoDevice);
  }
  // Makes the answer claim the host's own read address, so a garbage answer can pass for a reply
  // to a real request.
  if (answer.size() > kAnswerAddressRegisterByte && noise.Below(2) == 0) {
    answer[kAnswerAddressMiddleByte] = kReadAddressMiddle;
    answer[kAnswerAddressRegisterByte] = kInputRegister;
  }
  return answer;
}

}  // namespace

std::string FormatReport(std::span<const uint8_t> bytes) {
  std::string text;
  // Each byte takes two hex digits plus one separator, so three characters per byte is enough. An
  // empty span gives an empty string.
  text.reserve(bytes.size() * 3);
  for (const uint8_t byte : bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(byte));
    if (!text.empty()) text += ' ';
    text += hex;
  }
  return text;
}

// random_state_ is initialised after scenario_ because the header declares it later, so
// scenario_.seed is read from the moved-in copy, not from the moved-from argument.
RemoteModel::RemoteModel(Scenario scenario)
    : scenario_(std::move(scenario)), random_state_(scenario_.seed) {
  // Power-up state of the expander: every pin an input, latches high.
  registers_.fill(0x00);
  registers_[kOutputPortA] = 0xFF;
  registers_[kOutputPortB] = 0xFF;
  registers_[kDirectionPortA] = kNoPinDriven;
  registers_[kDirectionPortB] = kNoPinDriven;
}

size_t RemoteModel::HandleOutputReport(std::span<const uint8_t> report,
                                       TimePoint now) {
  // The empty check guards the read of report[0]. Extra trailing bytes beyond the id's length are
  // cut off by first(length).
  if (report.empty()) return 0;
  const size_t length = RemoteOutputReportLength(report[0]);
  if (length == 0 || report.size() < length || IsGone(now)) return 0;
  report = report.first(length);

  // Stream reports due so far carry the state from before this report.
  AdvanceTo(now);
  // Instant link: the loss roll happens now, and a surviving report acts at once.
  if (!SlowLink()) {
    if (!Chance(scenario_.loss_percent)) TakeOutputReport(report, now);
  } else if (outbound_.size() < kOutputQueue) {
    const TimePoint leaves = std::max(now, outbound_free_);
    outbound_free_ = leaves + LinkDelay();
    outbound_.push_back({std::vector<uint8_t>(report.begin(), report.end()),
                         outbound_free_, Chance(scenario_.loss_percent)});
  }
  // Stream reports produced by AdvanceTo may push the buffer past its limit, so the oldest are
  // trimmed here.
  TrimArrived(now);
  return length;
}

// The remote acts on an output report that has reached it.
void RemoteModel::TakeOutputReport(std::span<const uint8_t> report,
                                   TimePoint now) {
  // Only ids with a nonzero length reach this point, and the fixed length covers the indices read
  // below. Ids with a length but no case are ignored.
  switch (report[0]) {
    case kLedReport:
      leds_ = report[1];
      break;
    case kReportModeReport:
      // Any mode setting re-enables data reports after a status report. Only the
      // buttons-and-accelerometer mode runs the timed stream; any other mode stops it.
      report_mode_ = report[2];
      data_reports_ = true;
      if (report_mode_ == kButtonsAccelReport) {
        StartStream(now);
      } else {
        next_stream_report_.reset();
      }
      break;
    case kStatusRequestReport:
      SendStatus(now + Ms(scenario_.latency_ms));
      break;
    case kWriteRegisterReport:
      HandleRegisterWrite(report, now);
      break;
    case kReadRegisterReport:
      HandleReadRequest(report, now);
      break;
  }
}

// Merges two time-ordered queues. On a tie the switch change goes first, so an output report
// arriving at that instant sees the new switch state. Before an arriving report is taken, the
// stream and garbage are advanced to its arrival time, so reports due earlier carry the old state.
void RemoteModel::AdvanceTo(TimePoint now) {
  for (;;) {
    const bool change_due = !changes_.empty() && changes_.front().at <= now;
    const bool report_due =
        !outbound_.empty() && outbound_.front().arrives <= now;
    if (!change_due && !report_due) break;
    if (change_due &&
        (!report_due || changes_.front().at <= outbound_.front().arrives)) {
      const ScheduledChange change = changes_.front();
      changes_.pop_front();
      ChangeSwitch(change.position, change.closed, change.at);
      continue;
    }
    OutputReport report = std::move(outbound_.front());
    outbound_.pop_front();
    AdvanceStream(report.arrives);
    AdvanceGarbage(report.arrives);
    // A lost report, or one arriving after the disconnect, has used the link but changes nothing.
    if (!report.lost && !IsGone(report.arrives)) {
      TakeOutputReport(report.bytes, report.arrives);
    }
  }
  AdvanceStream(now);
  AdvanceGarbage(now);
}

bool RemoteModel::SlowLink() const {
  return scenario_.link_ms > 0 || scenario_.link_jitter_ms > 0;
}

// One report's time on the link.
std::chrono::nanoseconds RemoteModel::LinkDelay() {
  std::chrono::nanoseconds delay = Ms(scenario_.link_ms);
  if (scenario_.link_jitter_ms > 0) {
    Noise noise(random_state_++, Noise::kTick, 0);
    delay += std::chrono::microseconds(
        noise.Below(scenario_.link_jitter_ms * 1000 + 1));
  }
  return delay;
}

// Draws only when there is a chance to draw, so that a scenario without
// these lines runs as it always has.
bool RemoteModel::Chance(int percent) {
  if (percent <= 0) return false;
  if (percent >= 100) return true;
  Noise noise(random_state_++, Noise::kAnswer, 0);
  // Below(100) is 0 to 99, so a percent of 30 is true for exactly 30 of the 100 values.
  return noise.Below(100) < percent;
}

void RemoteModel::ChangeSwitch(int position, bool closed, TimePoint at) {
  // Positions outside 1..kKeyPositions are ignored. changed_at_ moves only on a real change, so
  // repeating the same state does not restart the bounce.
  if (position < 1 || position > kKeyPositions) return;
  if (closed_[position] != closed) changed_at_[position] = at;
  closed_[position] = closed;
}

bool RemoteModel::SwitchReadsClosed(int position, TimePoint at) {
  const auto& changed = changed_at_[position];
  // Only a read within bounce_ms after the change is random. With bounce 5 ms, a read 3 ms after
  // the change flips a coin, while reads at 5 ms or later, or before the change, give the true
  // state. The draw uses random state, which is why this is not const.
  if (scenario_.bounce_ms > 0 && changed && at >= *changed &&
      at - *changed < Ms(scenario_.bounce_ms)) {
    return Chance(50);
  }
  return closed_[position];
}

// The taps of this connection, in time from the first read on.
void RemoteModel::StartTaps(TimePoint anchor) {
  std::vector<ScheduledChange> changes;
  for (const Tap& tap : scenario_.taps) {
    // Connection 0 applies a tap to every connection.
    if (tap.connection != 0 && tap.connection != connection_) continue;
    const TimePoint down = anchor + Ms(tap.at_ms);
    changes.push_back({down, tap.position, true});
    changes.push_back({down + Ms(tap.hold_ms), tap.position, false});
  }
  // The sort is stable, so a tap with hold 0 keeps its press before its release at the same
  // instant, and equal times keep scenario order.
  std::stable_sort(changes.begin(), changes.end(),
                   [](const ScheduledChange& a, const ScheduledChange& b) {
                     return a.at < b.at;
                   });
  changes_.assign(changes.begin(), changes.end());
  // A disconnect in time, from the same moment.
  const auto& disconnects = scenario_.disconnects;
  // Disconnect entries are indexed by connection number from 1. A connection past the end of the
  // list, or an entry without after_ms, schedules nothing here.
  if (static_cast<size_t>(connection_) <= disconnects.size() &&
      disconnects[connection_ - 1].after_ms) {
    const auto& d = disconnects[connection_ - 1];
    GoAway(anchor + Ms(*d.after_ms),
           d.reconnect_ms ? std::optional(Ms(*d.reconnect_ms)) : std::nullopt);
  }
}

void RemoteModel::Inject(std::vector<uint8_t> bytes, TimePoint due) {
  // Skips Schedule, so an injected report sees neither link delay nor loss, but Deliver still cuts
  // it at the disconnect.
  Deliver(std::move(bytes), due);
}

std::optional<InputReport> RemoteModel::PopDue(TimePoint now) {
  // Advancing first creates every report due by now. Trimming next drops overflow before the pop,
  // so a backlog loses its oldest reports as the buffer would.
  AdvanceTo(now);
  TrimArrived(now);
  if (queue_.empty() || queue_.front().due > now) return std::nullopt;
  InputReport report = std::move(queue_.front());
  queue_.pop_front();
  // Counts popped reports after garbage began, for GarbageSummary.
  if (garbage_since_) ++reports_since_garbage_;
  return report;
}

std::optional<TimePoint> RemoteModel::NextEventTime() const {
  std::optional<TimePoint> next;
  auto consider = [&next](TimePoint t) {
    if (!next || t < *next) next = t;
  };
  if (!queue_.empty()) consider(queue_.front().due);
  // Stream and garbage times past the disconnect are ignored, because AdvanceStream and
  // AdvanceGarbage never produce anything after gone_at_.
  if (next_stream_report_ && !scenario_.silent &&
      (!gone_at_ || *next_stream_report_ <= *gone_at_)) {
    consider(*next_stream_report_);
  }
  if (next_garbage_ && (!gone_at_ || *next_garbage_ <= *gone_at_)) {
    consider(*next_garbage_);
  }
  if (!outbound_.empty()) consider(outbound_.front().arrives);
  if (gone_at_) consider(*gone_at_);
  return next;
}

bool RemoteModel::IsGone(TimePoint now) const {
  return gone_at_ && now >= *gone_at_;
}

bool RemoteModel::Reconnect(TimePoint now) {
  // A disconnect without a return time never reconnects.
  if (!IsGone(now) || !back_at_ || now < *back_at_) return false;
  // Move-assigning a fresh model resets every field. Only the connection number, incremented, and
  // random_state_ carry over, so the random draws continue rather than repeat from the seed.
  RemoteModel fresh(scenario_);
  fresh.connection_ = connection_ + 1;
  fresh.random_state_ = random_state_;
  *this = std::move(fresh);
  return true;
}

void RemoteModel::Disconnect(TimePoint now,
                             std::chrono::milliseconds back_after) {
  // Does nothing once the remote is gone. A disconnect scheduled for a later moment is replaced by
  // this one.
  if (!IsGone(now)) GoAway(now, back_after);
}

void RemoteModel::GoAway(TimePoint at,
                         std::optional<std::chrono::milliseconds> back_after) {
  // Both queues are ordered by time, so popping from the back removes exactly the reports after
  // the cut. A new call replaces any earlier return time.
  gone_at_ = at;
  back_at_.reset();
  if (back_after) back_at_ = at + *back_after;
  while (!queue_.empty() && queue_.back().due > at) queue_.pop_back();
  while (!outbound_.empty() && outbound_.back().arrives > at) {
    outbound_.pop_back();
  }
}

void RemoteModel::DiscardArrived(TimePoint now) {
  // Advances first so that every report due by now exists before the drop.
  AdvanceTo(now);
  while (!queue_.empty() && queue_.front().due <= now) queue_.pop_front();
}

uint8_t RemoteModel::ExpanderRegister(int index) const {
  // The two input registers are computed rather than stored. The scenario may pin port A's level;
  // the bounds check only applies after those two indices.
  if (index == kInputPortA) return scenario_.port_a.value_or(PortALevel());
  if (index == kInputPortB) return PortBLevel();
  if (index < 0 || index >= kExpanderRegisters) return 0x00;
  return registers_[index];
}

// A set direction bit marks an input that reads high. For example, with output 0xFE and direction
// 0x00, row 0 is driven low and the level reads 0xFE.
uint8_t RemoteModel::PortALevel() const {
  // Output pins show their latch bit; input pins are pulled up.
  return registers_[kOutputPortA] | registers_[kDirectionPortA];
}

uint8_t RemoteModel::PortBLevel() const { return PortBWith(closed_); }

uint8_t RemoteModel::PortBLevelAt(TimePoint at) {
  // Without bounce this draws no randomness, so scenarios without bounce keep their random
  // sequence.
  if (scenario_.bounce_ms == 0) return PortBLevel();
  std::array<bool, kKeyPositions + 1> reads_closed{};
  for (int position = 1; position <= kKeyPositions; ++position) {
    reads_closed[position] = SwitchReadsClosed(position, at);
  }
  return PortBWith(reads_closed);
}

uint8_t RemoteModel::PortBWith(
    const std::array<bool, kKeyPositions + 1>& closed) const {
  // Each row line driven low lets every closed switch in that row pull its column low. For
  // example, with row 0 low and the key at row 0 column 2 closed, columns become 0xFB. Port B's
  // output pins then show their latch, and its input pins show the columns.
  const uint8_t rows = PortALevel();
  uint8_t columns = 0xFF;  // pull-ups
  for (int row = 0; row < kKeypadRows; ++row) {
    if (rows & RowLine(row)) continue;  // row line not low
    for (int column = 0; column < kKeypadColumns; ++column) {
      if (closed[KeyPosition(row, column)]) {
        columns &= static_cast<uint8_t>(~(1u << column));
      }
    }
  }
  const uint8_t direction = registers_[kDirectionPortB];
  return static_cast<uint8_t>((registers_[kOutputPortB] & ~direction) |
                              (columns & direction));
}

std::optional<TimePoint> RemoteModel::Schedule(std::vector<uint8_t> bytes,
                                               TimePoint made) {
  TimePoint due = made;
  // The inbound direction is serialized like the outbound one, through inbound_free_.
  if (SlowLink()) {
    due = std::max(made, inbound_free_) + LinkDelay();
    inbound_free_ = due;
  }
  // The loss roll comes after the delay, so a lost report still holds the link for its time.
  if (Chance(scenario_.loss_percent)) return std::nullopt;
  if (gone_at_ && due > *gone_at_) return std::nullopt;
  Deliver(std::move(bytes), due);
  return due;
}

void RemoteModel::Deliver(std::vector<uint8_t> bytes, TimePoint due) {
  // Nothing reaches the host once the device is gone.
  if (gone_at_ && due > *gone_at_) return;
  // upper_bound puts a report after every one with the same due time; lower_bound would reverse
  // the order of reports scheduled for one instant.
  const auto at = std::upper_bound(
      queue_.begin(), queue_.end(), due,
      [](TimePoint t, const InputReport& r) { return t < r.due; });
  queue_.insert(at, InputReport{std::move(bytes), due});
}

void RemoteModel::StartStream(TimePoint now) {
  if (scenario_.silent) return;
  // The first stream report comes one latency after the mode switch and is marked first so that
  // StreamReport can vary it.
  next_stream_report_ = now + Ms(scenario_.latency_ms);
  next_stream_report_is_first_ = true;
}

void RemoteModel::AdvanceStream(TimePoint now) {
  if (!next_stream_report_ || scenario_.silent) return;
  TimePoint limit = now;
  if (gone_at_ && *gone_at_ < limit) limit = *gone_at_;
  if (*next_stream_report_ > limit) return;

  const auto interval = Ms(scenario_.interval_ms);
  // The number of reports due up to the limit. With a 10 ms interval, the next report at 0 and a
  // limit of 1000 ms, 101 are due. The skip then jumps 37 intervals to 370 ms, so only the newest
  // 64 are made. Once the first report has been skipped, none of the made reports counts as first.
  const int64_t pending = (limit - *next_stream_report_) / interval + 1;
  const auto keep = static_cast<int64_t>(kMaxArrivedReports);
  // Only the newest reports would survive the buffer limit anyway.
  if (pending > keep) {
    *next_stream_report_ += (pending - keep) * interval;
    next_stream_report_is_first_ = false;
  }
  while (*next_stream_report_ <= limit) {
    // Each report is made at its own due time and goes through Schedule, so link delay and loss
    // apply to each one.
    Schedule(StreamReport(next_stream_report_is_first_), *next_stream_report_);
    next_stream_report_is_first_ = false;
    *next_stream_report_ += interval;
  }
}

// Because queue_ is sorted, the arrived reports form a prefix. Only that prefix is trimmed, down
// to the buffer limit, oldest first; reports still in flight stay.
void RemoteModel::TrimArrived(TimePoint now) {
  size_t arrived = 0;
  while (arrived < queue_.size() && queue_[arrived].due <= now) ++arrived;
  while (arrived > kMaxArrivedReports) {
    queue_.pop_front();
    --arrived;
  }
}

std::vector<uint8_t> RemoteModel::StreamReport(bool first) const {
  // The scenario can replace the first report with another id that carries only the button bytes.
  if (first && scenario_.first_report_id &&
      *scenario_.first_report_id != kButtonsAccelReport) {
    return {*scenario_.first_report_id, buttons_[0], buttons_[1]};
  }
  uint8_t x = scenario_.accel_x.value_or(kRestingAccelX);
  if (first && scenario_.first_accel_x) x = *scenario_.first_accel_x;
  return {kButtonsAccelReport, buttons_[0],   buttons_[1], x,
          kRestingAccelY,      kRestingAccelZ};
}

void RemoteModel::HandleRegisterWrite(std::span<const uint8_t> report,
                                      TimePoint now) {
  // 16 04 DD FF RR SS data...: SS + 1 bytes from register RR on.
  const uint8_t device = report[kAddressDeviceByte];
  // The size byte holds count minus one: 0 writes one byte. The count is capped at
  // kRegisterDataMax.
  const int first_register = report[kAddressRegisterByte];
  const size_t count =
      std::min<size_t>(report[kWriteSizeByte] + 1u, kRegisterDataMax);
  // Busy answering a read: acknowledged with an error, and not done.
  const bool busy = now <= answering_until_ && Chance(scenario_.busy_percent);
  // The comparison against answering_until_ comes first, so Chance is drawn only during an answer;
  // writes at other times never use random state.
  if (device == kExpanderDevice && !busy) {
    for (size_t i = 0; i < count; ++i) {
      const size_t index = first_register + i;
      // The input registers are read only.
      if (index >= kOutputPortA && index < kExpanderRegisters) {
        registers_[index] = report[kWriteDataByte + i];
      }
    }
  }
  if (!scenario_.silent) {
    // The acknowledgement is sent even for another device or a busy write; only its error code
    // differs.
    Schedule({kAcknowledgeReport, buttons_[0], buttons_[1],
              kWriteRegisterReport, busy ? kErrorBusy : kErrorNone},
             now + Ms(scenario_.latency_ms));
  }
}

// Any other device, an absent keypad, a request before keypad_from, or a request in an error7
// range gets the no-device error.
bool RemoteModel::AnswersError7(int request, uint8_t device) const {
  if (device != kExpanderDevice || scenario_.keypad_absent ||
      request < scenario_.keypad_from) {
    return true;
  }
  return std::any_of(
      scenario_.error7.begin(), scenario_.error7.end(),
      [request](const CountRange& r) { return r.Contains(request); });
}

void RemoteModel::HandleReadRequest(std::span<const uint8_t> report,
                                    TimePoint now) {
  // 17 04 DD A1 A2 NN NN: NN NN bytes from address A1 A2 of device DD.
  const int request = ++read_requests_;
  // The first read anchors the taps. Changes due at once are applied immediately, ahead of the
  // usual AdvanceTo order.
  if (request == 1) {
    first_read_ = now;
    StartTaps(now);
    // A tap at 0 ms is down for this very read.
    while (!changes_.empty() && changes_.front().at <= now) {
      ChangeSwitch(changes_.front().position, changes_.front().closed, now);
      changes_.pop_front();
    }
  }
  const uint8_t device = report[kAddressDeviceByte];
  const uint8_t address_high = report[kAddressMiddleByte];
  const uint8_t address_low = report[kAddressRegisterByte];
  // The count is a 16-bit big-endian value clamped to 1..kRegisterDataMax, and size_code puts
  // count minus one in the upper nibble: a count of 2 gives 0x10.
  const size_t size = std::clamp<size_t>(
      (report[kReadCountByte] << 8) | report[kReadCountByte + 1], 1,
      kRegisterDataMax);
  const auto size_code = static_cast<uint8_t>((size - 1) << 4);

  // A new scan pass begins whenever row 0, or every row at once, is driven
  // and the levels read: a look at the whole matrix begins.
  if (registers_[kDirectionPortA] == kEveryPinDriven &&
      (registers_[kOutputPortA] == kRowPatterns[0] ||
       registers_[kOutputPortA] == kAllRowsPattern)) {
    // A pass's scenario events take effect one latency after the read that begins it. Garbage
    // starts ticking right away, from the first pass at or after from_pass.
    ++passes_;
    if (passes_ == 1) first_scan_read_ = now;
    ApplyPassEvents(passes_, now + Ms(scenario_.latency_ms));
    if (scenario_.garbage && !scenario_.silent && !garbage_since_ &&
        passes_ >= scenario_.garbage->from_pass) {
      garbage_since_ = now;
      next_garbage_ = now;
    }
  }

  TimePoint due = now + Ms(scenario_.latency_ms);
  // Only the first late entry matching the request adds its delay.
  for (const LateReply& late : scenario_.late) {
    if (late.requests.Contains(request)) {
      due += Ms(late.delay_ms);
      break;
    }
  }
  auto matches = [request](const std::vector<CountRange>& ranges) {
    return std::any_of(
        ranges.begin(), ranges.end(),
        [request](const CountRange& r) { return r.Contains(request); });
  };

  // Once garbage has begun, real answers stop for good on this connection.
  if (garbage_since_) {
    AnswerWithGarbage(request, due);
  } else if (!scenario_.silent) {
    // The foreign reply is scheduled first, so with the same due time it reaches the host before
    // the real answer.
    if (matches(scenario_.foreign)) {
      const uint8_t data[] = {PortALevel(), 0x00};
      Schedule(ReadReply(size_code, kErrorNone, kReadAddressMiddle,
                         kForeignAddressLow, data),
               due);
    }
    // A request in a lost range gets no answer at all.
    if (!matches(scenario_.lost)) {
      if (AnswersError7(request, device)) {
        Schedule(
            ReadReply(size_code, kErrorNoDevice, address_high, address_low, {}),
            due);
      } else {
        // The bytes are read from consecutive registers starting at address_low; indices past the
        // expander read 0. Port B's input register is read with bounce at request time.
        std::vector<uint8_t> data(size);
        for (size_t i = 0; i < size; ++i) {
          const int index = address_low + static_cast<int>(i);
          data[i] = index == kInputPortB ? PortBLevelAt(now)
                                         : ExpanderRegister(index);
        }
        // When the reply itself is lost on the link, the busy window still runs to its planned due
        // time.
        const auto answered = Schedule(
            ReadReply(size_code, kErrorNone, address_high, address_low, data),
            due);
        // Until its answer has reached the host, the remote is busy with
        // this read.
        answering_until_ = std::max(answering_until_, answered.value_or(due));
      }
    }
  }

  const auto& disconnects = scenario_.disconnects;
  // Once the scenario's end has taken the remote away, a request-count disconnect no longer
  // applies.
  if (ended_at_pass_ == 0 &&
      static_cast<size_t>(connection_) <= disconnects.size() &&
      disconnects[connection_ - 1].after_request == request) {
    const auto& reconnect = disconnects[connection_ - 1].reconnect_ms;
    GoAway(due, reconnect ? std::optional(Ms(*reconnect)) : std::nullopt);
  }
}

void RemoteModel::AnswerWithGarbage(int request, TimePoint due) {
  // Nothing one time in four, else one answer or a burst of two to four,
  // each up to 4 ms late.
  Noise noise(scenario_.garbage->seed, Noise::kAnswer,
              static_cast<uint64_t>(request));
  const int pick = noise.Below(4);
  // pick 0 gives no answer, 1 or 2 give one, and 3 gives a burst of 2 to 4; each answer is 0 to 4
  // ms late.
  const int answers = pick == 3 ? 2 + noise.Below(3) : pick == 0 ? 0 : 1;
  for (int i = 0; i < answers; ++i) {
    Schedule(GarbageAnswer(noise, buttons_), due + Ms(noise.Below(5)));
  }
}

void RemoteModel::AdvanceGarbage(TimePoint now) {
  if (!next_garbage_) return;
  TimePoint limit = now;
  if (gone_at_ && *gone_at_ < limit) limit = *gone_at_;
  if (*next_garbage_ > limit) return;
  // Only the newest reports would survive the buffer limit anyway.
  const auto behind = std::chrono::duration_cast<std::chrono::milliseconds>(
                          limit - *next_garbage_)
                          .count();
  // The tick number always equals the milliseconds since garbage began, because a tick of n
  // reports advances both by n. Skipping the same amount on both keeps that true. For example, 100
  // ms behind skips 36.
  if (behind > kMostTicksKept) {
    const int64_t skipped = behind - kMostTicksKept;
    *next_garbage_ += std::chrono::milliseconds(skipped);
    garbage_tick_ += static_cast<uint64_t>(skipped);
  }
  while (*next_garbage_ <= limit) {
    Noise noise(scenario_.garbage->seed, Noise::kTick, garbage_tick_);
    // One tick in 32 a burst of 8 to 24 answers, else one report of any id
    // (half of the time one of the remote's). A tick of n reports is n ms
    // long: at most 1000 reports a second.
    int sent = 1;
    // A burst puts all of its answers at one instant, and the tick then lasts as many milliseconds
    // as answers were sent.
    if (noise.Below(32) == 0) {
      sent = 8 + noise.Below(17);
      for (int i = 0; i < sent; ++i) {
        Schedule(GarbageAnswer(noise, buttons_), *next_garbage_);
      }
    } else if (noise.Below(2) == 0) {
      const uint8_t id = kRemoteInputIds[noise.Below(
          static_cast<int>(std::size(kRemoteInputIds)))];
      Schedule(RandomReport(noise, id, buttons_), *next_garbage_);
    } else {
      // Any byte can become the id here, including ids the remote never sends; RandomReport then
      // gives it a default length.
      Schedule(RandomReport(noise, noise.Byte(), buttons_), *next_garbage_);
    }
    garbage_tick_ += static_cast<uint64_t>(sent);
    *next_garbage_ += Ms(sent);
  }
}

std::string RemoteModel::GarbageSummary(TimePoint now) const {
  // Without a garbage line in the scenario there is nothing to report, and the result is empty.
  if (!scenario_.garbage) return "";
  char text[160];
  const int pass = scenario_.garbage->from_pass;
  const auto seed = static_cast<unsigned long long>(scenario_.garbage->seed);
  if (!garbage_since_) {
    std::snprintf(text, sizeof text,
                  "garbage from scan pass %d (seed %llu): never began", pass,
                  seed);
  } else {
    // Measured from the read that started the garbage to now, in seconds.
    const std::chrono::duration<double> lasted = now - *garbage_since_;
    std::snprintf(text, sizeof text,
                  "garbage from scan pass %d (seed %llu): %llu reports in "
                  "%.1f s",
                  pass, seed,
                  static_cast<unsigned long long>(reports_since_garbage_),
                  lasted.count());
  }
  return text;
}

void RemoteModel::ApplyPassEvents(int pass, TimePoint due) {
  for (const PassEvent& event : scenario_.events) {
    // Connection 0 applies an event to every connection.
    if (event.pass != pass ||
        (event.connection != 0 && event.connection != connection_)) {
      continue;
    }
    switch (event.kind) {
      case PassEvent::Kind::kPress:
        ChangeSwitch(event.position, true, due);
        break;
      case PassEvent::Kind::kRelease:
        ChangeSwitch(event.position, false, due);
        break;
      case PassEvent::Kind::kHomeDown:
        SetButtonByte2(buttons_[1] | kHomeButtonBit, due);
        break;
      case PassEvent::Kind::kHomeUp:
        SetButtonByte2(buttons_[1] & static_cast<uint8_t>(~kHomeButtonBit),
                       due);
        break;
      case PassEvent::Kind::kStatus:
        SendStatus(due);
        break;
      case PassEvent::Kind::kEnd:
        // The end takes the remote away with no return time, so Reconnect will never succeed.
        ended_at_pass_ = pass;
        GoAway(due, std::nullopt);
        break;
    }
  }
}

void RemoteModel::SendStatus(TimePoint due) {
  // What the remote stops sending when it sends a status report.
  data_reports_ = false;
  next_stream_report_.reset();
  if (scenario_.silent) return;
  // The extension bit says whether anything is in the port: the expander
  // answers from the read request numbered keypad_from on.
  const bool extension =
      !scenario_.keypad_absent && read_requests_ + 1 >= scenario_.keypad_from;
  // The battery byte rounds up: 50 percent gives (12750 + 99) / 100 = 128. A fixed-length zeroed
  // report keeps unset bytes at 0.
  std::vector<uint8_t> status(RemoteInputReportLength(kStatusReport), 0x00);
  status[0] = kStatusReport;
  status[kButtonByte1] = buttons_[0];
  status[kButtonByte2] = buttons_[1];
  status[kStatusFlagsByte] = static_cast<uint8_t>(
      (leds_ & kAllPlayerLeds) | (extension ? kStatusExtensionBit : 0));
  // The lowest level that BatteryPercent shows as the scenario's percent.
  status[kStatusBatteryByte] =
      static_cast<uint8_t>((scenario_.battery_percent * 255 + 99) / 100);
  Schedule(std::move(status), due);
}

void RemoteModel::SetButtonByte2(uint8_t value, TimePoint due) {
  // Only a real change is reported, and only as a buttons report while data reports are on.
  if (value == buttons_[1]) return;
  buttons_[1] = value;
  if (!scenario_.silent && data_reports_) {
    Schedule({kButtonsReport, buttons_[0], buttons_[1]}, due);
  }
}

// Changes the switch immediately, without touching changed_at_, so a live key never bounces.
void RemoteModel::SetKeyClosed(int position, bool closed) {
  if (position >= 1 && position <= kKeyPositions) {
    closed_[position] = closed;
  }
}

void RemoteModel::SetHome(bool down, TimePoint now) {
  // Advancing first makes stream reports due by now carry the old button byte; the change is
  // reported one latency later.
  AdvanceStream(now);
  const uint8_t value =
      down ? static_cast<uint8_t>(buttons_[1] | kHomeButtonBit)
           : static_cast<uint8_t>(buttons_[1] & ~kHomeButtonBit);
  SetButtonByte2(value, now + Ms(scenario_.latency_ms));
}

std::vector<uint8_t> RemoteModel::ReadReply(
    uint8_t size_code, uint8_t error, uint8_t address_high, uint8_t address_low,
    std::span<const uint8_t> data) const {
  // Unset bytes stay zero, so error replies with empty data carry zeros. Data beyond
  // kRegisterDataMax is cut off.
  std::vector<uint8_t> reply(RemoteInputReportLength(kReadReplyReport), 0x00);
  reply[0] = kReadReplyReport;
  reply[kButtonByte1] = buttons_[0];
  reply[kButtonByte2] = buttons_[1];
  reply[kAnswerSizeErrorByte] = static_cast<uint8_t>(size_code | error);
  reply[kAnswerAddressMiddleByte] = address_high;
  reply[kAnswerAddressRegisterByte] = address_low;
  std::copy_n(data.begin(), std::min(data.size(), kRegisterDataMax),
              reply.begin() + kAnswerDataByte);
  return reply;
}

}  // namespace zolmek_emulator
