/*
 * Loads two eigenvalue curves into parallel arrays that share one h column, taken from the first
 * file and rounded to whole numbers on request. The first pass also counts the fractional h
 * values, and read_eigenvalue_files uses that count to warn before it copies the samples into the
 * caller's arrays.
 */
#include "curves/eigenvalue_files.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "files/input_file.h"
#include "files/run_files.h"
#include "report/free_format.h"
#include "report/run_error.h"
#include "report/warnings.h"
#include "text_input/free_format_reader.h"

namespace {

// Reads `npoints` samples of the file `name` into `second` and, when `first` is given, the first
// numbers into `first` (rounded or as written).
void read_samples(const std::string& name, int npoints, std::vector<double>* first,
                  control_parameter mode, int* fractional, std::vector<double>& second) {
  const std::unique_ptr<input_file> file = open_input_file(name, when_missing::create_empty);
  free_format_reader reader(*file, name, {"control parameter", "eigenvalue"});
  for (int i = 1; i <= npoints; ++i) {
    const std::string what = "sample " + std::to_string(i) + " of " + std::to_string(npoints);
    double x = 0.0;
    double y = 0.0;
    // Running out of samples before npoints is an error, while anything after the last requested
    // sample is left unread.
    if (!reader.read_pair(x, y, what)) {
      throw run_error(name + ": end of file at " + what +
                      (file->created() ? " (the file did not exist and was created empty)" : ""));
    }
    const std::size_t k = static_cast<std::size_t>(i - 1);
    if (first != nullptr) {
      // Counted before rounding and in both modes: 2.5 counts, 3.0 does not. A caller that passes
      // first must pass fractional too.
      if (std::isfinite(x) && x != std::round(x)) ++*fractional;
      if (mode == control_parameter::as_written) {
        (*first)[k] = x;
      } else {
        try {
          (*first)[k] = round_control_parameter(
              x, name + ", line " + std::to_string(reader.first_line_number()));
        } catch (const run_error& e) {
          // The rounding function knows only the file and line, so the sample number is added
          // here.
          throw run_error(std::string(e.what()) + " (" + what + ")");
        }
      }
    }
    second[k] = y;
  }
  file->close();
}

}  // namespace

double round_control_parameter(double x, const std::string& where) {
  // std::round takes halves away from zero and is exact for every double.
  const double rounded = std::round(x);
  // The negated test also rejects NaN, which fails both comparisons. 2147483647.4 rounds down and
  // passes; 2147483647.5 rounds to 2147483648 and is refused.
  if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) {
    throw run_error(where + ": the control parameter " + free_number(x) +
                    " does not round to a whole number within the 32-bit range");
  }
  // The cast is defined only because the range was checked above. Going through an integer also
  // turns the -0.0 that -0.3 rounds to into plain 0.
  const std::int32_t whole = static_cast<std::int32_t>(rounded);
  return static_cast<double>(whole);
}

eigenvalue_samples read_eigenvalue_samples(int npoints, control_parameter mode) {
  // A negative npoints becomes 0 here; converted directly it would ask for an enormous array.
  const std::size_t count = npoints > 0 ? static_cast<std::size_t>(npoints) : 0;
  eigenvalue_samples samples;
  samples.h.assign(count, 0.0);
  samples.eigv1.assign(count, 0.0);
  samples.eigv2.assign(count, 0.0);
  read_samples(run_files::eigenvalue1, npoints, &samples.h, mode, &samples.fractional_h,
               samples.eigv1);
  // The null pointer drops the h column of the second file: it is parsed but neither kept nor
  // compared with the first.
  read_samples(run_files::eigenvalue2, npoints, nullptr, mode, nullptr, samples.eigv2);
  return samples;
}

void warn_if_h_rounded(const eigenvalue_samples& samples) {
  if (samples.fractional_h == 0) return;
  std::vector<double> sorted = samples.h;
  std::sort(sorted.begin(), sorted.end());
  // std::unique drops only adjacent repeats, hence the sorted copy, which leaves the sample order
  // alone. Values 0.4, 0.6 and 1.2 round to 0, 1 and 1, leaving 2 distinct.
  const auto distinct = std::unique(sorted.begin(), sorted.end()) - sorted.begin();
  warn(std::string(run_files::eigenvalue1) + ": " + std::to_string(samples.fractional_h) +
       " of " + std::to_string(samples.h.size()) +
       " values of h are not whole numbers and were rounded to whole numbers, leaving " +
       std::to_string(distinct) + " distinct values of h: rescale h to whole steps");
}

void read_eigenvalue_files(int npoints, std::vector<double>& h, std::vector<double>& eigv1,
                           std::vector<double>& eigv2) {
  eigenvalue_samples samples = read_eigenvalue_samples(npoints, control_parameter::rounded);
  warn_if_h_rounded(samples);
  const std::size_t count = samples.h.size();
  for (std::vector<double>* array : {&h, &eigv1, &eigv2}) {
    // The caller's arrays grow but never shrink; elements past count keep their old values.
    if (array->size() < count) array->resize(count);
  }
  for (std::size_t k = 0; k < count; ++k) {
    h[k] = samples.h[k];
    eigv1[k] = samples.eigv1[k];
    eigv2[k] = samples.eigv2[k];
  }
}
