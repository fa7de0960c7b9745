#include "report/field_layout.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string right_aligned(const std::string& text, int width) {
  if (width < 0) width = 0;
  if (static_cast<int>(text.size()) > width) return std::string(static_cast<std::size_t>(width), '*');
  return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
}

std::string non_finite_text(double value) {
  if (std::isnan(value)) return "NaN";
  return value < 0 ? "-Inf" : "Inf";
}

}  // namespace

std::string integer_field(long long value, int width) {
  return right_aligned(std::to_string(value), width);
}

std::string fixed_field(double value, int width, int decimals) {
  if (!std::isfinite(value)) return right_aligned(non_finite_text(value), width);
  if (decimals < 0) decimals = 0;
  if (decimals > 100) decimals = 100;
  // printf rounds the exact binary value to nearest, ties to even; a negative value that
  // rounds to zero keeps its minus sign, as does a negative zero. 309 integer digits, the
  // sign, the point and 100 decimals fit the buffer.
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  const std::string text(buffer);
  return right_aligned(text, width);
}

std::string general_field(double value, int width, int digits) {
  if (!std::isfinite(value)) return right_aligned(non_finite_text(value), width);
  if (digits < 1) digits = 1;
  // The value rounded to `digits` significant digits: sign, mantissa digits d.ddd and the
  // decimal exponent e of that form, so the rounded magnitude is 0.dddd x 10^(e + 1).
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*e", digits - 1, value);
  std::string text(buffer);
  const bool negative = text[0] == '-';
  const std::size_t mantissa_start = negative ? 1 : 0;
  const std::size_t e_pos = text.find('e');
  std::string mantissa_digits;
  for (std::size_t i = mantissa_start; i < e_pos; ++i) {
    if (text[i] != '.') mantissa_digits += text[i];
  }
  const int e = std::atoi(text.c_str() + e_pos + 1);
  const std::string sign = negative ? "-" : "";

  const bool is_zero = value == 0.0;
  if (is_zero || (e >= -1 && e <= digits - 1)) {
    // Fixed notation: k = e + 1 digits before the point (none below 1), digits - k after it.
    std::string fixed;
    if (is_zero) {
      fixed = "0." + std::string(static_cast<std::size_t>(digits - 1), '0');
    } else if (e == -1) {
      fixed = "0." + mantissa_digits;
    } else {
      const std::size_t k = static_cast<std::size_t>(e) + 1;
      fixed = mantissa_digits.substr(0, k) + "." + mantissa_digits.substr(k);
    }
    const std::string number = sign + fixed;
    if (static_cast<int>(number.size()) > width - 4) {
      return std::string(static_cast<std::size_t>(width < 0 ? 0 : width), '*');
    }
    return right_aligned(number, width - 4) + "    ";
  }

  // Exponent notation 0.dddd x 10^exponent.
  const int exponent = e + 1;
  const int magnitude = std::abs(exponent);
  char exponent_text[16];
  if (magnitude <= 99) {
    std::snprintf(exponent_text, sizeof exponent_text, "E%c%02d", exponent < 0 ? '-' : '+', magnitude);
  } else {
    std::snprintf(exponent_text, sizeof exponent_text, "%c%03d", exponent < 0 ? '-' : '+', magnitude);
  }
  return right_aligned(sign + "0." + mantissa_digits + exponent_text, width);
}
