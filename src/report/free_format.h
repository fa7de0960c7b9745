#pragma once
// Free-format lines of the console report and of the result files.
//
// A free-format line is one blank followed by its items: a text exactly as it stands, a
// number in free numeric form. Two adjacent numbers are separated by one blank; nothing is put
// between a text and a number. An empty write (no items) gives an empty line.
//
// Free numeric form: integers in plain decimal; doubles in the shortest text that reads back
// to the same double, with NaN, Inf and -Inf for the non-finite values and the minus sign of a
// negative zero kept.

#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

// One item of a free-format line.
using free_item = std::variant<std::string_view, int, long long, double>;

// The free numeric form of a double: shortest round-trip text, "NaN", "Inf", "-Inf", "-0".
std::string free_number(double value);
// The free numeric form of an integer: plain decimal.
std::string free_number(long long value);

// The text of a free-format line with the given items, without the line end.
std::string free_format_line(std::initializer_list<free_item> items);

// Writes a free-format line with the given items and a line end to `out`.
void write_free_line(std::ostream& out, std::initializer_list<free_item> items);
