// The control channel on Windows: a named pipe, \\.\pipe\zolmek-control-
// and the user's security id, whose access list lets in that user alone
// and which refuses clients on other machines. The first instance is made
// as the first (FILE_FLAG_FIRST_PIPE_INSTANCE): a second service of the
// same user finds it taken and runs without a channel.
#include <windows.h>
// (windows.h first: the others build on its types)
#include <sddl.h>

#include <string>

#include "base/control_channel.h"

namespace {

std::string pipe_name;
HANDLE listening = INVALID_HANDLE_VALUE;  // the instance a client connects to
HANDLE connect_event = nullptr;
OVERLAPPED connect_overlapped = {};
bool connect_pending = false;
SECURITY_ATTRIBUTES security = {};
PSECURITY_DESCRIPTOR descriptor = nullptr;

ControlConnection ToConnection(HANDLE handle) {
  return static_cast<ControlConnection>(reinterpret_cast<intptr_t>(handle));
}

HANDLE ToHandle(ControlConnection connection) {
  return reinterpret_cast<HANDLE>(static_cast<intptr_t>(connection));
}

// The user's security id as text ("S-1-5-21-..."); "" when it cannot be had.
std::string UserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "";
  char buffer[256];
  DWORD size = 0;
  std::string sid;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) {
    char* text = nullptr;
    if (ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid,
                               &text)) {
      sid = text;
      LocalFree(text);
    }
  }
  CloseHandle(token);
  return sid;
}

std::string PipeName(std::string& why) {
  const std::string sid = UserSid();
  if (sid.empty()) {
    why = "this user's security id cannot be read";
    return "";
  }
  return "\\\\.\\pipe\\zolmek-control-" + sid;
}

HANDLE MakeInstance(bool first) {
  return CreateNamedPipeA(
      pipe_name.c_str(),
      PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED |
          (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_REJECT_REMOTE_CLIENTS,
      PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, &security);
}

// Waits for an overlapped operation; the bytes, or -1 (cancelled on
// timeout).
long Await(HANDLE handle, OVERLAPPED& overlapped, int timeout_ms) {
  DWORD done = 0;
  if (WaitForSingleObject(overlapped.hEvent, static_cast<DWORD>(timeout_ms)) !=
      WAIT_OBJECT_0) {
    CancelIoEx(handle, &overlapped);
    if (GetOverlappedResult(handle, &overlapped, &done, TRUE)) {
      return static_cast<long>(done);
    }
    return -1;
  }
  return GetOverlappedResult(handle, &overlapped, &done, FALSE)
             ? static_cast<long>(done)
             : -1;
}

}  // namespace

bool ListenForControl(std::string& why) {
  pipe_name = PipeName(why);
  if (pipe_name.empty()) return false;
  const std::string sddl = "D:P(A;;GA;;;" + UserSid() + ")";
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(
          sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    why = "no access list for the channel (error " +
          std::to_string(GetLastError()) + ")";
    return false;
  }
  security.nLength = sizeof security;
  security.lpSecurityDescriptor = descriptor;
  security.bInheritHandle = FALSE;
  listening = MakeInstance(/*first=*/true);
  if (listening == INVALID_HANDLE_VALUE) {
    why = GetLastError() == ERROR_ACCESS_DENIED
              ? "another zolmek service answers at " + pipe_name
              : pipe_name + ": error " + std::to_string(GetLastError());
    return false;
  }
  connect_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  return true;
}

void StopListeningForControl() {
  if (listening != INVALID_HANDLE_VALUE) {
    if (connect_pending) CancelIoEx(listening, &connect_overlapped);
    CloseHandle(listening);
  }
  listening = INVALID_HANDLE_VALUE;
  connect_pending = false;
  if (connect_event != nullptr) CloseHandle(connect_event);
  connect_event = nullptr;
  if (descriptor != nullptr) LocalFree(descriptor);
  descriptor = nullptr;
}

// A connection that failed (a client that hung up before it was taken
// leaves ERROR_NO_DATA) leaves the instance unusable until it is
// disconnected; a failure that persists costs a slice, not a spinning loop.
static ControlConnection FailedConnection(int timeout_ms) {
  DisconnectNamedPipe(listening);
  Sleep(static_cast<DWORD>(timeout_ms));
  return kNoConnection;
}

ControlConnection AcceptControl(int timeout_ms) {
  if (listening == INVALID_HANDLE_VALUE) {
    Sleep(static_cast<DWORD>(timeout_ms));
    return kNoConnection;
  }
  if (!connect_pending) {
    connect_overlapped = {};
    connect_overlapped.hEvent = connect_event;
    ResetEvent(connect_event);
    const BOOL at_once = ConnectNamedPipe(listening, &connect_overlapped);
    const DWORD error = GetLastError();
    if (!at_once && error == ERROR_IO_PENDING) {
      connect_pending = true;
    } else if (!at_once && error != ERROR_PIPE_CONNECTED) {
      return FailedConnection(timeout_ms);
    }
  }
  if (connect_pending) {
    if (WaitForSingleObject(connect_event, static_cast<DWORD>(timeout_ms)) !=
        WAIT_OBJECT_0) {
      return kNoConnection;
    }
    DWORD unused = 0;
    connect_pending = false;
    if (!GetOverlappedResult(listening, &connect_overlapped, &unused, FALSE)) {
      return FailedConnection(timeout_ms);
    }
  }
  const HANDLE client = listening;
  listening = MakeInstance(/*first=*/false);
  return ToConnection(client);
}

ControlConnection ConnectToControl(std::string& why) {
  const std::string name = PipeName(why);
  if (name.empty()) return kNoConnection;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const HANDLE pipe =
        CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) {
      return ToConnection(pipe);
    }
    if (GetLastError() != ERROR_PIPE_BUSY) break;
    WaitNamedPipeA(name.c_str(), 1000);
  }
  why = "no zolmek service answers at " + name;
  return kNoConnection;
}

int ReceiveControlBytes(ControlConnection connection, std::string& pending,
                        int timeout_ms) {
  const HANDLE pipe = ToHandle(connection);
  char buffer[512];
  OVERLAPPED overlapped = {};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  long got = -1;
  if (ReadFile(pipe, buffer, sizeof buffer, nullptr, &overlapped) ||
      GetLastError() == ERROR_IO_PENDING) {
    got = Await(pipe, overlapped, timeout_ms);
    if (got < 0 && GetLastError() == ERROR_OPERATION_ABORTED) got = -2;
  }
  CloseHandle(overlapped.hEvent);
  if (got == -2) return 0;  // nothing in time
  if (got <= 0) return -1;
  pending.append(buffer, static_cast<size_t>(got));
  return 1;
}

bool WriteControlLine(ControlConnection connection, const std::string& line) {
  const HANDLE pipe = ToHandle(connection);
  const std::string text = line + "\n";
  OVERLAPPED overlapped = {};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  long sent = -1;
  if (WriteFile(pipe, text.data(), static_cast<DWORD>(text.size()), nullptr,
                &overlapped) ||
      GetLastError() == ERROR_IO_PENDING) {
    // A pipe whose buffer is full would hold the writer: it gets 50 ms.
    sent = Await(pipe, overlapped, 50);
  }
  CloseHandle(overlapped.hEvent);
  return sent == static_cast<long>(text.size());
}

// Closing leaves what was written for the other end to read; disconnecting
// would throw it away.
void CloseControlConnection(ControlConnection connection) {
  CloseHandle(ToHandle(connection));
}
