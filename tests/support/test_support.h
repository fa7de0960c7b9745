#pragma once
// Shared fixtures of the tests: a scratch directory, file helpers, captured standard output
// and runs of the built executables.

#include <filesystem>
#include <string>
#include <vector>

#include "report/run_error.h"

namespace test_support {

// A fresh, empty directory under the system's temporary directory, removed on destruction.
class scratch_directory {
 public:
  scratch_directory();
  ~scratch_directory();
  scratch_directory(const scratch_directory&) = delete;
  scratch_directory& operator=(const scratch_directory&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Writes `contents` to the file `name` inside the directory.
  void write(const std::string& name, const std::string& contents) const;
  // The contents of the file `name` inside the directory.
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

// Makes `dir` the current directory while it lives, and restores the previous one.
class current_directory {
 public:
  explicit current_directory(const std::filesystem::path& dir);
  ~current_directory();
  current_directory(const current_directory&) = delete;
  current_directory& operator=(const current_directory&) = delete;

 private:
  std::filesystem::path previous_;
};

// Captures what std::cout receives while it lives.
class captured_stdout {
 public:
  captured_stdout();
  ~captured_stdout();
  captured_stdout(const captured_stdout&) = delete;
  captured_stdout& operator=(const captured_stdout&) = delete;
  std::string text() const;

 private:
  struct impl;
  impl* impl_;
};

// The result of running a program.
struct run_result {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs `program` with `args` in `dir` with an empty standard input, and collects its output.
run_result run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::filesystem::path& dir);

// How a program is run besides its arguments.
struct run_options {
  // Standard output goes to this file instead of being collected (e.g. "/dev/full").
  std::string stdout_path;
  bool close_stdout = false;     // standard output is closed
  long file_size_limit = 0;      // bytes a file may reach (RLIMIT_FSIZE, SIGXFSZ ignored); 0: none
};
run_result run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::filesystem::path& dir, const run_options& options);

// Runs the built `anticrossing` in `dir`.
run_result run_anticrossing(const std::filesystem::path& dir);

// The message of the run_error that `action` throws, or "no error" when it throws none.
template <typename Action>
std::string error_of(Action action) {
  try {
    action();
  } catch (const run_error& e) {
    return e.what();
  }
  return "no error";
}

// The lines of `text`, split at line feeds (a last line without a line feed counts too).
std::vector<std::string> split_lines(const std::string& text);

}  // namespace test_support
