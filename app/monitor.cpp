/*
 * Shows the keypad's switches in a terminal without typing anything. RunMonitor first asks a
 * running service to stream its switch and layer lines, and draws from those if the service
 * agrees. Otherwise it scans the remote itself. On a live terminal, a keypad view kept in file
 * state is redrawn in place, with a non-typing engine following the layers. Otherwise each change
 * is printed as its own line.
 */
#include "app/monitor.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/key_typing.h"
#include "app/keymap_choice.h"
#include "app/monitor_view.h"
#include "app/quit_policy.h"
#include "app/sound_choice.h"
#include "base/console.h"
#include "base/control_channel.h"
#include "base/quit.h"
#include "host/keymap.h"
#include "keypad/keypad.h"

namespace {

bool live = false;
KeypadView view;
bool drawn = false;

void PrintMonitorStart() {
  std::printf(
      "zolmek monitor: each switch of the keypad as it closes and opens, with "
      "its position,\nits legend and the key the key map gives it. Nothing "
      "is typed. Escape, Home or\nCtrl+C ends.\n");
  std::fflush(stdout);
}

// The view drawn again over itself.
void Draw() {
  const KeypadLayout layout = KeypadKeymapLayout();
  // After the first draw, the cursor moves up by the view's line count so the new view overwrites
  // the old one. The first draw starts wherever the cursor is.
  if (drawn) std::printf("\x1b[%dA", KeypadViewLines(layout));
  std::fputs(DrawKeypadView(ActiveKeymap(), layout, view).c_str(), stdout);
  std::fflush(stdout);
  drawn = true;
}

void ShowSwitch(int position, bool closed) {
  const char legend = KeyTable[position];
  const std::string name = PositionName(position, kKeypadColumns);
  if (closed) {
    // With no active layers, KeyNameAt names the key. Otherwise KeyTextThrough is given the active
    // layers to look through.
    const std::string key =
        view.active_layers.empty()
            ? KeyNameAt(ActiveKeymap(), position, legend)
            : KeyTextThrough(ActiveKeymap(), view.active_layers, position,
                             legend);
    std::printf("%s (%c) down -> %s\n", name.c_str(), legend, key.c_str());
  } else {
    std::printf("%s (%c) up\n", name.c_str(), legend);
  }
  std::fflush(stdout);
}

// The switches that changed together: the engine keeps the layers (it
// types nothing here), the view follows.
void ShowSwitches(const SwitchChange* events, size_t count) {
  // `pressed` is null because no echo is wanted here. The engine was started with typing off, so
  // its outputs are dropped and only its layer state matters.
  FeedKeyEngine(events, count, nullptr);
  for (size_t i = 0; i < count; ++i) {
    view.closed[events[i].position] = events[i].closed;
  }
  if (const KeyEngine* engine = CurrentKeyEngine()) {
    view.active_layers = engine->ActiveLayers();
  }
  Draw();
}

void ScanAndShow() {
  // Off a live terminal, each switch prints its own line. On one, the engine gets batches and
  // ticks, and the view is drawn once before the scan starts.
  ScanActions actions = {.new_key = nullptr,
                         .switch_changed = ShowSwitch,
                         .between_passes = nullptr};
  if (live) {
    actions = {.new_key = nullptr,
               .switch_changed = nullptr,
               .between_passes = TickKeyEngine,
               .switches_changed = ShowSwitches,
               .wake_at = KeyEngineWakeAt};
    Draw();
  }
  ScanAtChosenPace(actions);
}

// Lines of the service: "switch P 1" (closed) or "switch P 0", and
// "layers I J" (the active layers' indices).
bool TakeServiceLine(const std::string& line) {
  if (QuitRequestedLookingAtConsole()) return false;
  int position = 0, closed = 0;
  // Positions run from 1 to kKeyPositions. A line out of that range, or one matching neither form,
  // is ignored, but the watch still goes on.
  if (std::sscanf(line.c_str(), "switch %d %d", &position, &closed) == 2 &&
      position >= 1 && position <= kKeyPositions) {
    if (live) {
      view.closed[position] = closed != 0;
      Draw();
    } else {
      ShowSwitch(position, closed != 0);
    }
  } else if (line.rfind("layers", 0) == 0) {
    view.active_layers.clear();
    // A layer the monitor's own map has not is left out.
    const char* at = line.c_str() + 6;
    char* end = nullptr;
    // strtol leaves `end` equal to `at` when no number follows, which ends the loop. For "layers 2
    // 5", it yields 2 and then 5. Each index is kept only if it is positive and below the map's
    // layer count.
    for (long layer = std::strtol(at, &end, 10); end != at;
         layer = std::strtol(at, &end, 10)) {
      if (layer > 0 &&
          static_cast<size_t>(layer) < ActiveKeymap().layers.size()) {
        view.active_layers.push_back(static_cast<int>(layer));
      }
      at = end;
    }
    if (live) Draw();
  }
  return true;
}

}  // namespace

int RunMonitor() {
  InstallQuitPolicy();
  live = OutputIsLiveTerminal();
  std::string why;
  bool watching = false;
  // A service holding the remote shows its switches to a watcher.
  if (AskService(
          "watch",
          [&](const std::string& line) {
            if (!watching) {
              // Empty lines before the first reply are idle ticks, so the monitor keeps waiting
              // unless a quit was asked. A first reply other than "ok" ends the exchange.
              if (line.empty()) return !QuitRequestedLookingAtConsole();
              watching = line == "ok";
              if (!watching) return false;
              PrintMonitorStart();
              std::printf(
                  "(watching the zolmek service, which holds the "
                  "remote)\n");
              if (live) Draw();
              return true;
            }
            return TakeServiceLine(line);
          },
          why) &&
      watching) {
    // Reached only when the service accepted the watch. A refusal, or no service at all, falls
    // through to scanning the remote directly.
    return 0;
  }
  if (live) StartKeyEngine(/*hold=*/true, /*typing=*/false);
  return RunConsoleSession(PrintMonitorStart, ScanAndShow);
}

int AskForLayer(const char* name) {
  std::string answer, why;
  int ticks = 0;  // of 50 ms: the service answers within 2 s
  if (!AskService(
          std::string("layer ") + name,
          [&](const std::string& line) {
            // Each empty line is one tick, and 100 of them end the wait with `answer` still empty.
            // The first non-empty line is the answer and ends the exchange.
            if (line.empty()) return ++ticks < 100;
            answer = line;
            return false;
          },
          why)) {
    std::fprintf(stderr,
                 "zolmek: %s; is the service running? (systemctl "
                 "--user status zolmek)\n",
                 why.c_str());
    return 1;
  }
  if (answer == "ok") return 0;
  std::fprintf(stderr, "zolmek: %s\n",
               answer.empty() ? "the service hung up" : answer.c_str());
  return 1;
}
