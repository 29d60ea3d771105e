// fopen("rb"), the length from the open descriptor, one fread of 1-byte
// items. Only a regular file is read: a device name such as "CON" or "NUL"
// opens fine on Windows and would wait for the console or read nothing.
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/regular_file.h"

FileRead ReadRegularFile(const char* path, void* buffer, size_t capacity,
                         size_t& size, std::string& reason) {
  size = 0;
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    const int error = errno;
    reason = std::strerror(error);
    return error == ENOENT ? FileRead::kMissing : FileRead::kFailed;
  }
  struct _stat64 info;
  FileRead result = FileRead::kRead;
  if (_fstat64(_fileno(file), &info) != 0 ||
      (info.st_mode & _S_IFMT) != _S_IFREG || info.st_size < 0) {
    reason = "not a regular file";
    result = FileRead::kFailed;
  } else if (static_cast<unsigned long long>(info.st_size) > capacity) {
    reason = "larger than " + SizeInWords(capacity);
    result = FileRead::kTooLarge;
  } else {
    // The file may shrink between the length and the read; keep what
    // arrived.
    size = std::fread(buffer, 1, static_cast<size_t>(info.st_size), file);
    if (std::ferror(file)) {
      reason = std::strerror(errno);
      result = FileRead::kFailed;
    }
  }
  std::fclose(file);
  return result;
}
