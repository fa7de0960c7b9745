#include "settings/settings_fields.h"

#include <cstdlib>
#include <limits>
#include <string_view>

#include "report/message_text.h"
#include "report/run_error.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void unreadable(const value_place& place, const std::string& reason) {
  throw run_error(place.filename + ", line " + std::to_string(place.line_number) +
                  ": the value \"" + escaped_text(place.value) + "\" of " +
                  escaped_text(place.key) + " " + reason);
}

// The reason shown for a value that is not a number of the expected kind, with a note on the
// field width when the value is longer than the field.
std::string not_a_number_reason(const std::string& value, std::size_t width, const char* kind) {
  std::string reason = std::string("is not ") + kind;
  if (value.size() > width) reason += " in its first " + std::to_string(width) + " characters";
  return reason;
}

}  // namespace

int read_integer_field(const value_place& place, std::size_t width) {
  const std::string_view field = std::string_view(place.value).substr(0, width);
  if (field.empty()) return 0;
  std::size_t i = 0;
  bool negative = false;
  if (field[0] == '+' || field[0] == '-') {
    negative = field[0] == '-';
    ++i;
  }
  bool readable = i < field.size();  // a lone sign is no number
  long long magnitude = 0;           // at most 9 digits: no overflow
  for (; i < field.size(); ++i) {
    if (!is_digit(field[i])) {
      readable = false;
      break;
    }
    magnitude = magnitude * 10 + (field[i] - '0');
  }
  if (!readable) unreadable(place, not_a_number_reason(place.value, width, "a whole number"));
  return static_cast<int>(negative ? -magnitude : magnitude);
}

double read_real_field(const value_place& place) {
  constexpr std::size_t width = 18;
  constexpr int implied_decimals = 8;
  const std::string_view field = std::string_view(place.value).substr(0, width);
  if (field.empty()) return 0.0;

  std::size_t i = 0;
  std::string sign;
  if (field[i] == '+' || field[i] == '-') {
    if (field[i] == '-') sign = "-";
    ++i;
  }
  std::string digits;  // the digits of the number, the decimal point included where given
  std::size_t digit_count = 0;
  bool has_point = false;
  for (; i < field.size(); ++i) {
    const char c = field[i];
    if (is_digit(c)) {
      digits += c;
      ++digit_count;
    } else if (c == '.' && !has_point) {
      digits += c;
      has_point = true;
    } else {
      break;
    }
  }
  bool readable = digit_count > 0;
  long long exponent = 0;  // at most 16 digits: no overflow
  if (readable && i < field.size()) {
    const char letter = field[i];
    if (letter == 'E' || letter == 'e' || letter == 'D' || letter == 'd') {
      ++i;
      bool negative_exponent = false;
      if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
        negative_exponent = field[i] == '-';
        ++i;
      }
      readable = i < field.size();  // an exponent needs digits
      for (; i < field.size(); ++i) {
        if (!is_digit(field[i])) {
          readable = false;
          break;
        }
        exponent = exponent * 10 + (field[i] - '0');
      }
      if (negative_exponent) exponent = -exponent;
    } else {
      readable = false;
    }
  }
  if (!readable) unreadable(place, not_a_number_reason(place.value, width, "a real number"));

  if (!has_point) exponent -= implied_decimals;
  const std::string decimal = sign + digits + "E" + std::to_string(exponent);
  // The program never changes the C locale, so strtod reads "." as the decimal point.
  const double result = std::strtod(decimal.c_str(), nullptr);
  if (result == std::numeric_limits<double>::infinity() ||
      result == -std::numeric_limits<double>::infinity()) {
    unreadable(place, "is too large for a double");
  }
  return result;
}

bool real_field_has_implied_decimals(const std::string& value) {
  const std::string_view field = std::string_view(value).substr(0, 18);
  return !field.empty() && field.find('.') == std::string_view::npos;
}
