#include "text_input/number_syntax.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Significant digits of a number that are kept for its conversion. A decimal number halfway
// between two neighbouring doubles has at most 767 significant digits, so the first 800 digits,
// followed by one nonzero digit when any later digit is nonzero, round exactly as the whole
// number does.
constexpr std::size_t kept_digits = 800;

// Exponent bound beyond which every kept significand over- or underflows.
constexpr long long exponent_bound = 100000;

// Bound at which the digits of a written exponent stop counting: far beyond exponent_bound
// plus any count of digits before or after the point, and far from the limit of long long.
constexpr long long exponent_saturation = 100000000000000000LL;

bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_exponent_letter(int c) { return c == 'e' || c == 'E' || c == 'd' || c == 'D'; }

}  // namespace

void number_scanner::add(int c) {
  switch (state_) {
    case state::start:
    case state::sign:
      if (state_ == state::start && (c == '+' || c == '-')) {
        negative_ = c == '-';
        signed_ = true;
        state_ = state::sign;
      } else if (is_digit(c)) {
        integer_digit(c);
        state_ = state::integer;
      } else if (c == '.') {
        state_ = state::point_only;
      } else if (is_letter(c)) {
        state_ = state::word;
        word_letter(c);
      } else {
        state_ = state::bad;
      }
      break;
    case state::integer:
      if (is_digit(c)) {
        integer_digit(c);
      } else if (c == '.') {
        state_ = state::fraction;
      } else if (is_exponent_letter(c)) {
        state_ = state::exponent_letter;
      } else if (c == '*' && !signed_) {
        state_ = state::repeat;
      } else {
        state_ = state::bad;
      }
      break;
    case state::point_only:
      if (is_digit(c)) {
        fraction_digit(c);
        state_ = state::fraction;
      } else {
        state_ = state::bad;
      }
      break;
    case state::fraction:
      if (is_digit(c)) {
        fraction_digit(c);
      } else if (is_exponent_letter(c)) {
        state_ = state::exponent_letter;
      } else {
        state_ = state::bad;
      }
      break;
    case state::exponent_letter:
      if (c == '+' || c == '-') {
        exponent_negative_ = c == '-';
        state_ = state::exponent_sign;
      } else if (is_digit(c)) {
        exponent_digit(c);
        state_ = state::exponent_digits;
      } else {
        state_ = state::bad;
      }
      break;
    case state::exponent_sign:
    case state::exponent_digits:
      if (is_digit(c)) {
        exponent_digit(c);
        state_ = state::exponent_digits;
      } else {
        state_ = state::bad;
      }
      break;
    case state::word:
      if (is_letter(c) && word_.size() < 8) {
        word_letter(c);
      } else {
        state_ = state::bad;
      }
      break;
    case state::repeat:
    case state::bad:
      break;
  }
}

number_scanner::kind number_scanner::finish(double& value) const {
  const double sign = negative_ ? -1.0 : 1.0;
  switch (state_) {
    case state::integer:
    case state::fraction:
    case state::exponent_digits:
      value = std::copysign(magnitude(), sign);
      return kind::number;
    case state::word:
      if (word_ == "nan") {
        value = std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
        return kind::number;
      }
      if (word_ == "inf" || word_ == "infinity") {
        value = std::copysign(std::numeric_limits<double>::infinity(), sign);
        return kind::number;
      }
      return kind::not_a_number;
    case state::repeat:
      return kind::repeat_count;
    default:
      return kind::not_a_number;
  }
}

void number_scanner::significant_digit(int c) {
  if (digits_.size() < kept_digits) {
    digits_ += static_cast<char>(c);
  } else if (c != '0') {
    sticky_ = true;
  }
}

void number_scanner::integer_digit(int c) {
  if (digits_.empty() && c == '0') return;  // a leading zero
  significant_digit(c);
  ++point_;
}

void number_scanner::fraction_digit(int c) {
  if (digits_.empty() && c == '0') {
    --point_;  // a zero between the point and the first significant digit
    return;
  }
  significant_digit(c);
}

void number_scanner::exponent_digit(int c) {
  if (exponent_ < exponent_saturation) exponent_ = exponent_ * 10 + (c - '0');
}

void number_scanner::word_letter(int c) {
  word_ += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

// The value of the digits and the exponent, without the sign: the significant digits as a
// whole number times a power of ten, converted by strtod from a text of digits and an
// exponent only, which reads the same in every locale.
double number_scanner::magnitude() const {
  if (digits_.empty()) return 0.0;
  std::string text = digits_;
  if (sticky_) text += '1';
  long long exponent = point_ - static_cast<long long>(text.size()) +
                       (exponent_negative_ ? -exponent_ : exponent_);
  if (exponent > exponent_bound) exponent = exponent_bound;
  if (exponent < -exponent_bound) exponent = -exponent_bound;
  text += 'e';
  text += std::to_string(exponent);
  return std::strtod(text.c_str(), nullptr);
}

bool parse_free_number(std::string_view text, double& value) {
  number_scanner scanner;
  for (const char c : text) scanner.add(static_cast<unsigned char>(c));
  double result = 0.0;
  if (scanner.finish(result) != number_scanner::kind::number) return false;
  value = result;
  return true;
}
