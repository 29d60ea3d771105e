/*
 * Runs a child program on a pseudo-terminal and collects what it prints. Start forks with forkpty
 * in a canonical, echoing mode, and the child sends its stderr to a file before running the
 * caller's exec step. The parent reads the terminal into output_ through Drain, which
 * WaitForOutput and Wait call in 20 ms slices until their deadlines. Wait and Kill set waited_, so
 * Running, Kill and the destructor never reap the same child twice.
 */
#include "tests/pty_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "tests/expected_output.h"

using Clock = std::chrono::steady_clock;

// The terminal mode a user's shell leaves: canonical, echoing, Ctrl+C as
// SIGINT. The program starts on such a terminal, so that what it changes
// (and must restore) is visible.
static termios UserTerminalMode() {
  termios mode;
  // Zeroing first leaves every flag and control character not set below turned off.
  std::memset(&mode, 0, sizeof mode);
  mode.c_iflag = ICRNL;
  mode.c_oflag = OPOST | ONLCR;
  mode.c_cflag = CS8 | CREAD;
  mode.c_lflag = ICANON | ECHO | ISIG;
  mode.c_cc[VINTR] = 3;
  mode.c_cc[VMIN] = 1;
  cfsetspeed(&mode, B38400);
  return mode;
}

PtyProcess::~PtyProcess() {
  Kill();
  if (master_ >= 0) close(master_);
}

void PtyProcess::Kill() {
  if (waited_ || pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  waited_ = true;
}

void PtyProcess::Start(const std::string& errors_path,
                       const std::function<void()>& exec_child) {
  errors_path_ = errors_path;
  termios mode = UserTerminalMode();
  // forkpty returns 0 in the child, whose new terminal gets `mode`, and -1 on failure.
  pid_ = forkpty(&master_, nullptr, &mode, nullptr);
  if (pid_ == 0) {
    const int err =
        open(errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // When the file cannot be opened, the child keeps the stderr it inherited.
    if (err >= 0) dup2(err, STDERR_FILENO);
    exec_child();
    // Reached only if exec_child returns; the test then sees exit status 127.
    _exit(127);
  }
  EXPECT_GT(pid_, 0) << "forkpty failed";
}

void PtyProcess::Drain(int timeout_ms) {
  pollfd terminal = {master_, POLLIN, 0};
  // A timeout or error returns without reading, and one call takes at most 4096 bytes.
  if (poll(&terminal, 1, timeout_ms) <= 0) return;
  char bytes[4096];
  const ssize_t got = read(master_, bytes, sizeof bytes);
  if (got > 0) output_.append(bytes, static_cast<size_t>(got));
}

bool PtyProcess::WaitForOutput(const std::string& text) {
  const auto end = Clock::now() + output_deadline_;
  while (Output().find(text) == std::string::npos) {
    if (Clock::now() > end) {
      ADD_FAILURE() << "no \"" << text << "\" in:\n"
                    << Output() << "\nstderr: " << Errors();
      return false;
    }
    Drain(20);
  }
  return true;
}

void PtyProcess::Type(const std::string& bytes) {
  EXPECT_EQ(write(master_, bytes.data(), bytes.size()),
            static_cast<ssize_t>(bytes.size()));
}

void PtyProcess::HangUp() {
  close(master_);
  master_ = -1;  // Drain then only waits
}

int PtyProcess::Wait() {
  const auto end = Clock::now() + exit_deadline_;
  int status = 0;
  // Set before the loop, so after the kill below the destructor's Kill does nothing.
  waited_ = true;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() > end) {
      ADD_FAILURE() << "the program did not end; output:\n" << Output();
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      return -1;
    }
    Drain(20);
  }
  // What it wrote just before it ended may still be in the terminal.
  for (size_t before = 0; before != output_.size();) {
    before = output_.size();
    Drain(0);
  }
  // For example, SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool PtyProcess::Running() const {
  if (waited_ || pid_ <= 0) return false;
  const std::string stat = ReadFile("/proc/" + std::to_string(pid_) + "/stat");
  // The state letter follows ") " after the command name; rfind finds the last ')' even if the
  // name holds one.
  return !stat.empty() && stat.substr(stat.rfind(')') + 2, 1) != "Z";
}

std::string PtyProcess::Output() const {
  std::string text;
  for (size_t i = 0; i < output_.size(); ++i) {
    if (output_[i] == '\r' && i + 1 < output_.size() &&
        output_[i + 1] == '\n') {
      continue;
    }
    text += output_[i];
  }
  return text;
}

std::string PtyProcess::Errors() const { return ReadFile(errors_path_); }
