/*
 * Turns a list of texts and numbers into one line of output. The items are appended in order, and
 * a flag carried from item to item decides where a separating blank goes.
 */
#include "report/free_format.h"

#include <charconv>
#include <cmath>
#include <system_error>

std::string free_number(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Inf" : "Inf";
  char buffer[64];
  // The shortest text that reads back to the same double; a negative zero keeps its sign.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc()) return "NaN";  // cannot happen: 64 characters hold any double
  return std::string(buffer, end);
}

std::string free_number(long long value) { return std::to_string(value); }

std::string free_format_line(std::initializer_list<free_item> items) {
  std::string line;
  // Returning before the leading blank is added keeps a line without items truly empty.
  if (items.size() == 0) return line;
  line += ' ';
  bool previous_was_number = false;
  for (const free_item& item : items) {
    if (const auto* text = std::get_if<std::string_view>(&item)) {
      line += *text;
      previous_was_number = false;
      continue;
    }
    // For example, the items "n ", 3, 4, " m" give " n 3 4 m".
    if (previous_was_number) line += ' ';
    if (const auto* i = std::get_if<int>(&item)) {
      // The cast picks an overload: a plain int converts equally well to double and long long, so
      // the call would be ambiguous.
      line += free_number(static_cast<long long>(*i));
    } else if (const auto* l = std::get_if<long long>(&item)) {
      line += free_number(*l);
    } else {
      line += free_number(std::get<double>(item));
    }
    previous_was_number = true;
  }
  return line;
}

void write_free_line(std::ostream& out, std::initializer_list<free_item> items) {
  out << free_format_line(items) << '\n';
}
