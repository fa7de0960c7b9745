#pragma once
// Failures that end a run.
//
// Every failure is thrown as one of these and caught in `main`, which flushes standard output,
// writes the message as one line to standard error and ends the process.

#include <stdexcept>
#include <string>

// A failure that ends the run with exit status 2. The message names the file (with line or
// sample where there is one) and says what is wrong, on one line.
class run_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The settings file is missing: the message box has already been printed and the run ends
// with exit status 1.
class missing_settings_file : public std::exception {
 public:
  const char* what() const noexcept override { return "the settings file does not exist"; }
};
