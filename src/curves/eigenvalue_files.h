#pragma once
// The eigenvalue files "eigenvalue1.dat" and "eigenvalue2.dat".

#include <istream>
#include <string>
#include <string_view>
#include <vector>

// Free-format reader of samples of two numbers.
//
// One read takes the next two numbers, starting at the line after the one where the previous
// read ended; numbers are separated by blanks, tabs, a comma or line ends (so empty lines are
// passed over and a lone number takes its partner from the next line that holds one); the rest
// of the line holding the second number is skipped. A carriage return before a line feed
// belongs to the line end. Numbers: whole, with a decimal point, with an exponent E, e, D or d;
// NaN and Inf (any case, optional sign). A slash, a repeat count such as 3*1.0 and a null value
// (two commas with nothing between) are errors.
//
// The reader takes the characters one by one and keeps only a bounded part of each item, so
// that a line of any length, binary data and NUL bytes cost time in proportion to their size
// and no more memory than a short line.
class free_format_reader {
 public:
  // `first_name` and `second_name` name the two numbers of a sample in messages, e.g.
  // "control parameter" and "eigenvalue".
  free_format_reader(std::istream& in, std::string filename,
                     std::string first_name = "first number",
                     std::string second_name = "second number");

  // Reads one sample into x and y and returns true; returns false when the end of the input
  // comes before the first number of the sample. Throws run_error naming the file and line for
  // anything else (text that is not a number, an end of file between the two numbers, a slash,
  // a repeat count or a null value). `what` names the sample in messages, e.g. "sample 37 of 201".
  // Messages have the form
  //   eigenvalue1.dat, line 12: "abc" is not a number (sample 5 of 201, control parameter expected)
  bool read_pair(double& x, double& y, const std::string& what);

  // Line number (from 1) where the last read ended.
  int line_number() const { return line_number_; }
  // Line number (from 1) where the first number of the last read stood.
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
  void skip_rest_of_line();
  [[noreturn]] void fail(int line, const std::string& problem, const std::string& what,
                         const std::string& name) const;

  std::istream& in_;
  std::string filename_;
  std::string first_name_;
  std::string second_name_;
  int line_number_ = 0;
  int first_line_number_ = 0;
  int current_line_ = 1;  // the line holding the next unit
  bool has_pending_ = false;
  int pending_ = 0;
};

// Reads `text` as one free-format number (the same notations as free_format_reader accepts)
// into `value`, correctly rounded; returns false, leaving `value` alone, when `text` is not a
// number.
bool parse_free_number(std::string_view text, double& value);

// Rounds a first-column value to the nearest whole number, halves away from zero, through a
// 32-bit signed integer. Throws run_error (with `where` in the message) when the value is not
// finite or its rounded value lies outside the 32-bit signed range.
double round_control_parameter(double x, const std::string& where);

// Fills h, eigv1 and eigv2 (each already of npoints elements) from the two files of the current
// directory: h(i) is the rounded first number of sample i of "eigenvalue1.dat", eigv1(i) its
// second number, eigv2(i) the second number of sample i of "eigenvalue2.dat" (whose first
// number is read and dropped). A missing file is created empty, and its first read then meets
// the end of the file. Throws run_error naming the file and the sample, e.g.
// "eigenvalue2.dat: end of file at sample 37 of 201".
void read_eigenvalue_files(int npoints, std::vector<double>& h, std::vector<double>& eigv1,
                           std::vector<double>& eigv2);
