/*
 * Replaces result files in two steps: stage() writes the full contents to a temporary file beside
 * the target, and commit() renames the temporaries over their targets. Both share staged_ with the
 * destructor, where a non-empty temporary name marks a file still to be removed. Links are
 * resolved once, while staging, so commit() renames onto the very path that stage() examined.
 */
#include "files/file_replacement.h"

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "report/run_error.h"

namespace {

std::string reason(int error_number) {
  return error_number != 0 ? std::strerror(error_number) : "the system gave no reason";
}

[[noreturn]] void cannot_write(const std::string& name, const std::string& why) {
  throw run_error(name + ": cannot be written: " + why);
}

std::string kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "not a regular file (a FIFO)";
  if (S_ISCHR(mode)) return "not a regular file (a character device)";
  if (S_ISBLK(mode)) return "not a regular file (a block device)";
  if (S_ISSOCK(mode)) return "not a regular file (a socket)";
  return "not a regular file";
}

// The path that writing `name` really replaces: the end of a chain of links (relative links
// count from the directory of the link), or `name` itself.
std::string link_end(const std::string& name) {
  std::string path = name;
  // The limit of 40 ends the loop when links form a ring; the path reached by then is returned.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
    if (length <= 0) return path;
    std::string next(buffer, static_cast<std::size_t>(length));
    // A link out/a.dat holding "b.dat" leads to out/b.dat. When path has no slash, the link's text
    // already counts from the current directory.
    if (next[0] != '/') {
      const std::size_t slash = path.rfind('/');
      if (slash != std::string::npos) next = path.substr(0, slash + 1) + next;
    }
    path = next;
  }
  return path;
}

// The permissions a file created now gets: 0666 without the bits of the umask.
mode_t new_file_mode() {
  // umask can be read only by setting it, so the second call puts the old value back.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

void write_all(int fd, std::string_view contents, const std::string& name) {
  std::size_t done = 0;
  while (done < contents.size()) {
    const ssize_t count = ::write(fd, contents.data() + done, contents.size() - done);
    if (count < 0) {
      if (errno == EINTR) continue;
      cannot_write(name, reason(errno));
    }
    // write may accept fewer bytes than asked, so the next round continues after those already
    // taken.
    done += static_cast<std::size_t>(count);
  }
}

}  // namespace

file_replacement::file_replacement() : lock_(directory_lock::kind::exclusive) {}

// The body runs before the members are destroyed, so the temporaries are removed while lock_ is
// still held.
file_replacement::~file_replacement() {
  for (const staged_file& file : staged_) {
    if (!file.temporary.empty()) ::unlink(file.temporary.c_str());
  }
}

void file_replacement::stage(const std::string& name, std::string_view contents) {
  staged_file file{name, link_end(name), {}};

  struct stat status {};
  const bool exists = ::stat(file.target.c_str(), &status) == 0;
  if (exists && !S_ISREG(status.st_mode)) {
    if (file.target == name) cannot_write(name, "it is " + kind_of(status.st_mode));
    cannot_write(name, "it links to " + file.target + ", which is " + kind_of(status.st_mode));
  }
  // A result that the user made read-only is not replaced behind their back.
  if (exists && ::access(file.target.c_str(), W_OK) != 0) cannot_write(name, reason(errno));

  const std::size_t slash = file.target.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : file.target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? file.target : file.target.substr(slash + 1);
  // The temporary shares the target's directory because rename cannot cross file systems. mkostemp
  // overwrites the six X in place, so the string then holds the real name.
  std::string temporary = directory + "." + base + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) cannot_write(name, reason(errno));
  // Registered at once, so that the destructor removes it whatever happens next.
  file.temporary = temporary;
  staged_.push_back(file);

  try {
    // mkostemp creates the file for its owner only, so the mode is set explicitly: that of the
    // file being replaced, or the usual one for a new file.
    const mode_t mode = exists ? (status.st_mode & 07777) : new_file_mode();
    if (::fchmod(fd, mode) != 0) cannot_write(name, reason(errno));
    write_all(fd, contents, name);
  } catch (...) {
    ::close(fd);
    throw;
  }
  // Some file systems report a failed write only at close, so its result counts as well.
  if (::close(fd) != 0) cannot_write(name, reason(errno));
}

void file_replacement::commit() {
  for (staged_file& file : staged_) {
    if (std::rename(file.temporary.c_str(), file.target.c_str()) != 0) {
      cannot_write(file.name, reason(errno));
    }
    file.temporary.clear();
  }
}

void replace_file(const std::string& name, std::string_view contents) {
  file_replacement replacement;
  replacement.stage(name, contents);
  replacement.commit();
}
