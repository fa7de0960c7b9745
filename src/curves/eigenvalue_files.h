#pragma once
// The eigenvalue files "eigenvalue1.dat" and "eigenvalue2.dat".

#include <istream>
#include <string>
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
class free_format_reader {
 public:
  free_format_reader(std::istream& in, std::string filename);

  // Reads one sample into x and y and returns true; returns false when the end of the input
  // comes before the first number of the sample. Throws run_error naming the file and line for
  // anything else (text that is not a number, an end of file between the two numbers, a slash,
  // a repeat count or a null value). `what` names the sample in messages, e.g. "sample 37 of 201".
  bool read_pair(double& x, double& y, const std::string& what);

  // Line number (from 1) where the last read ended.
  int line_number() const { return line_number_; }

 private:
  std::istream& in_;
  std::string filename_;
  int line_number_ = 0;
};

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
