#pragma once
// The free-format reader of the programs' data files: the eigenvalue files, the bare eigenvalue
// files and the concavity files.
//
// A file is read as a sequence of records of a fixed number of items. One read takes the next
// items, starting at the line after the one where the previous read ended; items are separated
// by blanks, tabs, a comma or line ends (so empty lines are passed over and a short line takes
// the rest of its record from the next line that holds one); the rest of the line holding the
// last item is skipped. A carriage return before a line feed belongs to the line end. Items are
// numbers in the syntax of number_syntax.h. A slash, a repeat count such as 3*1.0 and a null
// value (two commas with nothing between) are errors.
//
// The reader takes the characters one by one and keeps only a bounded part of each item; it
// stops reading an item as soon as that item can no longer be a number (after the few characters
// a message shows), so a line of any length, binary data and NUL bytes cost no more memory than
// a short line and are refused at their first characters.

#include <istream>
#include <streambuf>
#include <string>
#include <vector>

class free_format_reader {
 public:
  // `item_names` name the items of a record in messages, e.g. {"control parameter",
  // "eigenvalue"}; a record holds that many items (at least one).
  free_format_reader(std::streambuf& in, std::string filename,
                     std::vector<std::string> item_names);
  // A reader of records of two items from a stream (the tests read from strings).
  free_format_reader(std::istream& in, std::string filename,
                     std::string first_name = "first number",
                     std::string second_name = "second number");

  // Reads one record into values[0 .. items - 1] and returns true; returns false when the end of
  // the input comes before the first item of the record. Throws run_error naming the file and
  // line for anything else (text that is not a number, an end of file inside a record, a slash,
  // a repeat count or a null value). `what` names the record in messages, e.g. "sample 37 of
  // 201". Messages have the form
  //   eigenvalue1.dat, line 12: "abc" is not a number (sample 5 of 201, control parameter expected)
  bool read_record(double* values, const std::string& what);

  // From now on every record must stand on a line of its own and fill it: a line with fewer or
  // more items is an error "<file>, line <n>: expected <k> numbers (<description>), found <m>
  // items". Empty lines are still passed over.
  void require_one_record_per_line(std::string description);

  // read_record for records of two items.
  bool read_pair(double& x, double& y, const std::string& what);

  // Line number (from 1) where the last item of the last record stood.
  int line_number() const { return line_number_; }
  // Line number (from 1) where the first item of the last record stood.
  int first_line_number() const { return first_line_number_; }

 private:
  // A unit of input: a character (0 to 255), the end of a line, or the end of the input.
  static constexpr int end_of_line = -2;
  static constexpr int end_of_input = -1;

  int peek_unit();
  void take_unit();
  // Reads the item that starts at the current unit into `value`; returns the line it stood on.
  int read_number(double& value, std::string& shown, const std::string& what,
                  const std::string& name);
  // Passes over the separator before item `name`: blanks, tabs and line ends with at most one
  // comma among them.
  void skip_separator(const std::string& what, const std::string& name);
  void skip_rest_of_line();
  // In the one-record-per-line mode: the error for a line of `found` items.
  [[noreturn]] void wrong_item_count(int line, std::size_t found) const;
  // In the one-record-per-line mode: the items left on the current line (each at most a few
  // characters read), so that the message can count them.
  std::size_t count_rest_of_line();
  [[noreturn]] void fail(int line, const std::string& problem, const std::string& what,
                         const std::string& name) const;

  std::streambuf* in_;
  std::string filename_;
  std::vector<std::string> item_names_;
  int line_number_ = 0;
  int first_line_number_ = 0;
  int current_line_ = 1;  // the line holding the next unit
  bool one_record_per_line_ = false;
  std::string record_description_;
  bool has_pending_ = false;
  int pending_ = 0;
};
