// The control channel on Linux: a Unix socket, $XDG_RUNTIME_DIR/zolmek-control.
//
// The runtime folder must be this user's own and closed to everyone else
// (systemd-logind makes /run/user/UID so, mode 0700): then no one else can
// reach the socket, nor lay a file or a link in its place. Without such a
// folder (sudo, su, cron, a shell with no session) there is no channel,
// and the caller says so; nothing is made in a shared folder. Each peer's
// user id is checked all the same (SO_PEERCRED): root can reach any
// folder, and is let in only as this user.

// C library
#include <errno.h>
#include <string.h>
// Unix
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/control_channel.h"

namespace {

int listener = -1;
std::string socket_path;

// The socket's path in a private runtime folder; "" with `why` when there
// is none.
std::string ControlPath(std::string& why) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') {
    why = "XDG_RUNTIME_DIR names no folder (no login session)";
    return "";
  }
  struct stat info;
  if (lstat(runtime, &info) != 0) {
    why = std::string(runtime) + ": " + strerror(errno);
    return "";
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
      (info.st_mode & 077) != 0) {
    why = std::string(runtime) +
          " is not a folder of this user's alone (mode 0700)";
    return "";
  }
  std::string path = std::string(runtime) + "/zolmek-control";
  if (path.size() >= sizeof(sockaddr_un{}.sun_path)) {
    why = path + ": too long a name for a socket";
    return "";
  }
  return path;
}

sockaddr_un AddressOf(const std::string& path) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

int Connect(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const sockaddr_un address = AddressOf(path);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address),
              sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool FromThisUser(int fd) {
  ucred peer = {};
  socklen_t size = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
         peer.uid == geteuid();
}

}  // namespace

bool ListenForControl(std::string& why) {
  socket_path = ControlPath(why);
  if (socket_path.empty()) return false;
  struct stat info;
  if (lstat(socket_path.c_str(), &info) == 0) {
    if (!S_ISSOCK(info.st_mode)) {
      why = socket_path + " is there and is no socket";
      return false;
    }
    const int other = Connect(socket_path);
    if (other >= 0) {
      close(other);
      why = "another zolmek service answers at " + socket_path;
      return false;
    }
    unlink(socket_path.c_str());  // left by a service that ended
  }
  listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = AddressOf(socket_path);
  const mode_t mask = umask(0177);
  const bool bound = listener >= 0 &&
                     bind(listener, reinterpret_cast<const sockaddr*>(&address),
                          sizeof address) == 0;
  umask(mask);
  if (!bound || listen(listener, 4) != 0) {
    why = socket_path + ": " + strerror(errno);
    if (listener >= 0) close(listener);
    listener = -1;
    return false;
  }
  return true;
}

void StopListeningForControl() {
  if (listener < 0) return;
  close(listener);
  listener = -1;
  unlink(socket_path.c_str());
}

ControlConnection AcceptControl(int timeout_ms) {
  pollfd ready = {listener, POLLIN, 0};
  if (poll(&ready, 1, timeout_ms) <= 0) return kNoConnection;
  const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return kNoConnection;
  if (!FromThisUser(fd)) {
    close(fd);
    return kNoConnection;
  }
  return fd;
}

ControlConnection ConnectToControl(std::string& why) {
  const std::string path = ControlPath(why);
  if (path.empty()) return kNoConnection;
  const int fd = Connect(path);
  if (fd < 0) {
    why = "no zolmek service answers at " + path;
    return kNoConnection;
  }
  return fd;
}

int ReceiveControlBytes(ControlConnection connection, std::string& pending,
                        int timeout_ms) {
  const int fd = static_cast<int>(connection);
  pollfd ready = {fd, POLLIN, 0};
  if (poll(&ready, 1, timeout_ms) <= 0) return 0;
  char buffer[512];
  const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
  if (got <= 0) return -1;
  pending.append(buffer, static_cast<size_t>(got));
  return 1;
}

bool WriteControlLine(ControlConnection connection, const std::string& line) {
  const std::string text = line + "\n";
  const ssize_t sent = send(static_cast<int>(connection), text.data(),
                            text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  return sent == static_cast<ssize_t>(text.size());
}

void CloseControlConnection(ControlConnection connection) {
  close(static_cast<int>(connection));
}
