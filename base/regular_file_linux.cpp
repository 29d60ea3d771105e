// open() with O_NONBLOCK, so a FIFO without a writer cannot hold it; then
// fstat() on the open descriptor decides, and only a regular file is read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/regular_file.h"

FileRead ReadRegularFile(const char* path, void* buffer, size_t capacity,
                         size_t& size, std::string& reason) {
  size = 0;
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    reason = std::strerror(error);
    return error == ENOENT || error == ENOTDIR ? FileRead::kMissing
                                               : FileRead::kFailed;
  }
  struct stat info;
  FileRead result = FileRead::kRead;
  if (fstat(fd, &info) != 0) {
    reason = std::strerror(errno);
    result = FileRead::kFailed;
  } else if (!S_ISREG(info.st_mode)) {
    reason =
        S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    result = FileRead::kFailed;
  } else if (static_cast<unsigned long long>(info.st_size) > capacity) {
    reason = "larger than " + SizeInWords(capacity);
    result = FileRead::kTooLarge;
  }
  // The file's length as it was opened; one that grows meanwhile is read no
  // further, one that shrinks keeps what arrived.
  const size_t length =
      result == FileRead::kRead ? static_cast<size_t>(info.st_size) : 0;
  while (result == FileRead::kRead && size < length) {
    const ssize_t n =
        read(fd, static_cast<char*>(buffer) + size, length - size);
    if (n == 0) break;
    if (n > 0) {
      size += static_cast<size_t>(n);
    } else if (errno != EINTR) {
      reason = std::strerror(errno);
      result = FileRead::kFailed;
    }
  }
  close(fd);
  return result;
}
