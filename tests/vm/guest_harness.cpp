/*
 * Runs the test's actors inside the VM guest: a virtual remote made by zolmek-remote, a reader of
 * the keypad keyboard that zolmek creates, a recorder of when hidraw nodes appear, and zolmek
 * itself started as an unprivileged user on a pseudo-terminal. VirtualRemote, KeyboardReader and
 * HidrawArrivals each add an inotify watch before the node they look for can be made, so neither
 * its creation nor devtmpfs's later owner and mode change can be missed. The two watchers read
 * that descriptor on their own thread in 50 ms polls, which lets them see their stop flag, and
 * hand their results out under a mutex. The free helpers build expected event lines, check the
 * reports in zolmek-remote's log, and give nodes to the zolmek group when udev is not there to do
 * it.
 */
#include "tests/vm/guest_harness.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "protocol/wii_remote.h"

namespace vm {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char kRemoteBinary[] = "/usr/bin/zolmek-remote";
const char kZolmekBinary[] = "/usr/bin/zolmek";
// OpenIfKeyboard compares each event device's name with this, so only zolmek's own uinput keyboard
// is read.
const char kKeyboardName[] = "zolmek keypad";

std::string MakeDir(const char* what) {
  // mkdtemp fills in the XXXXXX of this buffer in place, so the returned string is the new
  // directory's path, such as /tmp/remote-a1B2c3.
  std::string pattern = std::string("/tmp/") + what + "-XXXXXX";
  return mkdtemp(pattern.data());
}

// Waits for a child with a deadline; -1 when it had to be killed or did not
// exit normally.
int WaitForChild(pid_t pid, Seconds deadline) {
  const auto end = Clock::now() + deadline;
  int status = 0;
  // waitpid with WNOHANG gives 0 while the child still runs; each poll sleeps 5 ms.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > end) {
      // Past the deadline the child is killed and then reaped, so no zombie is left behind.
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    usleep(5000);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

const std::string kRemoteHidPrefix = [] {
  char prefix[32];
  // With the remote's ids 0x057E and 0x0306 this gives "0003:057E:0306.". 0003 is the USB bus, and
  // the dot ends the product field so that only instances such as .0001 follow.
  std::snprintf(prefix, sizeof prefix, "0003:%04X:%04X.", kRemoteVendorId,
                kRemoteProductId);
  return std::string(prefix);
}();

std::string HidrawDeviceName(const std::string& hidraw) {
  std::error_code error;
  // The error_code form turns a missing node or link into "" instead of an exception.
  const fs::path target =
      fs::read_symlink("/sys/class/hidraw/" + hidraw + "/device", error);
  return error ? "" : target.filename().string();
}

std::vector<std::string> HidrawNodesOf(const std::string& prefix) {
  std::vector<std::string> nodes;
  std::error_code error;
  // If /sys/class/hidraw cannot be read, the loop yields nothing and the result is empty.
  for (const auto& entry : fs::directory_iterator("/sys/class/hidraw", error)) {
    const std::string name = entry.path().filename().string();
    // rfind(prefix, 0) == 0 is a starts-with test. A node whose link cannot be read gives "" and
    // is matched only by an empty prefix.
    if (HidrawDeviceName(name).rfind(prefix, 0) == 0) nodes.push_back(name);
  }
  return nodes;
}

// udevd's control socket exists only while udevd runs.
bool UdevRuns() { return access("/run/udev/control", F_OK) == 0; }

std::string Command(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  // Reads to end of file. A command that cannot be started gives "", and its exit status is not
  // looked at.
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    output.append(buffer, got);
  }
  pclose(pipe);
  return output;
}

std::vector<std::string> Typed(std::initializer_list<unsigned> keys) {
  std::vector<std::string> events;
  for (unsigned key : keys) {
    // Type 1 is EV_KEY. Typed({30}) gives "1 30 1", "0 0 0", "1 30 0", "0 0 0".
    for (int value : {1, 0}) {
      events.push_back("1 " + std::to_string(key) + " " +
                       std::to_string(value));
      events.push_back("0 0 0");  // SYN_REPORT
    }
  }
  return events;
}

void ExpectDeclaredLengths(const std::vector<std::string>& reports) {
  for (const std::string& report : reports) {
    const size_t length = RemoteOutputReportLength(
        static_cast<uint8_t>(std::stoul(report.substr(0, 2), nullptr, 16)));
    ASSERT_NE(length, 0u) << report;
    // n bytes written as space-separated hex pairs take 3n-1 characters; "11 F0" has 5, so (5+1)/3
    // = 2 bytes, the LED report's length.
    EXPECT_EQ((report.size() + 1) / 3, length) << report;
  }
}

void ExpectStartAndQuietEnd(const std::vector<std::string>& reports) {
  std::string received;
  // Every line is gathered so that a failure shows the whole log.
  for (const std::string& report : reports) received += "\n  " + report;
  // Six or more lines keep the three opening reports apart from the three closing ones.
  ASSERT_GE(reports.size(), 6u) << "the remote received:" << received;
  // Report mode 0x31 (buttons and accelerometer), then 0x30 (buttons only), then all four player
  // LEDs on.
  EXPECT_EQ(reports[0], "12 00 31");
  EXPECT_EQ(reports[1], "12 00 30");
  EXPECT_EQ(reports[2], "11 F0");
  // The end: only LED 1, a register write of the expander's pins, and buttons-only mode.
  EXPECT_EQ(reports[reports.size() - 3], "11 10");
  EXPECT_EQ(reports[reports.size() - 2], RegisterWrite("06 01 FF FF"));
  EXPECT_EQ(reports.back(), "12 00 30");
  ExpectDeclaredLengths(reports);
}

void GrantToZolmekGroup(const std::string& path) {
  // Owner root (uid 0); an ASSERT failing here returns from this helper only.
  ASSERT_EQ(chown(path.c_str(), 0, kZolmekGroup), 0)
      << path << ": " << std::strerror(errno);
  ASSERT_EQ(chmod(path.c_str(), 0660), 0)
      << path << ": " << std::strerror(errno);
}

// --- VirtualRemote ------------------------------------------------------

// The names in the next batch of events of an inotify descriptor, waiting
// at most `timeout_ms` for it; none when nothing came.
static std::vector<std::string> InotifyNames(int watch, int timeout_ms) {
  std::vector<std::string> names;
  pollfd ready = {watch, POLLIN, 0};
  // A timeout or a poll error gives no names.
  if (poll(&ready, 1, timeout_ms) <= 0) return names;
  // Aligned so that the casts to inotify_event below are valid.
  alignas(inotify_event) char buffer[4096];
  const ssize_t got = read(watch, buffer, sizeof buffer);
  for (ssize_t at = 0; got > 0 && at < got;) {
    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
    // Each record is its header followed by len bytes of padded name.
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    // len is 0 for events on the watched directory itself, which have no name.
    if (event->len > 0) names.push_back(event->name);
  }
  return names;
}

VirtualRemote::VirtualRemote(const std::string& scenario, bool on_terminal,
                             const std::vector<std::string>& options)
    : dir_(MakeDir("remote")) {
  // devtmpfs makes a node and then sets its owner and mode (an IN_ATTRIB):
  // a chmod in between would be undone. Watched from before the device is
  // made, so that moment cannot be missed.
  const int made = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  EXPECT_GE(inotify_add_watch(made, "/dev", IN_ATTRIB), 0)
      << std::strerror(errno);
  std::string prefix = kRemoteHidPrefix;
  for (const std::string& option : options) {
    // The prefix's bus field is characters 0-3 and its product field 10-13: "0003:057E:0306."
    // becomes "0005:…" or "…:0330.".
    if (option == "--bluetooth") prefix.replace(0, 4, "0005");
    if (option == "--plus") prefix.replace(10, 4, "0330");
  }
  // A leftover node would make AwaitNode find two and fail.
  EXPECT_TRUE(HidrawNodesOf(prefix).empty())
      << "a remote from an earlier test is still there";
  std::ofstream(dir_ + "/scenario") << scenario << "\n";
  const std::string scenario_path = dir_ + "/scenario";
  const std::string log_path = dir_ + "/log";
  const std::string errors = dir_ + "/stderr";
  // forkpty gives the parent master_, which Type writes keys to; with plain fork master_ stays -1.
  pid_ = on_terminal ? forkpty(&master_, nullptr, nullptr, nullptr) : fork();
  if (pid_ == 0) {
    if (!on_terminal) {
      const int null = open("/dev/null", O_RDONLY);
      dup2(null, STDIN_FILENO);
    }
    // The child's stderr goes to a file that Errors() reads back.
    const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, STDERR_FILENO);
    std::vector<const char*> argv = {kRemoteBinary, "--scenario",
                                     scenario_path.c_str(), "--log",
                                     log_path.c_str()};
    for (const std::string& option : options) argv.push_back(option.c_str());
    argv.push_back(nullptr);
    execv(kRemoteBinary, const_cast<char* const*>(argv.data()));
    // Reached only if execv fails; Wait then reports 127.
    _exit(127);
  }
  // AwaitNode takes over `made` and closes it on every path.
  AwaitNode(made, prefix);
}

