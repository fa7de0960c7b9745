#pragma once
// What every fuzz target checks besides the sanitizers: a failure is a run_error whose message
// is one line that a user can read.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "report/run_error.h"

inline void check_message(const run_error& e) {
  const std::string message = e.what();
  if (message.empty() || message.find('\n') != std::string::npos ||
      message.find('\r') != std::string::npos) {
    std::fprintf(stderr, "error message is not one line: [%s]\n", message.c_str());
    std::abort();
  }
}

inline void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}
