#pragma once
// An advisory lock on the current directory, so that the programs of one directory never see or
// make a mixture of two runs' files: a program holds it shared while it reads results that come
// in sets (the two bare files, the two concavity files), and exclusive while it writes its own.
//
// The lock is flock(2) on the directory itself, so that no lock file is left in the user's
// directory. When the lock is held elsewhere the program says once on standard error that it
// waits, and waits. Where the directory cannot be opened for reading the lock is not taken (the
// programs still work, without the protection).

class directory_lock {
 public:
  enum class kind { shared, exclusive };

  explicit directory_lock(kind k);
  ~directory_lock();
  directory_lock(const directory_lock&) = delete;
  directory_lock& operator=(const directory_lock&) = delete;

 private:
  int fd_ = -1;
};
