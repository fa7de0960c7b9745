/*
 * Gives tests temporary directories, a changed working directory, captured std::cout and child
 * processes with inspectable results. The guard classes make their change in the constructor and
 * undo it in the destructor. The working directory and the std::cout buffer belong to the whole
 * process, so nested guards must end in reverse order. run_program uses a scratch_directory
 * itself: the child writes its output there, and the parent waits, then reads it back before the
 * directory goes.
 */
#include "test_support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace test_support {

namespace fs = std::filesystem;

scratch_directory::scratch_directory() {
  // Shared by all instances and atomic, so threads of one process draw different numbers for their
  // names.
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = fs::temp_directory_path() /
                         ("anticrossing-test-" + std::to_string(::getpid()) + "-" +
                          std::to_string(counter++) + "-" + std::to_string(rd()));
    // False means the directory already exists, so another name is tried and a directory in use is
    // not adopted; other failures throw.
    if (fs::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a scratch directory");
}

scratch_directory::~scratch_directory() {
  // The error_code overloads keep filesystem errors from being thrown out of the destructor.
  std::error_code ec;
  // Restore permissions a test may have removed, so that everything can be deleted.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // The bits are added before the increment, which is when the iterator descends into this entry
    // if it is a directory.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

void scratch_directory::write(const std::string& name, const std::string& contents) const {
  std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
  out << contents;
  if (!out) throw std::runtime_error("cannot write " + name);
}

std::string scratch_directory::read(const std::string& name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + name);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool scratch_directory::exists(const std::string& name) const { return fs::exists(path_ / name); }

// The old directory is saved before the change; if the change throws, the destructor does not run
// and there is nothing to restore.
current_directory::current_directory(const fs::path& dir) : previous_(fs::current_path()) {
  fs::current_path(dir);
}

current_directory::~current_directory() {
  std::error_code ec;
  fs::current_path(previous_, ec);
}

struct captured_stdout::impl {
  std::ostringstream buffer;
  std::streambuf* previous = nullptr;
};

captured_stdout::captured_stdout() : impl_(new impl) {
  // Earlier text goes to the real output before the swap. Only std::cout is redirected; output
  // written straight to descriptor 1 is not captured.
  std::cout.flush();
  impl_->previous = std::cout.rdbuf(impl_->buffer.rdbuf());
}

captured_stdout::~captured_stdout() {
  // The old buffer must be back before impl_ is deleted, or std::cout would point at freed memory.
  std::cout.rdbuf(impl_->previous);
  delete impl_;
}

std::string captured_stdout::text() const { return impl_->buffer.str(); }

namespace {

std::string read_all(int fd) {
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // End of file (0) and a read error (negative) both end the loop, keeping the text read so far.
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

}  // namespace

run_result run_program(const std::string& program, const std::vector<std::string>& args,
                       const fs::path& dir) {
  return run_program(program, args, dir, run_options{});
}

run_result run_program(const std::string& program, const std::vector<std::string>& args,
                       const fs::path& dir, const run_options& options) {
  // Output goes to files, so a large output can never block the child.
  scratch_directory capture;
  const fs::path out_path = capture.path() / "stdout";
  const fs::path err_path = capture.path() / "stderr";
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The child leaves only through execv or _exit, which skips destructors, so it does not delete
    // the capture directory the parent still needs. After this chdir, a relative program or
    // stdout_path is resolved against dir.
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    int in = ::open("/dev/null", O_RDONLY);
    const std::string out_name = options.stdout_path.empty() ? out_path.string() : options.stdout_path;
    int out = ::open(out_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (options.close_stdout) ::close(1);
    // A program that hangs is killed after a minute, so that the test fails instead of waiting.
    ::alarm(60);
    if (options.file_size_limit > 0) {
      // Writes beyond the limit then fail with EFBIG, as they would on a full disk.
      ::signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit {};
      // The limit and the ignored signal survive execv, and the limit also covers the captured
      // output files.
      limit.rlim_cur = static_cast<rlim_t>(options.file_size_limit);
      limit.rlim_max = static_cast<rlim_t>(options.file_size_limit);
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  run_result result;
  // A child ended by a signal, such as the alarm, gives -1; a failed setup or execv gives 127.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  // With stdout_path set, out_path was not created, so this open fails and result.out stays empty.
  int fd = ::open(out_path.c_str(), O_RDONLY);
  if (fd >= 0) {
    result.out = read_all(fd);
    ::close(fd);
  }
  fd = ::open(err_path.c_str(), O_RDONLY);
  if (fd >= 0) {
    result.err = read_all(fd);
    ::close(fd);
  }
  return result;
}

run_result run_anticrossing(const fs::path& dir) { return run_program(ANTICROSSING_EXE, {}, dir); }

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string current;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  // "a\nb" gives "a" and "b", "a\n" gives just "a", "a\n\n" gives "a" and an empty line, and empty
  // text gives no lines.
  if (!current.empty()) lines.push_back(current);
  return lines;
}

}  // namespace test_support