// Waits for the device's node and makes it the zolmek group's, as udev's
// rules would; `made` watches /dev since before the device was made.
void VirtualRemote::AwaitNode(int made, const std::string& prefix) {
  // The node appears once hid-generic has bound the new device.
  const auto end = Clock::now() + Seconds(20);
  std::vector<std::string> nodes;
  // Polls every 2 ms; the same 20 s deadline covers the attribute wait below.
  while ((nodes = HidrawNodesOf(prefix)).empty() && Clock::now() < end) {
    usleep(2000);
  }
  // With none or several nodes hidraw_ stays empty.
  if (nodes.size() != 1) {
    ADD_FAILURE() << "expected one hidraw node for the remote, found "
                  << nodes.size() << "; zolmek-remote said: " << Errors();
    close(made);
    return;
  }
  hidraw_ = nodes[0];
  const std::string node = "/dev/" + hidraw_;
  // With udevd running, its rules set the group, so the watch is not needed.
  if (UdevRuns()) {
    close(made);
    // udevd has made the node and applied the rules (and a kernel driver
    // has bound the device) once its queue is empty.
    Command("udevadm settle");
    return;
  }
  bool finished = false;
  while (!finished && Clock::now() < end) {
    // Watching for the IN_ATTRIB that names this node; granting before it would be undone. The 100
    // ms poll lets the loop check the deadline.
    for (const std::string& name : InotifyNames(made, 100)) {
      finished = finished || name == hidraw_;
    }
  }
  close(made);
  EXPECT_TRUE(finished) << "devtmpfs did not finish " << node;
  GrantToZolmekGroup(node);
}

