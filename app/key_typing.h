// What the keypad's switches do on the desktop when a key engine types them
// (host/key_engine.h): the service always, and the console program and the
// monitor when the key map asks for more than a key per position (held keys,
// layers, tap-hold, macros, text). The scan reports the switches; the
// engine decides; the keystroke device carries it out. One engine for the
// run: its layers and held keys live across the remote's connections.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

#include "host/key_engine.h"
#include "keypad/paced_scan.h"

// Whether a map needs the engine: it holds keys or has layers, tap-hold,
// macros or text. A map of keys alone types as the program always has.
bool NeedsKeyEngine(const Keymap& map);

// Starts the engine on the map in use; `hold` when the map does not say
// (the service holds, the console program taps). `typing`: keys go to the
// desktop (not for the monitor).
void StartKeyEngine(bool hold, bool typing);
// Switches found together (one read of a row, or one pass). `pressed` is
// told of each switch that closed and made the engine do something (the
// echo and the key sound).
void FeedKeyEngine(const SwitchChange* events, size_t count,
                   void (*pressed)(int position));
// What is due by now: a macro's next step, a tap-hold, a repeat.
void TickKeyEngine();
// When TickKeyEngine next has something to do.
ScanTime KeyEngineWakeAt();
// Every key up: a stop. RestartKeyEngine also forgets the switches, for a
// new connection, whose scan reports those closed anew.
void ReleaseKeyEngine();
void RestartKeyEngine();
// The map in use changed (a reload): every key up, the new map.
void ReloadKeyEngine();
// Makes `name` the one layer on ("keys": none); false for no such layer.
bool SelectKeyLayer(std::string_view name);
// The engine, for a live view; nullptr before StartKeyEngine.
const KeyEngine* CurrentKeyEngine();
