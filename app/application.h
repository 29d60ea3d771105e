#pragma once

struct ScanActions;

// The console program from start to exit; returns the process exit status:
// 1 when no remote was found, 0 otherwise. The arguments are read by main
// (app/options.h), which sets up the key sound and the key map first.
int RunApplication(int argc, char** argv, char** envp);

// The console program and the monitor share the remote's session; they
// differ in what they print first and in what the scan does with the keys.
int RunConsoleSession(void (*print_start)(), void (*scan)());
// The console program's and the monitor's scan: the one paced by the
// remote's answers (--paced-scan) in place of the pass by pass one.
void UsePacedScan(bool paced);
// Scans with `actions` at the pace UsePacedScan chose.
void ScanAtChosenPace(const ScanActions& actions);

// The console program's scan: each new key is echoed ("press (5)"), typed
// as the key map in use says and confirmed by the key sound.
void ScanKeypad();
