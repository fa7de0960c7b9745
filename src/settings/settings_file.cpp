#include "settings/settings_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <string_view>

#include "report/free_format.h"
#include "report/message_text.h"
#include "report/run_error.h"

namespace {

const char* const settings_file_name = "JQanticrossing.in";

constexpr int max_lines = 50;         // lines after the 50th are not read
constexpr std::size_t line_width = 100;  // only the first 100 characters of a line count

// The settings a key can select.
enum class setting { none, npoints, nintervals, nh_to_solve, degree_g, degree_concavity, g };

struct key_entry {
  std::string_view key;
  setting target;
};

// The keys of every setting, exactly as they must be written (case matters).
constexpr key_entry known_keys[] = {
    {"Nh", setting::npoints},
    {"Npoints", setting::npoints},
    {"N", setting::npoints},
    {"Nintervals", setting::nintervals},
    {"nintervals", setting::nintervals},
    {"NIntervals", setting::nintervals},
    {"NhToSolveAnticrossingEquation", setting::nh_to_solve},
    {"Nhtosolveanticrossingequation", setting::nh_to_solve},
    {"PolynomialDegreeg", setting::degree_g},
    {"polynomialdegreeg", setting::degree_g},
    {"Polynomialdegreeg", setting::degree_g},
    {"PolynomialDegreeConcavity", setting::degree_concavity},
    {"polynomialdegreeconcavity", setting::degree_concavity},
    {"g", setting::g},
    {"G", setting::g},
};

setting setting_of(std::string_view key) {
  for (const key_entry& entry : known_keys) {
    if (entry.key == key) return entry.target;
  }
  return setting::none;
}

// Reads one line of at most its first 100 characters into `line`. A carriage return directly
// before the line feed belongs to the line end. Returns false at the end of the file (when no
// character of a new line is left) and when the line cannot be read.
bool read_line(std::istream& in, std::string& line) {
  using traits = std::istream::traits_type;
  line.clear();
  // Up to 101 characters are kept, so that a carriage return that ends a line of exactly 100
  // characters can still be told from a 101st character.
  constexpr std::size_t kept = line_width + 1;
  bool got_any = false;
  bool complete = false;
  while (line.size() < kept) {
    const traits::int_type c = in.get();
    if (traits::eq_int_type(c, traits::eof())) {
      if (in.bad()) return false;
      complete = true;
      break;
    }
    got_any = true;
    if (traits::to_char_type(c) == '\n') {
      complete = true;
      break;
    }
    line += traits::to_char_type(c);
  }
  if (!complete) {
    // More than 101 characters: the rest of the line does not count.
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    if (in.bad()) return false;
  } else if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  if (!got_any) return false;
  if (line.size() > line_width) line.resize(line_width);
  return true;
}

// `text` without its blanks (character 32 only).
std::string without_blanks(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    if (c != ' ') result += c;
  }
  return result;
}

// Whether `key`, which selects nothing, would be a key of npoints but for the case of its
// letters or the control characters in it.
bool is_npoints_near_miss(std::string_view key) {
  std::string folded;
  for (char c : key) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) continue;
    folded += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return folded == "nh" || folded == "npoints" || folded == "n";
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Where an unreadable value is reported.
struct value_place {
  const std::string& filename;
  int line_number;
  const std::string& key;
  const std::string& value;
};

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

// Reads `value` as an integer field of width `width`: an optional sign followed by digits in
// the first `width` characters; an empty field gives 0.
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

// Reads `value` as a general real field of width 18 with 8 digits: an optional sign, digits
// with at most one decimal point, and an optional exponent (E, D, e or d and an integer with
// an optional sign). Without a decimal point the last eight digits are decimals. An empty
// field gives 0.0. The result is the double nearest to the decimal number the field denotes.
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

// The settings of `filename`, read quietly: the file must exist (missing_settings_file
// otherwise) and be a readable regular file; npoints must be set. nh_to_solve is not yet
// normalised.
run_settings read_settings_of(const std::string& filename) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status status = fs::status(filename, ec);
  if (status.type() == fs::file_type::not_found) throw missing_settings_file();
  if (ec) throw run_error(filename + ": cannot be opened: " + ec.message());
  if (status.type() == fs::file_type::directory) {
    throw run_error(filename + ": cannot be read: it is a directory");
  }
  if (status.type() != fs::file_type::regular) {
    throw run_error(filename + ": cannot be read: it is not a regular file");
  }
  errno = 0;
  std::ifstream in(filename, std::ios::binary);
  if (!in.is_open()) {
    const int error = errno;
    throw run_error(filename + ": cannot be opened" +
                    (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
  }
  run_settings settings = parse_settings(in, filename);
  require_npoints(settings, filename);
  return settings;
}

}  // namespace

