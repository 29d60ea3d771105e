/*
 * Serves a private request channel from a thread of its own. That thread accepts one client at a
 * time and reads one line from it. "watch" clients are kept for TellWatchers. Other requests are
 * queued as pointers to Requests on the serving stack, and wait on the condition variable until
 * AnswerControlRequests on the main thread fills in their answers. All shared state sits in the
 * single Channel under its mutex. CloseControlChannel joins the thread before it closes the
 * watchers.
 */
#include "base/control_channel.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAcceptSliceMs = 200;
constexpr int kRequestReadMs = 1000;
constexpr auto kAnswerWait = std::chrono::seconds(2);
// A longer request line closes the client with no answer.
constexpr size_t kLongestRequest = 256;

// Lives on Serve's stack, and the queue holds only its address, so Serve must not return while the
// main thread has it taken.
struct Request {
  std::string text;
  std::string answer;
  bool taken = false;  // the main thread is answering it
  bool answered = false;
};

struct Channel {
  std::mutex mutex;
  std::condition_variable answered;
  std::deque<Request*> waiting;
  std::vector<ControlConnection> watchers;
  std::atomic<bool> stopping{false};
  std::atomic<bool> new_watcher{false};
  std::thread thread;
};
Channel channel;

// One client's request: "watch" keeps it as a watcher; anything else waits
// for the main thread's answer.
void Serve(ControlConnection client) {
  std::string pending, line;
  if (ReadControlLine(client, pending, line, kRequestReadMs) != 1 ||
      line.size() > kLongestRequest) {
    CloseControlConnection(client);
    return;
  }
  if (line == "watch") {
    std::lock_guard lock(channel.mutex);
    if (WriteControlLine(client, "ok")) {
      channel.watchers.push_back(client);
      channel.new_watcher = true;
    } else {
      CloseControlConnection(client);
    }
    return;
  }
  Request request{line, ""};
  std::unique_lock lock(channel.mutex);
  channel.waiting.push_back(&request);
  const bool in_time = channel.answered.wait_for(
      lock, kAnswerWait, [&request] { return request.answered; });
  // Timed out and not yet taken, the request leaves the queue, so the main thread never reaches a
  // pointer into a finished Serve.
  if (!in_time && !request.taken) {
    std::erase(channel.waiting, &request);
    request.answer = "the service is busy; try again";
  } else if (!in_time) {
    // Being answered: the answer comes, and the request must outlive it.
    channel.answered.wait(lock, [&request] { return request.answered; });
  }
  // The answer is written after unlocking, so the main thread and TellWatchers do not wait on a
  // client's write.
  lock.unlock();
  WriteControlLine(client, request.answer);
  CloseControlConnection(client);
}

void Listen() {
  while (!channel.stopping) {
    const ControlConnection client = AcceptControl(kAcceptSliceMs);
    // Serve runs on this thread, so a request that waits up to 2 s, or longer once taken, holds
    // back the next accept.
    if (client != kNoConnection) Serve(client);
  }
}

}  // namespace

int ReadControlLine(ControlConnection connection, std::string& pending,
                    std::string& line, int timeout_ms) {
  for (;;) {
    const size_t end = pending.find('\n');
    if (end != std::string::npos) {
      line = pending.substr(0, end);
      pending.erase(0, end + 1);
      return 1;
    }
    // Bytes beyond 4096 with no newline end the read as a hang-up would.
    if (pending.size() > 4096) return -1;  // no line is that long
    const int got = ReceiveControlBytes(connection, pending, timeout_ms);
    // On 0 the partial bytes stay in pending for the next call.
    if (got <= 0) return got;
  }
}

bool OpenControlChannel(std::string& why) {
  if (!ListenForControl(why)) return false;
  channel.stopping = false;
  channel.thread = std::thread(Listen);
  return true;
}

void CloseControlChannel() {
  // A no-op when the channel was never opened or is already closed, since a joined thread is no
  // longer joinable.
  if (!channel.thread.joinable()) return;
  channel.stopping = true;
  channel.thread.join();
  StopListeningForControl();
  std::lock_guard lock(channel.mutex);
  for (ControlConnection watcher : channel.watchers) {
    CloseControlConnection(watcher);
  }
  channel.watchers.clear();
}

void AnswerControlRequests(
    const std::function<std::string(const std::string&)>& answer) {
  std::deque<Request*> taken;
  {
    std::lock_guard lock(channel.mutex);
    if (channel.waiting.empty()) return;
    // Every waiting request is taken in one swap and marked taken, so its Serve waits past the 2 s
    // limit instead of dropping it.
    taken.swap(channel.waiting);
    for (Request* request : taken) request->taken = true;
  }
  // Answered without the lock: an answer may tell the watchers.
  std::vector<std::string> answers;
  for (Request* request : taken) answers.push_back(answer(request->text));
  std::lock_guard lock(channel.mutex);
  // answers[i] belongs to taken[i], in the order they were queued.
  for (size_t i = 0; i < taken.size(); ++i) {
    taken[i]->answer = answers[i];
    taken[i]->answered = true;
  }
  channel.answered.notify_all();
}

void TellWatchers(const std::string& line) {
  std::lock_guard lock(channel.mutex);
  // A watcher whose write fails is closed and removed in the same pass.
  std::erase_if(channel.watchers, [&line](ControlConnection watcher) {
    if (WriteControlLine(watcher, line)) return false;
    CloseControlConnection(watcher);
    return true;
  });
}

// exchange clears the flag, so several joins between checks give a single true.
bool TakeNewWatcher() { return channel.new_watcher.exchange(false); }

bool AnyWatchers() {
  std::lock_guard lock(channel.mutex);
  return !channel.watchers.empty();
}

bool AskService(const std::string& request,
                const std::function<bool(const std::string&)>& line,
                std::string& why) {
  const ControlConnection service = ConnectToControl(why);
  if (service == kNoConnection) return false;
  if (!WriteControlLine(service, request)) {
    why = "the service hung up";
    CloseControlConnection(service);
    return false;
  }
  std::string pending, got;
  for (;;) {
    // Each 50 ms without a line hands "" to the callback.
    const int read = ReadControlLine(service, pending, got, 50);
    // A hang-up or an overlong line ends the loop, and the call still returns true.
    if (read < 0) break;
    if (!line(read == 1 ? got : std::string())) break;
  }
  CloseControlConnection(service);
  return true;
}