void VirtualRemote::PullAndPlugBack() {
  // The watch is added before the key is typed, so the new node's attribute change cannot come
  // before it.
  const int made = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  EXPECT_GE(inotify_add_watch(made, "/dev", IN_ATTRIB), 0)
      << std::strerror(errno);
  Type("r");
  const auto end = Clock::now() + Seconds(20);
  while (!HidrawNodesOf(kRemoteHidPrefix).empty() && Clock::now() < end) {
    usleep(2000);
  }
  // What the old node's going said; the new one comes 300 ms later.
  while (!InotifyNames(made, 0).empty()) {
  }
  AwaitNode(made, kRemoteHidPrefix);
}

VirtualRemote::~VirtualRemote() {
  // -2 means the child has not been reaped yet.
  if (status_ == -2) Stop();
  if (master_ >= 0) close(master_);
}

void VirtualRemote::Type(const std::string& bytes) {
  ASSERT_GE(master_, 0) << "not on a terminal";
  EXPECT_EQ(write(master_, bytes.data(), bytes.size()),
            static_cast<ssize_t>(bytes.size()));
}

int VirtualRemote::Wait(Seconds deadline) {
  // The status is kept, so a second Wait or Stop does not reap twice.
  if (status_ != -2) return status_;
  status_ = WaitForChild(pid_, deadline);
  return status_;
}