run_settings parse_settings(std::istream& in, const std::string& filename) {
  run_settings settings;
  std::string line;
  for (int line_number = 1; line_number <= max_lines; ++line_number) {
    if (!read_line(in, line)) break;
    const std::size_t equals = line.find('=');
    const std::string key = without_blanks(std::string_view(line).substr(0, equals));
    const std::string value =
        equals == std::string::npos ? std::string()
                                    : without_blanks(std::string_view(line).substr(equals + 1));
    const value_place place{filename, line_number, key, value};
    switch (setting_of(key)) {
      case setting::none:
        if (settings.npoints_near_miss_line == 0 && is_npoints_near_miss(key)) {
          settings.npoints_near_miss_line = line_number;
          settings.npoints_near_miss_key = key;
        }
        break;
      case setting::npoints:
        settings.npoints = read_integer_field(place, 5);
        settings.npoints_set = true;
        break;
      case setting::nintervals:
        settings.nintervals = read_integer_field(place, 9);
        break;
      case setting::nh_to_solve:
        settings.nh_to_solve = read_integer_field(place, 4);
        break;
      case setting::degree_g:
        settings.degree_g = read_integer_field(place, 3);
        break;
      case setting::degree_concavity:
        settings.degree_concavity = read_integer_field(place, 3);
        break;
      case setting::g:
        settings.g = read_real_field(place);
        break;
    }
  }
  return settings;
}

void require_npoints(const run_settings& settings, const std::string& filename) {
  if (settings.npoints_set) return;
  std::string message = filename +
                        ": the number of samples is not set: add a line \"Nh = <number>\" "
                        "(keys Nh, Npoints or N)";
  if (settings.npoints_near_miss_line != 0) {
    message += "; line " + std::to_string(settings.npoints_near_miss_line) + " has the key \"" +
               escaped_text(settings.npoints_near_miss_key) + "\", which is none of them";
  }
  throw run_error(message);
}

void normalise_nh_to_solve(int npoints, int& nh_to_solve) {
  if (nh_to_solve == 0) nh_to_solve = npoints;
  // The largest even int is INT_MAX - 1, so adding 1 never overflows.
  if ((nh_to_solve & 1) == 0) nh_to_solve += 1;
}

run_settings read_settings_quietly() {
  run_settings settings = read_settings_of(settings_file_name);
  normalise_nh_to_solve(settings.npoints, settings.nh_to_solve);
  return settings;
}

void read_input_file(int& npoints, int& degree_g, int& degree_concavity, int& nh_to_solve,
                     int& nintervals, double& g) {
  const std::string_view asterisks79 =
      "  *******************************************************************************";
  const std::string_view asterisks75 =
      "  ***************************************************************************";

  write_free_line(std::cout, {});
  write_free_line(std::cout, {asterisks79});
  write_free_line(std::cout,
                  {"   Now calculating the concavity of the bare eivenvalue in a 2-state "
                   "anticrossing "});
  write_free_line(std::cout, {asterisks79});

  run_settings settings;
  try {
    settings = read_settings_of(settings_file_name);
  } catch (const missing_settings_file&) {
    write_free_line(std::cout, {});
    write_free_line(std::cout, {asterisks75});
    write_free_line(std::cout, {"    ERROR: The file \"JQanticrossing.in\" does not exist. "
                                "Please, provide it."});
    write_free_line(std::cout, {asterisks75});
    write_free_line(std::cout, {});
    throw;
  }
  normalise_nh_to_solve(settings.npoints, settings.nh_to_solve);

  npoints = settings.npoints;
  nintervals = settings.nintervals;
  nh_to_solve = settings.nh_to_solve;
  degree_g = settings.degree_g;
  degree_concavity = settings.degree_concavity;
  g = settings.g;

  write_free_line(std::cout, {});
  write_free_line(std::cout, {"  The number of h values in the input files is ", npoints});
  write_free_line(std::cout, {"  The number of h values used to solve the double anticrossing "
                              "equation is ",
                              nh_to_solve});
  write_free_line(std::cout,
                  {"  The degree of the interpolating polynomials to get g is ", degree_g});
  write_free_line(std::cout, {"  The degree of the interpolating polynomial for the final "
                              "calculation of the concavity is ",
                              degree_concavity});
  // Above -0.1 the value is the coupling itself; below it the coupling is still to be found.
  if (g > -0.1) write_free_line(std::cout, {"  The coupling g is ", g});
  write_free_line(std::cout, {});
}

void stripspaces(std::string& text) {
  // Positions counted from 1, as the squeeze is described: `write` is where the next
  // non-blank belongs, `read` the last position looked at.
  const std::size_t length = text.size();
  std::size_t write = 1;
  std::size_t read = 1;
  while (read < length) {
    if (text[write - 1] == ' ') {
      ++read;
      text[write - 1] = text[read - 1];
      text[read - 1] = ' ';
    } else {
      ++write;
      if (read < write) read = write;
    }
  }
}
