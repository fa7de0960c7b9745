#pragma once
// The fixed-width value fields of the settings file: integer fields of width w and the general
// real field of width 18 with 8 digits, read from a value whose blanks are already removed.

#include <cstddef>
#include <string>

// Where a value stands, for the message of an unreadable value.
struct value_place {
  const std::string& filename;
  int line_number;
  const std::string& key;
  const std::string& value;
};

// Reads the value as an integer field of width `width`: only its first `width` characters
// count; an optional sign followed by digits; an empty field gives 0. Throws run_error
// "<file>, line <n>: the value "<value>" of <key> is not a whole number[ in its first <w>
// characters]" for anything else.
int read_integer_field(const value_place& place, std::size_t width);

// Reads the value as a general real field of width 18 with 8 digits: only its first 18
// characters count; an optional sign, digits with at most one decimal point, and an optional
// exponent (E, D, e or d and an integer with an optional sign). Without a decimal point the last
// eight digits are decimals (5 is 5E-8, 25E-3 is 2.5E-10). An empty field gives 0.0. The result
// is the double nearest to the decimal number the field denotes. Throws run_error for a value
// that is not a real number, or that is too large for a double.
double read_real_field(const value_place& place);

// True when the real field of `value` (its first 18 characters) has no decimal point, so that
// its last eight digits are taken as decimals.
bool real_field_has_implied_decimals(const std::string& value);
