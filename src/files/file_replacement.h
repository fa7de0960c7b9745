#pragma once
// Replacing result files whole, as a set.
//
// A program stages the new contents of each of its result files; each is written at once to a
// temporary file in the directory of the file it replaces, every write and the close checked.
// Only when every file of the set is complete does commit() rename the temporaries over the old
// files. The renames come last because they are the one step that needs no room on the disk and
// replaces each file in one piece: a failure while writing (a full disk, a file size limit, a
// directory that cannot be written) leaves every old file exactly as it was, so a set such as
// the two bare eigenvalue files is never half this run's and half an earlier run's, and no file
// is ever cut in the middle of a line. A run killed while writing leaves at most a hidden
// temporary file beside untouched results.
//
// While a set is being written the current directory is locked (directory_lock, exclusive), so
// that two runs in one directory do not interleave their files: the second waits for the first.
//
// A result file that is a link is replaced at the place it links to. An existing result that is
// not a regular file (a directory, a device) or that cannot be written (read-only) is refused
// before anything is written. The messages, "<name>: cannot be written: " and then:
//   it is a directory | it is not a regular file (...) | it links to X, which is not a regular
//   file (...) | <the system's reason> (permissions, no space left, ...)

#include <string>
#include <string_view>
#include <vector>

#include "files/directory_lock.h"

class file_replacement {
 public:
  // Locks the current directory for writing (waits while another program holds the lock).
  file_replacement();
  // Removes every temporary file that commit() has not renamed.
  ~file_replacement();
  file_replacement(const file_replacement&) = delete;
  file_replacement& operator=(const file_replacement&) = delete;

  // Writes `contents` to a temporary file that will replace `name`. Throws run_error naming
  // `name` and the reason; the temporaries staged so far are then removed by the destructor.
  void stage(const std::string& name, std::string_view contents);

  // Renames every staged temporary over its file, in the order staged. Throws run_error naming
  // the file when a rename fails (which only a change of the directory's permissions while the
  // program runs can bring about).
  void commit();

 private:
  struct staged_file {
    std::string name;       // the name the program writes, as messages show it
    std::string target;     // the path that is replaced (the end of a link)
    std::string temporary;  // the temporary file beside the target
  };
  directory_lock lock_;
  std::vector<staged_file> staged_;
};

// Replaces the one file `name` whole with `contents` (a set of one).
void replace_file(const std::string& name, std::string_view contents);
