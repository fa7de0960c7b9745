// The field-layout and free-format writers on arbitrary doubles: every field keeps its width,
// and the text reads back to the value as far as the format keeps its digits.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "report/field_layout.h"
#include "report/free_format.h"

namespace {

bool all_asterisks(const std::string& s) { return s.find_first_not_of('*') == std::string::npos; }

// Read back in long double: a value rounded to few digits can lie beyond the largest double
// (1.7e308 to one digit is 0.2+309).
long double read_back(const std::string& text) {
  std::string t = text;
  // An exponent of three digits has no letter: 0.1000+101.
  std::size_t sign = t.find_last_of("+-");
  if (sign != std::string::npos && sign > 0 && t[sign - 1] != 'E' && t[sign - 1] != ' ') t.insert(sign, "E");
  return std::strtold(t.c_str(), nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < sizeof(double) + 3) return 0;
  double value;
  std::memcpy(&value, data, sizeof value);
  const int width = data[8] % 40;
  const int places = data[9] % 20;
  const long long whole = static_cast<long long>(static_cast<std::int8_t>(data[10])) * 1000003LL;

  // Free numeric form: the shortest text that reads back to the same double.
  const std::string free = free_number(value);
  if (std::isnan(value)) {
    if (free != "NaN") fail("NaN not written as NaN");
  } else {
    const double back = free == "Inf" ? INFINITY : free == "-Inf" ? -INFINITY : std::strtod(free.c_str(), nullptr);
    if (std::memcmp(&back, &value, sizeof value) != 0) fail("free number does not read back");
  }

  const std::string i = integer_field(whole, width);
  if (static_cast<int>(i.size()) != width) fail("integer field width");
  if (!all_asterisks(i) && std::strtoll(i.c_str(), nullptr, 10) != whole) fail("integer field reads back wrong");

  const std::string f = fixed_field(value, width, places);
  if (static_cast<int>(f.size()) != width) fail("fixed field width");
  if (std::isfinite(value) && !all_asterisks(f)) {
    const double back = std::strtod(f.c_str(), nullptr);
    if (!(std::fabs(back - value) <= 0.5 * std::pow(10.0, -places) * (1 + 1e-12) + std::fabs(value) * 1e-15))
      fail("fixed field reads back beyond half a unit of its last decimal");
  }

  const int digits = 1 + places % 17;
  const std::string g = general_field(value, width, digits);
  if (static_cast<int>(g.size()) != width) fail("general field width");
  if (std::isfinite(value) && value != 0 && !all_asterisks(g)) {
    const long double back = read_back(g);
    const long double unit = std::pow(10.0L, std::floor(std::log10(std::fabs(static_cast<long double>(value)))) - digits + 1);
    if (!(std::fabs(back - value) <= 0.5L * unit * (1 + 1e-9L) + std::fabs(static_cast<long double>(value)) * 1e-15L))
      fail("general field reads back beyond half a unit of its last digit");
  }
  return 0;
}
