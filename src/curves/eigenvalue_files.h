#pragma once
// The eigenvalue files "eigenvalue1.dat" and "eigenvalue2.dat": npoints samples each, two
// numbers per sample (control parameter, eigenvalue), read with the free-format reader.

#include <string>
#include <vector>

// The samples of both curves in file order: sample i of eigv1 and of eigv2 belongs to h(i).
struct eigenvalue_samples {
  std::vector<double> h;
  std::vector<double> eigv1;
  std::vector<double> eigv2;
  // How many first-column values of "eigenvalue1.dat" were not whole numbers (and so were
  // rounded, when the control parameter is rounded).
  int fractional_h = 0;
};

// How the control parameter of "eigenvalue1.dat" is taken.
enum class control_parameter {
  rounded,     // to the nearest whole number, halves away from zero, through a 32-bit integer
  as_written,  // exactly as the file gives it
};

// Rounds a first-column value to the nearest whole number, halves away from zero, through a
// 32-bit signed integer. Throws run_error (with `where` in the message) when the value is not
// finite or its rounded value lies outside the 32-bit signed range.
double round_control_parameter(double x, const std::string& where);

// Reads `npoints` samples of each file of the current directory: h(i) is the first number of
// sample i of "eigenvalue1.dat" (rounded or as written), eigv1(i) its second number, eigv2(i)
// the second number of sample i of "eigenvalue2.dat" (whose first number is read and dropped).
// A missing file is created empty, and its first read then meets the end of the file. Only
// regular files are read. Throws run_error naming the file and the sample, e.g.
// "eigenvalue2.dat: end of file at sample 37 of 201".
eigenvalue_samples read_eigenvalue_samples(int npoints, control_parameter mode);

// The warning on standard error that some values of h were not whole numbers and were rounded,
// with how many distinct values of h remain (nothing when every value was whole).
void warn_if_h_rounded(const eigenvalue_samples& samples);

// The run's stage: fills h, eigv1 and eigv2 (each of npoints elements) as
// read_eigenvalue_samples with the rounded control parameter does, with the warning of
// warn_if_h_rounded.
void read_eigenvalue_files(int npoints, std::vector<double>& h, std::vector<double>& eigv1,
                           std::vector<double>& eigv2);
