#include "report/entry_point.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <string>

#include "report/message_text.h"
#include "report/run_error.h"
#include "report/warnings.h"

#ifndef ANTICROSSING_VERSION
#define ANTICROSSING_VERSION "unknown"
#endif

namespace {

// Whether descriptor `fd` is open.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// Holds a closed standard descriptor open on /dev/null. Standard output gets it read-only, so
// that every write to it fails and the end of the run can tell that the report was lost.
void hold_open(int fd, int flags) {
  if (is_open(fd)) return;
  const int opened = ::open("/dev/null", flags | O_CLOEXEC);
  if (opened >= 0 && opened != fd) {
    ::dup2(opened, fd);
    ::close(opened);
  }
}

// Flushes standard output and tells whether everything written to it arrived.
bool standard_output_written(int& error_number) {
  errno = 0;
  std::cout.flush();
  const bool flushed = std::fflush(stdout) == 0;
  error_number = errno;
  return flushed && !std::ferror(stdout) && std::cout.good();
}

}  // namespace

const char* program_version() { return ANTICROSSING_VERSION; }

int run_entry_point(const program_description& program, int argc, char** argv, void (*body)()) {
  hold_open(0, O_RDONLY);
  hold_open(1, O_RDONLY);
  hold_open(2, O_WRONLY);
  set_program_name(program.name);

  std::string ignored;
  for (int k = 1; k < argc; ++k) {
    const std::string argument = argv[k];
    if (argument == "--help" || argument == "-h") {
      std::cout << "Usage: " << program.name << " [--help | --version]\n" << program.usage;
      int error = 0;
      return standard_output_written(error) ? 0 : 2;
    }
    if (argument == "--version") {
      std::cout << program.name << " " << program_version() << '\n';
      int error = 0;
      return standard_output_written(error) ? 0 : 2;
    }
    ignored += (ignored.empty() ? "\"" : " \"") + escaped_text(argument) + "\"";
  }
  if (!ignored.empty()) {
    warn("command-line arguments are ignored: " + ignored + " (" + program.name +
         " reads its files from the current directory; --help tells more)");
  }

  int status = 0;
  try {
    body();
  } catch (const missing_settings_file&) {
    status = 1;
  } catch (const run_error& e) {
    std::cout.flush();
    std::cerr << program.name << ": " << e.what() << '\n';
    status = 2;
  } catch (const std::bad_alloc&) {
    std::cout.flush();
    std::cerr << program.name << ": not enough memory\n";
    status = 2;
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << program.name << ": internal error: " << e.what() << '\n';
    status = 2;
  }
  int error = 0;
  if (!standard_output_written(error)) {
    std::cerr << program.name << ": standard output could not be written ("
              << (error != 0 ? std::strerror(error) : "the system gave no reason")
              << "): the report is lost\n";
    status = 2;
  }
  return status;
}
