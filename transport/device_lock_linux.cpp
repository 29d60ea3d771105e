// The remote's lock on Linux: a POSIX record lock over the whole node.
//
// A write lock needs a descriptor open for writing, so only a process that
// may drive the remote can hold it; a lock of another user's on a file in a
// shared folder cannot stand in the way, since no such file is used. The
// kernel drops the lock when the holder closes the node or ends, however
// it ends, and F_GETLK names the holder's pid (0 when it is in a pid
// namespace this process cannot see). Record locks belong to the process:
// closing any descriptor of this process on the same node lets the lock go,
// which is why the transport opens each node once.

// C library
#include <errno.h>
#include <stdio.h>
#include <string.h>
// Unix
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>

#include "transport/device_lock.h"

namespace {

// A file of /proc, whole up to `limit` bytes; "" when it cannot be read.
std::string ReadProc(const char* path, size_t limit = 65536) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string text;
  char buffer[4096];
  ssize_t got;
  while (text.size() < limit && (got = read(fd, buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  return text;
}

std::string ReadProcFile(long pid, const char* name) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%ld/%s", pid, name);
  return ReadProc(path);
}

// The real user id on /proc/PID/status's "Uid:" line; -1 when unknown.
long RealUserId(const std::string& status) {
  const size_t at = status.find("\nUid:");
  if (at == std::string::npos) return -1;
  char* end = nullptr;
  const long uid = strtol(status.c_str() + at + 5, &end, 10);
  return end != status.c_str() + at + 5 ? uid : -1;
}

std::string UserName(long uid) {
  passwd entry;
  passwd* found = nullptr;
  char buffer[1024];
  if (getpwuid_r(static_cast<uid_t>(uid), &entry, buffer, sizeof buffer,
                 &found) == 0 &&
      found != nullptr) {
    return found->pw_name;
  }
  return std::to_string(uid);
}

LockHolder HolderOf(long pid) {
  LockHolder holder;
  holder.pid = pid;
  if (pid <= 0) return holder;
  holder.end_command = "kill " + std::to_string(pid);
  std::string program = ReadProcFile(pid, "comm");
  while (!program.empty() && program.back() == '\n') program.pop_back();
  // The mode a zolmek runs in tells how it is ended.
  const std::string arguments = ReadProcFile(pid, "cmdline");
  for (const char* mode : {"--service", "--monitor"}) {
    if (program == "zolmek" && arguments.find(std::string(1, '\0') + mode +
                                              '\0') != std::string::npos) {
      program += std::string(" ") + mode;
    }
  }
  holder.program = program;
  holder.kind = KindOfCgroup(ReadProcFile(pid, "cgroup"));
  const long uid = RealUserId(ReadProcFile(pid, "status"));
  if (uid >= 0 && static_cast<uid_t>(uid) != geteuid()) {
    holder.user = UserName(uid);
  }
  return holder;
}

}  // namespace

DeviceLock LockOpenDescriptor(int fd) {
  DeviceLock lock;
  struct flock whole = {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (fcntl(fd, F_SETLK, &whole) == 0) {
    lock.outcome = DeviceLock::Outcome::kTaken;
    return lock;
  }
  if (errno != EAGAIN && errno != EACCES) {
    lock.reason = strerror(errno);
    return lock;
  }
  lock.outcome = DeviceLock::Outcome::kHeld;
  struct flock query = {};
  query.l_type = F_WRLCK;
  query.l_whence = SEEK_SET;
  // The holder may let go between the two calls: F_UNLCK then, and the
  // next open finds the remote free.
  if (fcntl(fd, F_GETLK, &query) == 0 && query.l_type != F_UNLCK) {
    lock.holder = HolderOf(query.l_pid > 0 ? query.l_pid : 0);
  }
  return lock;
}

DeviceLock LockPath(const char* path) {
  const int fd = open(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    DeviceLock lock;
    lock.reason = strerror(errno);
    return lock;
  }
  DeviceLock lock = LockOpenDescriptor(fd);
  if (lock.outcome == DeviceLock::Outcome::kTaken) {
    lock.token = fd;
  } else {
    close(fd);
  }
  return lock;
}

void ReleaseDeviceLock(DeviceLock& lock) {
  if (lock.token >= 0) close(static_cast<int>(lock.token));
  lock.token = -1;
  lock.outcome = DeviceLock::Outcome::kUnavailable;
}

LockQuery QueryDeviceLock(const char* path, LockHolder& holder) {
  struct stat node;
  if (stat(path, &node) != 0) return LockQuery::kUnknown;
  // One line a lock: a busy machine's list stays far below the limit.
  const std::string locks = ReadProc("/proc/locks", 16 << 20);
  if (locks.empty() && access("/proc/locks", R_OK) != 0) {
    return LockQuery::kUnknown;
  }
  const long pid =
      LockingPid(locks, major(node.st_dev), minor(node.st_dev), node.st_ino);
  if (pid < 0) return LockQuery::kFree;
  holder = HolderOf(pid);
  return LockQuery::kHeld;
}
