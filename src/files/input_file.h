#pragma once
// Reading an input file: opened without blocking, accepted only when it is a regular file, read
// through its file descriptor so that a read error ends the run with a message that names the
// file instead of passing for the end of the file.
//
// The messages, one text per condition ("<name>: " first):
//   cannot be read: it is a directory
//   cannot be read: it is not a regular file (a FIFO, a character device, ...)
//   cannot be opened: <reason>          (permissions, a name too long, ...)
//   cannot be created: <reason>         (only when a missing file is to be created empty)
//   cannot be read: <reason>            (a read that fails, e.g. an input/output error)
//   cannot be closed: <reason>

#include <memory>
#include <streambuf>
#include <string>

// What opening does when the file does not exist.
enum class when_missing {
  give_nothing,  // open_input_file returns no file: the caller says what to run first
  create_empty,  // the file is created empty, so that its first read meets the end of the file
};

class input_file : public std::streambuf {
 public:
  ~input_file() override;
  input_file(const input_file&) = delete;
  input_file& operator=(const input_file&) = delete;

  const std::string& name() const { return name_; }
  // True when the file did not exist and was created empty.
  bool created() const { return created_; }

  // Closes the file; throws run_error "<name>: cannot be closed: <reason>" when that fails.
  void close();

 protected:
  int_type underflow() override;

 private:
  friend std::unique_ptr<input_file> open_input_file(const std::string& name, when_missing missing);
  input_file(int fd, std::string name, bool created);

  int fd_;
  std::string name_;
  bool created_;
  std::unique_ptr<char[]> buffer_;
};

// Opens `name` (relative to the current directory) for reading. The open never blocks (a FIFO
// without a writer is refused, not waited for) and only a regular file is accepted, so that
// nothing reads forever from a device. Returns no file when `name` does not exist and `missing`
// is give_nothing. Throws run_error with the texts above.
std::unique_ptr<input_file> open_input_file(const std::string& name, when_missing missing);

// True when something named `name` exists (a dangling link counts as missing).
bool input_exists(const std::string& name);
