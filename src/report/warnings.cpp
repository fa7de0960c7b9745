/*
 * Prefixes messages with a program name shared by the whole process and writes them to standard
 * error.
 */
#include "report/warnings.h"

#include <iostream>

namespace {

// Built on first use, so the name exists even for a very early call.
std::string& current_name() {
  static std::string name = "anticrossing";
  return name;
}

void say(const char* kind, const std::string& message) {
  std::cout.flush();
  std::cerr << current_name() << ": " << kind << ": " << message << '\n';
}

}  // namespace

const std::string& program_name() { return current_name(); }

void set_program_name(const std::string& name) { current_name() = name; }

void warn(const std::string& message) { say("warning", message); }

void note(const std::string& message) { say("note", message); }
