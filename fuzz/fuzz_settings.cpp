// The settings reader on arbitrary file contents.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz_check.h"
#include "settings/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  try {
    run_settings s = parse_settings(in, "JQanticrossing.in");
    // The field widths bound every whole-number setting.
    if (s.npoints > 99999 || s.npoints < -9999) fail("npoints beyond its field");
    if (s.nh_to_solve > 9999 || s.nh_to_solve < -999) fail("nh_to_solve beyond its field");
    if (s.degree_g > 999 || s.degree_g < -99) fail("degree_g beyond its field");
    if (s.degree_concavity > 999 || s.degree_concavity < -99) fail("degree_concavity beyond its field");
    int nh = s.nh_to_solve;
    normalise_nh_to_solve(s.npoints, nh);
    if (nh % 2 == 0) fail("normalised nh_to_solve is even");
  } catch (const run_error& e) {
    check_message(e);
  }
  return 0;
}
