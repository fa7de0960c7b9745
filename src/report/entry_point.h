#pragma once
// The entry points of the programs: one run in the current directory, its failures reported.

// Runs `body` and returns the exit status of the process: 0 when it returns; 1 when the settings
// file is missing (its message box has been printed already); 2 after any other failure, which
// is written as one line "<program>: <message>" to standard error once standard output has been
// flushed. Command-line arguments never reach `body`.
int run_entry_point(const char* program, void (*body)());
