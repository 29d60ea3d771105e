// Reading a small file a user names (a key map, a key sound, an emulator
// scenario), by one rule for all of them: opened without blocking, read only
// when it is a regular file, and never past what the caller can hold. A
// FIFO would otherwise hold the program until a writer came, a device such
// as /dev/zero would never end, and a folder would read as nothing. The
// platform's half is in regular_file_linux.cpp / regular_file_win32.cpp,
// one small library that the program and the emulator both link.
#pragma once

#include <cstddef>
#include <string>

enum class FileRead {
  kRead,      // the whole file is in the buffer
  kMissing,   // there is no such file
  kTooLarge,  // a regular file longer than the buffer: refused, not cut
  kFailed,    // anything else: no permission, not a regular file, ...
};

// Reads the whole file at `path` into `buffer`, which holds `capacity`
// bytes, and sets `size` to the bytes it holds. Anything but kRead comes
// with `reason`, in words for a message: the system's ("No such file or
// directory", "Is a directory"), "not a regular file", or "larger than
// 64 KiB". A file larger than the buffer leaves it untouched.
FileRead ReadRegularFile(const char* path, void* buffer, size_t capacity,
                         size_t& size, std::string& reason);

// "64 KiB", "10 MiB", "100 bytes": a size as a message gives it.
inline std::string SizeInWords(size_t bytes) {
  constexpr size_t kKiB = 1024, kMiB = 1024 * 1024;
  if (bytes >= kMiB && bytes % kMiB == 0) {
    return std::to_string(bytes / kMiB) + " MiB";
  }
  if (bytes >= kKiB && bytes % kKiB == 0) {
    return std::to_string(bytes / kKiB) + " KiB";
  }
  return std::to_string(bytes) + " bytes";
}
