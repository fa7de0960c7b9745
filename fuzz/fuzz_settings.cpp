// The settings reader, two ways, chosen by the first byte:
// - even: arbitrary file contents; the reader must refuse with one line or give values within
//   the bounds of their fields;
// - odd: a settings text built from fuzzed values, with blanks strewn anywhere, keys in any of
//   their spellings, comments and unknown keys between; it must read back exactly those values.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "fuzz_bytes.h"
#include "fuzz_check.h"
#include "settings/settings_file.h"

namespace {

// `text` with blanks put in at places the bytes choose.
std::string with_blanks(const std::string& text, byte_source& in) {
  std::string out;
  for (char c : text) {
    const std::uint8_t b = in.byte();
    if (b % 4 == 0) out.append(b % 3 + 1, ' ');
    out += c;
  }
  return out;
}

void arbitrary(const std::uint8_t* data, std::size_t size) {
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
}

void read_back(byte_source& in) {
  const char* npoints_keys[] = {"Nh", "Npoints", "N"};
  const char* nintervals_keys[] = {"Nintervals", "nintervals", "NIntervals"};
  const char* window_keys[] = {"NhToSolveAnticrossingEquation", "Nhtosolveanticrossingequation"};
  const char* degree_keys[] = {"PolynomialDegreeg", "polynomialdegreeg", "Polynomialdegreeg"};
  const char* concavity_keys[] = {"PolynomialDegreeConcavity", "polynomialdegreeconcavity"};

  const long npoints = in.in_range(-9999, 99999);
  const long nintervals = in.in_range(-99999999, 999999999);
  const long window = in.in_range(-999, 9999);
  const long degree_g = in.in_range(-99, 999);
  const long degree_concavity = in.in_range(-99, 999);
  // A g written with a decimal point in at most 18 characters reads as written.
  double g_value = in.raw_double();
  if (!(g_value == g_value) || g_value - g_value != 0.0) g_value = 0.5;  // no NaN or Inf
  char g_text[64];
  // "#": a decimal point even without decimals ("5.E+00").
  std::snprintf(g_text, sizeof g_text, "%#.*E", static_cast<int>(in.byte() % 10), g_value);
  const double g_expected = std::strtod(g_text, nullptr);
  // Rounded to fewer digits, a value near the largest double can overflow ("2.E+308"), which the
  // reader rightly refuses.
  if (g_expected - g_expected != 0.0) return;

  const std::string lines[] = {
      std::string(npoints_keys[in.byte() % 3]) + "=" + std::to_string(npoints),
      std::string(nintervals_keys[in.byte() % 3]) + "=" + std::to_string(nintervals),
      std::string(window_keys[in.byte() % 2]) + "=" + std::to_string(window),
      std::string(degree_keys[in.byte() % 3]) + "=" + std::to_string(degree_g),
      std::string(concavity_keys[in.byte() % 2]) + "=" + std::to_string(degree_concavity),
      std::string(in.byte() % 2 ? "g" : "G") + "=" + g_text,
  };
  std::string text;
  for (const std::string& line : lines) {
    // Comments and keys of no setting before each line (lines without "=" or of unknown keys).
    if (in.byte() % 2) text += "# measured on the " + std::to_string(in.byte()) + "th\n";
    if (in.byte() % 3 == 0) text += "Unknown" + std::to_string(in.byte()) + " = 7\n";
    text += with_blanks(line, in) + (in.byte() % 2 ? "\r\n" : "\n");
  }
  // Only the first 100 characters of a line count: read back only what fits.
  bool fits = true;
  std::istringstream check(text);
  for (std::string line; std::getline(check, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    fits = fits && line.size() <= 100;
  }
  if (!fits) return;

  std::istringstream stream(text);
  run_settings s;
  try {
    s = parse_settings(stream, "JQanticrossing.in");
  } catch (const run_error& e) {
    std::fprintf(stderr, "%s\n%s\n", e.what(), text.c_str());
    fail("a settings text built from valid values was refused");
  }
  if (!s.npoints_set || s.npoints != npoints) fail("npoints does not read back");
  if (s.nintervals != nintervals) fail("nintervals does not read back");
  if (s.nh_to_solve != window) fail("nh_to_solve does not read back");
  if (s.degree_g != degree_g) fail("degree_g does not read back");
  if (s.degree_concavity != degree_concavity) fail("degree_concavity does not read back");
  if (!(s.g == g_expected)) {
    std::fprintf(stderr, "g %s read as %.17g, expected %.17g\n", g_text, s.g, g_expected);
    fail("g does not read back");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (data[0] % 2 == 0) {
    arbitrary(data + 1, size - 1);
  } else {
    byte_source in{data + 1, size - 1};
    read_back(in);
  }
  return 0;
}
