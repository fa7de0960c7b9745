/*
 * Locks the current directory on construction and unlocks it on destruction, with fd_ at -1 when
 * no lock is held. The first attempt does not wait, so that the note appears before a blocking
 * wait starts.
 */
#include "files/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "report/warnings.h"

directory_lock::directory_lock(kind k) {
  do {
    fd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) return;
  const int operation = k == kind::exclusive ? LOCK_EX : LOCK_SH;
  if (::flock(fd_, operation | LOCK_NB) == 0) return;
  if (errno == EWOULDBLOCK) {
    note("another program is writing or reading the results in this directory: waiting for it "
         "to finish");
    int status = 0;
    do {
      status = ::flock(fd_, operation);
    } while (status != 0 && errno == EINTR);
    if (status == 0) return;
  }
  // A file system without locks: go on without the protection.
  ::close(fd_);
  // Keeps the destructor from closing the same descriptor twice.
  fd_ = -1;
}

directory_lock::~directory_lock() {
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases the lock
}
