#include "report/entry_point.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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

// Standard output through its descriptor, remembering the first write that failed, so that the
// end of the run can say why the report was lost (errno of a write half-way through the report
// is long gone by then).
class descriptor_output : public std::streambuf {
 public:
  descriptor_output() { setp(buffer_, buffer_ + sizeof buffer_); }
  int error() const { return error_; }
  bool failed() const { return failed_; }

 protected:
  int_type overflow(int_type c) override {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return drain() ? 0 : -1; }

 private:
  bool drain() {
    const char* next = pbase();
    while (next < pptr() && !failed_) {
      const ssize_t count = ::write(1, next, static_cast<std::size_t>(pptr() - next));
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) {
        failed_ = true;
        error_ = count < 0 ? errno : 0;
        break;
      }
      next += count;
    }
    setp(buffer_, buffer_ + sizeof buffer_);
    return !failed_;
  }

  char buffer_[65536];
  bool failed_ = false;
  int error_ = 0;
};

// Flushes standard output and tells whether everything written to it arrived.
bool standard_output_written(descriptor_output& out, int& error_number) {
  std::cout.flush();
  error_number = out.error();
  return !out.failed() && std::cout.good();
}

// Installs `out` as the buffer of std::cout while it lives.
class standard_output_through {
 public:
  explicit standard_output_through(descriptor_output& out) : previous_(std::cout.rdbuf(&out)) {}
  ~standard_output_through() {
    std::cout.flush();
    std::cout.rdbuf(previous_);
  }
  standard_output_through(const standard_output_through&) = delete;
  standard_output_through& operator=(const standard_output_through&) = delete;

 private:
  std::streambuf* previous_;
};

}  // namespace

const char* program_version() { return ANTICROSSING_VERSION; }

int run_entry_point(const program_description& program, int argc, char** argv, void (*body)()) {
  hold_open(0, O_RDONLY);
  hold_open(1, O_RDONLY);
  hold_open(2, O_WRONLY);
  set_program_name(program.name);
  descriptor_output output;
  const standard_output_through through(output);

  std::string ignored;
  for (int k = 1; k < argc; ++k) {
    const std::string argument = argv[k];
    if (argument == "--help" || argument == "-h") {
      std::cout << "Usage: " << program.name << " [--help | --version]\n" << program.usage;
      int error = 0;
      return standard_output_written(output, error) ? 0 : 2;
    }
    if (argument == "--version") {
      std::cout << program.name << " " << program_version() << '\n';
      int error = 0;
      return standard_output_written(output, error) ? 0 : 2;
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
  if (!standard_output_written(output, error)) {
    std::cerr << program.name << ": standard output could not be written ("
              << (error != 0 ? std::strerror(error) : "the system gave no reason")
              << "): the report is lost\n";
    status = 2;
  }
  return status;
}
