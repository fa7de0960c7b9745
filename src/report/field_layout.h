#pragma once
// Fields of width w for lines with an explicit field layout.
//
// Every field is right-aligned in its width; a number that does not fit fills the whole field
// with asterisks. Rounding is to nearest on the exact binary value with ties to even. A
// non-finite value shows NaN, Inf or -Inf right-aligned (asterisks when even that is too wide).

#include <string>

// Integer field of width `width`: the number in plain decimal.
std::string integer_field(long long value, int width);

// Fixed field of width `width` with `decimals` digits after the decimal point.
std::string fixed_field(double value, int width, int decimals);

// General field of width `width` with `digits` significant digits. When the rounded magnitude
// lies in [0.1, 10^digits) the value is written in fixed notation with digits - k decimals
// (k digits before the point, 0 below 1) right-aligned in width - 4 characters and followed by
// four blanks; zero is written with digits - 1 decimals. Otherwise exponent notation
// "0.dddE+xx" right-aligned in `width`; an exponent of three digits drops the letter E
// ("0.1000+101").
std::string general_field(double value, int width, int digits);
