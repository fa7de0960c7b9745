#include "files/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "report/run_error.h"

namespace {

constexpr std::size_t buffer_size = 65536;

std::string reason(int error_number) {
  return error_number != 0 ? std::strerror(error_number) : "the system gave no reason";
}

// The kind of a file that is not a regular one, as a message says it.
std::string kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "it is a directory";
  if (S_ISFIFO(mode)) return "it is not a regular file (a FIFO)";
  if (S_ISCHR(mode)) return "it is not a regular file (a character device)";
  if (S_ISBLK(mode)) return "it is not a regular file (a block device)";
  if (S_ISSOCK(mode)) return "it is not a regular file (a socket)";
  return "it is not a regular file";
}

[[noreturn]] void refuse(const std::string& name, mode_t mode) {
  throw run_error(name + ": cannot be read: " + kind_of(mode));
}

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd = -1;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

input_file::input_file(int fd, std::string name, bool created)
    : fd_(fd), name_(std::move(name)), created_(created), buffer_(new char[buffer_size]) {}

input_file::~input_file() {
  if (fd_ >= 0) ::close(fd_);
}

void input_file::close() {
  const int fd = fd_;
  fd_ = -1;
  if (fd >= 0 && ::close(fd) != 0) {
    throw run_error(name_ + ": cannot be closed: " + reason(errno));
  }
}

input_file::int_type input_file::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (fd_ < 0) return traits_type::eof();
  ssize_t count = 0;
  do {
    count = ::read(fd_, buffer_.get(), buffer_size);
  } while (count < 0 && errno == EINTR);
  if (count < 0) throw run_error(name_ + ": cannot be read: " + reason(errno));
  if (count == 0) return traits_type::eof();
  setg(buffer_.get(), buffer_.get(), buffer_.get() + count);
  return traits_type::to_int_type(*gptr());
}

std::unique_ptr<input_file> open_input_file(const std::string& name, when_missing missing) {
  // Refuse what is not a regular file before opening it: a socket cannot be opened at all, and
  // a FIFO opened without O_NONBLOCK would wait for a writer forever.
  struct stat status {};
  if (::stat(name.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) refuse(name, status.st_mode);

  bool created = false;
  int fd = open_retrying(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0 && errno == ENOENT) {
    if (missing == when_missing::give_nothing) return nullptr;
    // O_EXCL: a dangling link is not followed to create a file elsewhere.
    fd = open_retrying(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) throw run_error(name + ": cannot be created: " + reason(errno));
    created = true;
  }
  if (fd < 0) throw run_error(name + ": cannot be opened: " + reason(errno));

  // The same test on what was opened, in case the name changed in between.
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    const mode_t mode = status.st_mode;
    ::close(fd);
    refuse(name, mode);
  }
  // Reads of a regular file never block; clear the flag all the same.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return std::unique_ptr<input_file>(new input_file(fd, name, created));
}

bool input_exists(const std::string& name) {
  struct stat status {};
  return ::stat(name.c_str(), &status) == 0;
}
