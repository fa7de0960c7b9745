#pragma once
// The syntax of the numbers of the free-format files: an optional sign, digits with an optional
// decimal point (at least one digit), an optional exponent (E, e, D or d, an optional sign, at
// least one digit); or NaN, Inf or Infinity in any case with an optional sign. Digits followed by
// a star make a repeat count, which the programs refuse. Numbers are correctly rounded.

#include <string>
#include <string_view>

// Reads one item character by character and tells whether it is a number. Memory stays bounded
// whatever the length of the item.
class number_scanner {
 public:
  enum class kind { number, not_a_number, repeat_count };

  // Takes the next character (0 to 255) of the item.
  void add(int c);
  // True when no further character can make the item a number (it can only be refused now).
  bool refused() const { return state_ == state::bad || state_ == state::repeat; }
  // The kind of the item; for a number, its correctly rounded value goes to `value`.
  kind finish(double& value) const;

 private:
  enum class state {
    start, sign, integer, point_only, fraction, exponent_letter, exponent_sign,
    exponent_digits, word, repeat, bad
  };

  void significant_digit(int c);
  void integer_digit(int c);
  void fraction_digit(int c);
  void exponent_digit(int c);
  void word_letter(int c);
  double magnitude() const;

  state state_ = state::start;
  bool negative_ = false;
  bool signed_ = false;
  std::string digits_;    // significant digits, without leading zeros
  bool sticky_ = false;   // a nonzero digit beyond the kept ones
  long long point_ = 0;   // the decimal point lies this many digits after the first kept one
  long long exponent_ = 0;
  bool exponent_negative_ = false;
  std::string word_;
};

// Reads `text` as one number into `value`, correctly rounded; returns false, leaving `value`
// alone, when `text` is not a number.
bool parse_free_number(std::string_view text, double& value);
