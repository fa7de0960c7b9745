#pragma once
// Warnings and notes on standard error, in the name of the running program.
//
// Every line has the form "<program>: warning: <message>" (or "<program>: note: <message>"),
// where <program> is the name the entry point gave (run_entry_point), so that a user who runs
// several tools in one directory sees which one speaks. Standard output is flushed first, so that
// on a terminal the two streams keep their order.

#include <string>

// The name of the running program as messages show it ("anticrossing" until one is set).
const std::string& program_name();
void set_program_name(const std::string& name);

// A warning: the run goes on, but its results may not be what the user meant.
void warn(const std::string& message);

// A note: what the program is doing, when that is not obvious (for example that it waits).
void note(const std::string& message);