int VirtualRemote::Stop() {
  if (status_ != -2) return status_;
  // Wait then kills the child if it has not ended within 20 s.
  kill(pid_, SIGTERM);
  return Wait();
}

// --- KeyboardReader -----------------------------------------------------

KeyboardReader::KeyboardReader()
    : watch_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
  // Watching before zolmek runs: no node it makes can be missed. devtmpfs
  // makes a node and then sets its mode, so both events are taken.
  EXPECT_GE(watch_, 0) << std::strerror(errno);
  // IN_ATTRIB too: at IN_CREATE a node may not yet be readable by this user, and the later mode
  // change gives another try.
  EXPECT_GE(inotify_add_watch(watch_, "/dev/input", IN_CREATE | IN_ATTRIB), 0)
      << std::strerror(errno);
  // Started last, once watch_ is set up.
  thread_ = std::thread([this] { Run(); });
}

KeyboardReader::~KeyboardReader() {
  stop_ = true;
  // Once the keyboard is found, Run blocks in read, so this join waits for the device to go.
  if (thread_.joinable()) thread_.join();
  if (watch_ >= 0) close(watch_);
}

// The event node of a device named kKeyboardName, open, or -1.
static int OpenIfKeyboard(const std::string& node) {
  const int fd = open(node.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  // Time stamps on the clock the sound's capture uses.
  int clock = CLOCK_MONOTONIC;
  // CLOCK_MONOTONIC stamps compare directly with HidrawArrivals' times.
  ioctl(fd, EVIOCSCLOCKID, &clock);
  char name[64] = "";
  // One byte is held back so that the name always ends with a zero.
  if (ioctl(fd, EVIOCGNAME(sizeof name - 1), name) < 0 ||
      std::strcmp(name, kKeyboardName) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void KeyboardReader::Run() {
  int fd = -1;
  while (fd < 0 && !stop_) {
    for (const std::string& name : InotifyNames(watch_, 50)) {  // sees stop_
      // Skips names once a keyboard is open, and names not starting with "event".
      if (fd >= 0 || name.rfind("event", 0) != 0) continue;
      const std::string node = "/dev/input/" + name;
      fd = OpenIfKeyboard(node);
      if (fd >= 0) {
        std::lock_guard lock(mutex_);
        node_ = node;
      }
    }
  }
  if (fd >= 0) {
    found_ = true;
    input_event event;
    for (;;) {
      const ssize_t got = read(fd, &event, sizeof event);
      // The blocking read ends when the device is removed.
      if (got != static_cast<ssize_t>(sizeof event)) break;  // ENODEV: gone
      std::lock_guard lock(mutex_);
      // Value 1 is a press; repeats (2) and releases (0) are not timed.
      if (event.type == EV_KEY && event.value == 1) {
        press_times_.push_back(static_cast<double>(event.input_event_sec) +
                               event.input_event_usec * 1e-6);
      }
      events_.push_back(std::to_string(event.type) + " " +
                        std::to_string(event.code) + " " +
                        std::to_string(event.value));
    }
    close(fd);
  }
  done_ = true;
}

std::vector<std::string> KeyboardReader::Finish(Seconds deadline) {
  const auto end = Clock::now() + deadline;
  // A keyboard that was never found will not be: zolmek has ended.
  if (!found_) stop_ = true;
  while (!done_ && Clock::now() < end) usleep(5000);
  EXPECT_TRUE(done_) << "the keyboard is still there after zolmek ended";
  // Joined only if Run finished; otherwise the destructor joins.
  if (done_ && thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  return events_;
}

std::string KeyboardReader::node() const {
  // node_ is written by Run's thread, hence the lock.
  std::lock_guard lock(mutex_);
  return node_;
}

std::vector<double> KeyboardReader::PressTimes() const {
  std::lock_guard lock(mutex_);
  return press_times_;
}

// --- HidrawArrivals ------------------------------------------------------

HidrawArrivals::HidrawArrivals()
    : watch_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
  // IN_CREATE only: the modification time is set when the node is made.
  EXPECT_GE(inotify_add_watch(watch_, "/dev", IN_CREATE), 0)
      << std::strerror(errno);
  thread_ = std::thread([this] { Run(); });
}

HidrawArrivals::~HidrawArrivals() {
  stop_ = true;
  thread_.join();
  close(watch_);
}

void HidrawArrivals::Run() {
  while (!stop_) {
    for (const std::string& name : InotifyNames(watch_, 50)) {
      struct stat node;
      // Skips other names and nodes gone before stat.
      if (name.rfind("hidraw", 0) != 0 ||
          stat(("/dev/" + name).c_str(), &node) != 0) {
        continue;
      }
      // From CLOCK_REALTIME, the file system's clock, to CLOCK_MONOTONIC.
      timespec real;
      timespec monotonic;
      clock_gettime(CLOCK_REALTIME, &real);
      clock_gettime(CLOCK_MONOTONIC, &monotonic);
      const auto seconds = [](const timespec& t) {
        return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
      };
      std::lock_guard lock(mutex_);
      // Adds the offset between the two clocks to the mtime: with real 1000.0, monotonic 50.0 and
      // mtime 999.8 this gives 49.8.
      times_.push_back(seconds(monotonic) - seconds(real) +
                       seconds(node.st_mtim));
    }
  }
}

std::vector<double> HidrawArrivals::Times() const {
  std::lock_guard lock(mutex_);
  return times_;
}

// --- Zolmek -------------------------------------------------------------

Zolmek::Zolmek(const std::vector<gid_t>& groups,
               const std::vector<std::string>& environment,
               const std::string& key_sound,
               const std::vector<std::string>& args, uid_t uid)
    : PtyProcess(Seconds(60), Seconds(120)), dir_(MakeDir("zolmek")) {
  // The user must own the directory so that zolmek can write in it after setuid.
  EXPECT_EQ(chown(dir_.c_str(), kUserId, kUserGroup), 0);
  if (!key_sound.empty()) fs::copy_file(key_sound, dir_ + "/test1.wav");
  // The user's own group first, then the extra ones.
  std::vector<gid_t> all_groups = {kUserGroup};
  all_groups.insert(all_groups.end(), groups.begin(), groups.end());
  std::vector<const char*> envp = {"PATH=/usr/bin:/bin", "HOME=/tmp",
                                   "TERM=vt100"};
  for (const std::string& variable : environment) {
    envp.push_back(variable.c_str());
  }
  envp.push_back(nullptr);
  // Made before the fork: the child of a process with threads (a keyboard
  // reader) must not allocate.
  std::vector<const char*> argv = {kZolmekBinary};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  Start(dir_ + "/stderr", [&] {
    // Groups and gid are set before setuid, which would take away the right to change them; exit
    // 126 on any failure.
    if (setgroups(all_groups.size(), all_groups.data()) != 0 ||
        setgid(kUserGroup) != 0 || setuid(uid) != 0 ||
        chdir(dir_.c_str()) != 0) {
      _exit(126);
    }
    execve(kZolmekBinary, const_cast<char* const*>(argv.data()),
           const_cast<char* const*>(envp.data()));
  });
}

}  // namespace vm
