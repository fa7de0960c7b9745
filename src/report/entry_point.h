#pragma once
// The entry points of the programs: one run in the current directory, its failures reported.

// What a program says of itself on its command line.
struct program_description {
  const char* name;   // e.g. "anticrossing"
  const char* usage;  // the text of --help after its first line "Usage: <name> [--help | --version]"
};

// Runs `body` in the current directory and returns the exit status of the process:
// - `--help` or `-h` prints the usage text, `--version` the version; nothing is read or written
//   and the status is 0;
// - any other argument is ignored, with a warning; then
// - 0 when `body` returns; 1 when the settings file is missing (its message box has been printed
//   already); 2 after any other failure, which is written as one line "<program>: <message>" to
//   standard error once standard output has been flushed; 2 also when standard output could not
//   be written (a full disk, a closed descriptor), since the report is then lost.
// Standard descriptors that are closed are first held open on /dev/null (standard output so
// that writes to it still fail), so that no file of the run can take their place.
int run_entry_point(const program_description& program, int argc, char** argv, void (*body)());

// The version of the programs, from the build.
const char* program_version();
