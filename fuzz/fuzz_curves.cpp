// The free-format reader of the eigenvalue files on arbitrary contents and sample counts.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "curves/eigenvalue_files.h"
#include "text_input/free_format_reader.h"
#include "text_input/number_syntax.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte is the number of samples to read, the rest the file.
  const int npoints = data[0] % 64;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  free_format_reader reader(in, "eigenvalue1.dat");
  try {
    for (int i = 1; i <= npoints; ++i) {
      double x = 0, y = 0;
      const std::string what = "sample " + std::to_string(i) + " of " + std::to_string(npoints);
      if (!reader.read_pair(x, y, what)) break;
      const double h = round_control_parameter(x, "eigenvalue1.dat, " + what);
      if (h != std::trunc(h) || std::fabs(h - x) > 0.5) fail("rounded h is not the nearest whole number");
    }
  } catch (const run_error& e) {
    check_message(e);
  }
  return 0;
}
