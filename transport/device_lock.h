// One remote, one driver: the transport holds a lock on each remote it has
// open, so that a second zolmek (of this user or another, root included)
// leaves a remote that one is driving alone, and two remotes can have one
// zolmek each.
//
// The lock lives on the device itself, never in a file of a shared folder:
// on Linux a record lock (fcntl F_SETLK) on the opened hidraw node, which
// only a process that may open the node for writing can take, which the
// kernel lets go however the holder ends, and whose holder's pid the kernel
// reports (F_GETLK); on Windows a named mutex in the global namespace whose
// name is made from the device interface path, with the holder's pid in a
// block of memory of the same name in the user's session.
#pragma once

#include <stdint.h>

#include <string>

// What can be learnt of the process that holds a remote.
struct LockHolder {
  enum class Kind : uint8_t {
    kProgram,          // a program run by hand
    kUserService,      // zolmek's systemd user unit (zolmek.service)
    kSystemService,    // a system unit named zolmek.service
    kWindowsLogonRun,  // zolmekw.exe, as --autostart starts it
  };
  long pid = 0;         // 0: not known (another pid namespace, or hidden)
  std::string program;  // its name ("zolmek", "zolmek --service"); "" unknown
  std::string user;     // its user's name when not ours; "" when ours
  Kind kind = Kind::kProgram;
  std::string end_command;  // the platform's way to end it ("kill 812")
};

// The holder, said for a user with what ends it where that is known:
//   "zolmek's service (pid 812); stop it with 'systemctl --user stop zolmek'"
std::string DescribeLockHolder(const LockHolder& holder);

// The note of a remote that is held: "zolmek: the remote 057E:0306 at
// /dev/hidraw3 is in use by " and the holder.
std::string InUseNote(uint16_t vendor_id, uint16_t product_id, const char* path,
                      const LockHolder& holder);

// The outcome of taking the lock.
struct DeviceLock {
  enum class Outcome : uint8_t {
    kTaken,        // this process holds it now
    kHeld,         // another process does: `holder`
    kUnavailable,  // no lock could be had: `reason` (the device still works)
  };
  Outcome outcome = Outcome::kUnavailable;
  LockHolder holder;
  std::string reason;
  intptr_t token = -1;  // what ReleaseDeviceLock gives back
};

// What an open makes of the lock it tried, for the backend's note of
// `size` bytes. False when another process holds the device: the note names
// the holder unless it says something already, and `note_is_in_use` marks
// it. Otherwise the device is this process's: an earlier holder's note goes,
// and a device that cannot be locked at all is driven unlocked with a
// warning in the note.
bool NoteDeviceLock(const DeviceLock& lock, uint16_t vendor_id,
                    uint16_t product_id, const char* path, char* note,
                    size_t size, bool& note_is_in_use);

// Linux: the lock on an open descriptor of the device; it goes when the
// descriptor (or any other of this process on the same node) is closed.
DeviceLock LockOpenDescriptor(int fd);

// Takes the lock on the device (or stand-in file) at `path`. Linux: opens
// the existing file for writing (never creating it, never following a
// symbolic link) and locks that descriptor. Windows: the named mutex of the
// path. Give it back with ReleaseDeviceLock.
DeviceLock LockPath(const char* path);
void ReleaseDeviceLock(DeviceLock& lock);

// What can be learnt of a device's lock without opening the device or
// taking the lock (zolmek --doctor). Linux: the kernel's list of record
// locks, /proc/locks, for the node's inode; Windows: the named mutex,
// opened when it is there, never made.
enum class LockQuery : uint8_t {
  kFree,     // nobody holds it
  kHeld,     // another process does: `holder`
  kUnknown,  // it cannot be told here
};
LockQuery QueryDeviceLock(const char* path, LockHolder& holder);

// Linux: the pid that /proc/locks's text names as holding a lock on the
// inode of the file system major:minor: 0 for a holder this process cannot
// see (another pid namespace), -1 when nobody holds one.
long LockingPid(const std::string& locks, unsigned major, unsigned minor,
                unsigned long inode);

// Linux: what /proc/PID/cgroup's text says the process runs as: the
// systemd unit zolmek.service of a user's manager (a path through
// "user@UID.service") or of the system's, else a program.
LockHolder::Kind KindOfCgroup(const std::string& cgroup);
