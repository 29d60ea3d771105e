// Which key map a mode runs with: the one --keymap names or the first of
// the default places, checked before the remote is touched (a wrong one
// ends the run with every fault, status 78), and the keypad's layout as a
// map sees it.
#pragma once

#include <string>

#include "app/options.h"
#include "host/keymap.h"

// The exit status of a key map that is wrong: EX_CONFIG, which a systemd
// unit can be told not to restart on.
constexpr int kConfigExitStatus = 78;

// The keypad's matrix and legends, as a key map sees them.
KeypadLayout KeypadKeymapLayout();

// The default places of a key map, in the order they are looked at, for a
// message: "A, B".
std::string DefaultKeymapPlaces();

// Reads the map --keymap names, else the first of the default places that
// has one.
KeymapLoad LoadKeymapOfOptions(const Options& options);
// The same, and a good map is put in use, `description` saying where it
// came from. A wrong one: every fault on stderr, or for the `service` in
// its log, as errors, with the line that it did not start; returns false.
bool UseKeymapOfOptions(const Options& options, bool service,
                        std::string& description);
