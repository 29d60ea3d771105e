/*
 * Turns a lock's outcome into text for the user, and reads the Linux /proc texts that name a
 * lock's holder. DescribeLockHolder builds a sentence from a LockHolder's fields, and InUseNote
 * puts the device's ids and path in front of it. NoteDeviceLock writes one of these into the
 * caller's fixed-size note and keeps `note_is_in_use` in step with it. KindOfCgroup and LockingPid
 * only parse text they are given, one line at a time.
 */
#include "transport/device_lock.h"

#include <stdio.h>
#include <string.h>

// The pid is shown only when positive. With user "ann", kind kProgram, program "zolmek" and pid
// 812, this gives "user ann's zolmek (pid 812)", with no way to end it.
std::string DescribeLockHolder(const LockHolder& h) {
  const std::string pid =
      h.pid > 0 ? " (pid " + std::to_string(h.pid) + ")" : "";
  if (h.program.empty()) {
    return h.pid > 0 ? "another program" + pid
                     : "another program (one this user cannot see)";
  }
  const std::string owner = h.user.empty() ? "" : "user " + h.user + "'s ";
  // Another user's program is theirs (or root's) to end.
  const std::string as_them = h.user.empty() ? "" : "as " + h.user + ", ";
  switch (h.kind) {
    case LockHolder::Kind::kUserService:
      return (h.user.empty() ? "zolmek's service" : owner + "zolmek service") +
             pid + "; " + as_them +
             "stop it with 'systemctl --user stop zolmek'";
    case LockHolder::Kind::kSystemService:
      return "the system's zolmek service" + pid +
             "; stop it with 'sudo systemctl stop zolmek'";
    case LockHolder::Kind::kWindowsLogonRun:
      return owner + h.program + pid + ", started at logon; " + as_them +
             "end it with '" + h.end_command +
             "' and keep it from starting with 'zolmek --autostart off'";
    case LockHolder::Kind::kProgram:
      break;
  }
  // rfind from position 0 is a prefix test, so "zolmek --service" and "zolmekw.exe" both count as
  // zolmek.
  const bool zolmek = h.program.rfind("zolmek", 0) == 0;
  std::string said =
      owner + (zolmek ? h.program : "another program, " + h.program) + pid;
  // The end command is offered only for a holder of this user with a known command.
  if (h.end_command.empty() || !h.user.empty()) return said;
  // A console zolmek ends as its user ends it, with its quiet ending.
  const bool console = h.program == "zolmek" || h.program == "zolmek.exe";
  return said + "; end it with " +
         (console ? "Escape in its window, or " : "") + "'" + h.end_command +
         "'";
}

std::string InUseNote(uint16_t vendor_id, uint16_t product_id, const char* path,
                      const LockHolder& holder) {
  char ids[16];
  // For example, 0x57E becomes "057E"; the two ids, the colon and the terminator fit in 16 bytes.
  snprintf(ids, sizeof ids, "%04X:%04X", vendor_id, product_id);
  return std::string("zolmek: the remote ") + ids + " at " + path +
         " is in use by " + DescribeLockHolder(holder);
}

bool NoteDeviceLock(const DeviceLock& lock, uint16_t vendor_id,
                    uint16_t product_id, const char* path, char* note,
                    size_t size, bool& note_is_in_use) {
  if (lock.outcome == DeviceLock::Outcome::kHeld) {
    // A note already written is kept, so the first held device's text stays.
    if (note[0] == '\0') {
      snprintf(note, size, "%s",
               InUseNote(vendor_id, product_id, path, lock.holder).c_str());
      note_is_in_use = true;
    }
    return false;
  }
  // Only an in-use note is cleared; any other note stays unless the warning below overwrites it.
  if (note_is_in_use) note[0] = '\0';
  note_is_in_use = false;
  if (lock.outcome == DeviceLock::Outcome::kUnavailable) {
    snprintf(note, size,
             "warning: the remote at %s cannot be locked (%s): another "
             "zolmek could drive it at the same time",
             path, lock.reason.c_str());
  }
  return true;
}

LockHolder::Kind KindOfCgroup(const std::string& cgroup) {
  // Each line is "ID:CONTROLLERS:PATH"; the unit is the path's last part.
  size_t start = 0;
  while (start < cgroup.size()) {
    size_t end = cgroup.find('\n', start);
    if (end == std::string::npos) end = cgroup.size();
    const std::string line = cgroup.substr(start, end - start);
    start = end + 1;
    const size_t path = line.find(":/", line.find(':') + 1);
    if (path == std::string::npos) continue;
    const std::string unit = "/zolmek.service";
    if (line.size() < unit.size() ||
        line.compare(line.size() - unit.size(), unit.size(), unit) != 0) {
      continue;
    }
    // "/user@" is searched for only from the path's start onward.
    return line.find("/user@", path) != std::string::npos
               ? LockHolder::Kind::kUserService
               : LockHolder::Kind::kSystemService;
  }
  return LockHolder::Kind::kProgram;
}

long LockingPid(const std::string& locks, unsigned major, unsigned minor,
                unsigned long inode) {
  // "1: POSIX  ADVISORY  WRITE 812 00:05:345 0 EOF"; a process waiting for
  // a lock has "->" after the number.
  char file[64];
  // Gives "00:05:345" for major 0, minor 5, inode 345, as /proc/locks writes it.
  snprintf(file, sizeof file, "%02x:%02x:%lu", major, minor, inode);
  size_t start = 0;
  while (start < locks.size()) {
    size_t end = locks.find('\n', start);
    if (end == std::string::npos) end = locks.size();
    char type[16], kind[16], mode[16], where[64];
    long pid = 0;
    // A waiting line reads "->" as its type, then fails %ld on "WRITE", so it scans fewer than 5
    // fields and is skipped.
    if (sscanf(locks.substr(start, end - start).c_str(),
               "%*d: %15s %15s %15s %ld %63s", type, kind, mode, &pid,
               where) == 5 &&
        strcmp(where, file) == 0) {
      // A holder with a pid of zero or less is still a holder, so it is reported as 0.
      return pid > 0 ? pid : 0;
    }
    start = end + 1;
  }
  return -1;
}
