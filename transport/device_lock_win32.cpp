// The remote's lock on Windows: a named mutex in the global namespace, so
// that every session's programs see it, named from the device interface
// path (case folded: Windows compares those paths without case). Having a
// handle to it is holding it; Windows closes the handle however the holder
// ends. Any program of any user may open a HID device that is not a
// keyboard or mouse, so a name another user made first stands in the way
// of no more than that user could do with the device itself.
//
// The holder's pid sits in a block of memory named alike in its own
// session ("Local\": the global namespace takes a privilege for those), so
// a holder in another session is "another program".
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <string>

#include "transport/device_lock.h"

namespace {

struct Held {
  HANDLE mutex = nullptr;
  HANDLE pid_block = nullptr;
};
constexpr int kMaxHeld = 8;
Held held[kMaxHeld];

// FNV-1a over the case-folded path: the name's own limit (MAX_PATH) is
// shorter than some interface paths, and a backslash may not be in it.
std::string LockName(const char* scope, const char* path, const char* what) {
  unsigned long long hash = 0xcbf29ce484222325ull;
  for (const char* c = path; *c != '\0'; ++c) {
    const unsigned char folded = static_cast<unsigned char>(
        *c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c);
    hash = (hash ^ folded) * 0x100000001b3ull;
  }
  char name[96];
  snprintf(name, sizeof name, "%s\\zolmek-hid-%016llx%s", scope, hash, what);
  return name;
}

LockHolder HolderOf(const char* path) {
  LockHolder holder;
  HANDLE block = OpenFileMappingA(FILE_MAP_READ, FALSE,
                                  LockName("Local", path, "-pid").c_str());
  if (block == nullptr) return holder;
  if (const void* view =
          MapViewOfFile(block, FILE_MAP_READ, 0, 0, sizeof(DWORD))) {
    holder.pid = static_cast<long>(*static_cast<const volatile DWORD*>(view));
    UnmapViewOfFile(view);
  }
  CloseHandle(block);
  if (holder.pid <= 0) return holder;
  holder.end_command = "taskkill /pid " + std::to_string(holder.pid);
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                               static_cast<DWORD>(holder.pid));
  if (process == nullptr) return holder;
  char image[MAX_PATH];
  DWORD size = sizeof image;
  if (QueryFullProcessImageNameA(process, 0, image, &size)) {
    const char* name = strrchr(image, '\\');
    holder.program = name != nullptr ? name + 1 : image;
    // The logon start runs the window-less zolmekw.exe.
    if (_stricmp(holder.program.c_str(), "zolmekw.exe") == 0) {
      holder.kind = LockHolder::Kind::kWindowsLogonRun;
    }
  }
  CloseHandle(process);
  return holder;
}

}  // namespace

DeviceLock LockOpenDescriptor(int) { return DeviceLock(); }

DeviceLock LockPath(const char* path) {
  DeviceLock lock;
  int slot = 0;
  while (slot < kMaxHeld && held[slot].mutex != nullptr) ++slot;
  if (slot == kMaxHeld) {
    lock.reason = "too many remotes open";
    return lock;
  }
  HANDLE mutex =
      CreateMutexA(nullptr, FALSE, LockName("Global", path, "").c_str());
  const DWORD error = GetLastError();
  if (mutex == nullptr) {
    // Made by another user, whose rights on it leave this one out.
    if (error == ERROR_ACCESS_DENIED) {
      lock.outcome = DeviceLock::Outcome::kHeld;
    } else {
      lock.reason = "error " + std::to_string(error);
    }
    return lock;
  }
  if (error == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    lock.outcome = DeviceLock::Outcome::kHeld;
    lock.holder = HolderOf(path);
    return lock;
  }
  held[slot].mutex = mutex;
  held[slot].pid_block = CreateFileMappingA(
      INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(DWORD),
      LockName("Local", path, "-pid").c_str());
  if (held[slot].pid_block != nullptr) {
    if (void* view = MapViewOfFile(held[slot].pid_block, FILE_MAP_WRITE, 0, 0,
                                   sizeof(DWORD))) {
      *static_cast<volatile DWORD*>(view) = GetCurrentProcessId();
      UnmapViewOfFile(view);
    }
  }
  lock.outcome = DeviceLock::Outcome::kTaken;
  lock.token = slot;
  return lock;
}

void ReleaseDeviceLock(DeviceLock& lock) {
  if (lock.token >= 0 && lock.token < kMaxHeld) {
    Held& h = held[lock.token];
    if (h.pid_block != nullptr) CloseHandle(h.pid_block);
    if (h.mutex != nullptr) CloseHandle(h.mutex);
    h = Held();
  }
  lock.token = -1;
  lock.outcome = DeviceLock::Outcome::kUnavailable;
}

LockQuery QueryDeviceLock(const char* path, LockHolder& holder) {
  HANDLE mutex =
      OpenMutexA(SYNCHRONIZE, FALSE, LockName("Global", path, "").c_str());
  if (mutex != nullptr) {
    CloseHandle(mutex);
    holder = HolderOf(path);
    return LockQuery::kHeld;
  }
  const DWORD error = GetLastError();
  // Made by another user, whose rights on it leave this one out.
  if (error == ERROR_ACCESS_DENIED) return LockQuery::kHeld;
  return error == ERROR_FILE_NOT_FOUND ? LockQuery::kFree : LockQuery::kUnknown;
}
