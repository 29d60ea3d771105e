// A private channel to the running service, for what a user asks of it
// from a terminal or a script: `zolmek --layer NAME` (a script that follows
// the focused window switches the keypad's layer) and `zolmek --monitor`
// while the service holds the remote (it watches the service's switches).
// One line a request, one line an answer; a watcher gets a line for each
// change until it hangs up.
//
// Only the user reaches it. Linux: a Unix socket in the user's runtime
// folder, which must be the user's own and closed to others (mode 0700, as
// systemd-logind makes /run/user/UID), and the user id of each peer is
// checked. Windows: a named pipe whose access list names the user alone,
// closed to remote clients.
#pragma once

#include <functional>
#include <string>

// --- The service's end ------------------------------------------------------

// Starts listening, on a thread of the channel's own. False, with `why`,
// when no private channel can be had (no private runtime folder, another
// service listening); the service runs on without one.
bool OpenControlChannel(std::string& why);
void CloseControlChannel();
// On the main thread, between its steps: answers the requests that wait,
// each with `answer(request)`. A request not answered within 2 s is told
// the service is busy.
void AnswerControlRequests(
    const std::function<std::string(const std::string&)>& answer);
// To every watcher, one line. A watcher that does not take it at once is
// dropped, so the service never waits on one.
void TellWatchers(const std::string& line);
bool AnyWatchers();
// True once after a watcher joined: the service then tells the state it is
// in (the layers, the switches closed).
bool TakeNewWatcher();

// --- A client ---------------------------------------------------------------

// Sends `request` to the service and hands `line` each line it sends back,
// and "" every 50 ms while none comes, until `line` returns false or the
// service hangs up. False, with `why`, when no service answers.
bool AskService(const std::string& request,
                const std::function<bool(const std::string&)>& line,
                std::string& why);

// --- Platform ---------------------------------------------------------------
// A connection's handle; kNoConnection for none.
using ControlConnection = long long;
inline constexpr ControlConnection kNoConnection = -1;

bool ListenForControl(std::string& why);
void StopListeningForControl();
// A new connection from this user within `timeout_ms`, or kNoConnection.
ControlConnection AcceptControl(int timeout_ms);
ControlConnection ConnectToControl(std::string& why);
// Reads up to a newline within `timeout_ms`: 1 with a line, 0 when none
// came in time (what came is kept in `pending`), -1 when the other end hung
// up.
int ReadControlLine(ControlConnection connection, std::string& pending,
                    std::string& line, int timeout_ms);
// Platform: appends what arrives within `timeout_ms` to `pending`: 1 when
// something did, 0 when nothing, -1 when the other end hung up.
int ReceiveControlBytes(ControlConnection connection, std::string& pending,
                        int timeout_ms);
// Writes the line and a newline without waiting; false when it could not.
bool WriteControlLine(ControlConnection connection, const std::string& line);
void CloseControlConnection(ControlConnection connection);
