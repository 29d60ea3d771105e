// zolmek --monitor: each switch of the keypad as it closes and opens, with
// its position, its legend and the key the map gives it; nothing is typed
// or played. On a terminal it draws the keypad and lights each switch while
// closed, with the active layers' keys; piped, it prints a line a change.
// When a service answers on the control channel, the monitor watches the
// service's switches (the service holds the remote); otherwise it opens the
// remote itself.
#pragma once

int RunMonitor();

// zolmek --layer NAME: asks the service to make NAME the one layer on
// ("keys": none). Returns the exit status.
int AskForLayer(const char* name);
