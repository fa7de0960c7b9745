#include "settings/settings_file.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <string_view>

#include "files/input_file.h"
#include "files/run_files.h"
#include "report/free_format.h"
#include "report/message_text.h"
#include "report/run_error.h"
#include "report/warnings.h"
#include "settings/settings_echo.h"
#include "settings/settings_fields.h"

namespace {

constexpr int max_lines = 50;            // lines after the 50th are not read
constexpr std::size_t line_width = 100;  // only the first 100 characters of a line count
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// The settings a key can select.
enum class setting {
  none, npoints, nintervals, nh_to_solve, degree_g, degree_concavity, g,
  degree_model, bare_states_cross  // of the later tools
};

struct key_entry {
  std::string_view key;
  setting target;
};

// The keys of every setting of every program, exactly as they must be written (case matters).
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
    {"PolynomialDegreeModel", setting::degree_model},
    {"BareStatesCross", setting::bare_states_cross},
};

setting setting_of(std::string_view key) {
  for (const key_entry& entry : known_keys) {
    if (entry.key == key) return entry.target;
  }
  return setting::none;
}

// Reads one line of at most its first 100 characters into `line`. A carriage return directly
// before the line feed belongs to the line end. Returns false at the end of the file (when no
// character of a new line is left). A read that fails throws (input_file names the file).
bool read_line(std::streambuf& in, std::string& line) {
  using traits = std::streambuf::traits_type;
  line.clear();
  // Up to 101 characters are kept, so that a carriage return that ends a line of exactly 100
  // characters can still be told from a 101st character.
  constexpr std::size_t kept = line_width + 1;
  bool got_any = false;
  bool complete = false;
  while (line.size() < kept) {
    const traits::int_type c = in.sbumpc();
    if (traits::eq_int_type(c, traits::eof())) {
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
    for (;;) {
      const traits::int_type c = in.sbumpc();
      if (traits::eq_int_type(c, traits::eof()) || traits::to_char_type(c) == '\n') break;
    }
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
// letters, the control characters in it or a byte-order mark before it.
bool is_npoints_near_miss(std::string_view key) {
  if (key.substr(0, byte_order_mark.size()) == byte_order_mark) key.remove_prefix(byte_order_mark.size());
  std::string folded;
  for (char c : key) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) continue;
    folded += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return folded == "nh" || folded == "npoints" || folded == "n";
}

}  // namespace

coupling_source coupling_source_of(double g) {
  if (g < -0.1) return coupling_source::searched;
  if (g > -0.1) return coupling_source::given;
  return coupling_source::as_is;
}

run_settings parse_settings(std::streambuf& in, const std::string& filename) {
  run_settings settings;
  std::string line;
  for (int line_number = 1; line_number <= max_lines; ++line_number) {
    if (!read_line(in, line)) break;
    if (line_number == 1 && std::string_view(line).substr(0, 3) == byte_order_mark) {
      settings.starts_with_byte_order_mark = true;
    }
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
        // A line without "=" is a comment; one with it was meant to set something.
        if (equals != std::string::npos) settings.unknown_keys.push_back({line_number, key, value});
        break;
      case setting::npoints:
        settings.npoints = read_integer_field(place, 5);
        settings.npoints_set = true;
        break;
      case setting::nintervals:
        settings.nintervals = read_integer_field(place, 9);
        settings.nintervals_line = {line_number, key, value};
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
        settings.g_line = {line_number, key, value};
        break;
      case setting::degree_model:
        settings.degree_model = {line_number, key, value};
        break;
      case setting::bare_states_cross:
        settings.bare_states_cross = {line_number, key, value};
        break;
    }
  }
  return settings;
}

run_settings parse_settings(std::istream& in, const std::string& filename) {
  std::streambuf* buffer = in.rdbuf();
  if (buffer == nullptr) return run_settings{};
  return parse_settings(*buffer, filename);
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
  if (settings.starts_with_byte_order_mark) {
    message += "; the file starts with a UTF-8 byte-order mark (\\xEF\\xBB\\xBF), which is "
               "invisible in most editors and part of the first key: save the file without it";
  }
  throw run_error(message);
}

void normalise_nh_to_solve(int npoints, int& nh_to_solve) {
  if (nh_to_solve == 0) nh_to_solve = npoints;
  // The largest even int is INT_MAX - 1, so adding 1 never overflows.
  if ((nh_to_solve & 1) == 0) nh_to_solve += 1;
}

namespace {

// The settings file of the current directory, read quietly: missing_settings_file when it does
// not exist; npoints required; nh_to_solve not yet normalised.
run_settings read_settings_of_directory() {
  const std::string name = run_files::settings;
  const std::unique_ptr<input_file> file = open_input_file(name, when_missing::give_nothing);
  if (!file) throw missing_settings_file();
  run_settings settings = parse_settings(*file, name);
  file->close();
  require_npoints(settings, name);
  return settings;
}

}  // namespace

run_settings read_settings_quietly() {
  run_settings settings = read_settings_of_directory();
  normalise_nh_to_solve(settings.npoints, settings.nh_to_solve);
  return settings;
}

run_settings read_input_file() {
  print_banner(std::cout);
  run_settings settings;
  try {
    settings = read_settings_of_directory();
  } catch (const missing_settings_file&) {
    print_missing_settings_box(std::cout);
    throw;
  }
  normalise_nh_to_solve(settings.npoints, settings.nh_to_solve);
  print_settings_echo(std::cout, settings);
  return settings;
}

void read_input_file(int& npoints, int& degree_g, int& degree_concavity, int& nh_to_solve,
                     int& nintervals, double& g) {
  const run_settings settings = read_input_file();
  npoints = settings.npoints;
  nintervals = settings.nintervals;
  nh_to_solve = settings.nh_to_solve;
  degree_g = settings.degree_g;
  degree_concavity = settings.degree_concavity;
  g = settings.g;
}

namespace {

// The key as a reader sees it: lower case, without control characters (a tab before "=" is
// invisible in most editors).
std::string folded(std::string_view text) {
  std::string result;
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) continue;
    result += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return result;
}

// The edit distance (insertions, deletions, substitutions) between a and b.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The text of a real field with a decimal point put where the file has none: "85E-3" becomes
// "85.0E-3", "1" becomes "1.0".
std::string with_decimal_point(const std::string& value) {
  std::size_t end = 0;
  while (end < value.size() && (value[end] == '+' || value[end] == '-' ||
                                (value[end] >= '0' && value[end] <= '9'))) {
    ++end;
  }
  return value.substr(0, end) + ".0" + value.substr(end);
}

}  // namespace

std::string nearest_known_key(const std::string& key) {
  std::string best;
  std::size_t best_distance = 0;
  for (const key_entry& entry : known_keys) {
    // The same letters in another case, or with invisible characters, are the nearest there is.
    const std::size_t d = edit_distance(folded(key), folded(entry.key));
    const std::size_t distance = d == 0 ? 0 : edit_distance(key, entry.key);
    const bool close = d == 0 || (distance <= 2 && 3 * distance <= entry.key.size());
    if (close && (best.empty() || distance < best_distance)) {
      best = entry.key;
      best_distance = distance;
    }
  }
  return best;
}

void warn_about_settings(const run_settings& settings) {
  const std::string file = run_files::settings;
  for (const tool_setting& line : settings.unknown_keys) {
    std::string message = file + ", line " + std::to_string(line.line) + ": \"" +
                          escaped_text(line.key) + "\" is not a setting, ignored";
    const std::string nearest = nearest_known_key(line.key);
    if (!nearest.empty()) message += " (did you mean " + nearest + "?)";
    warn(message);
  }
  if (settings.g_line.given() && real_field_has_implied_decimals(settings.g_line.value)) {
    const std::string field = settings.g_line.value.substr(0, 18);
    const std::string written = with_decimal_point(field);
    std::string meant;
    try {
      const value_place place{file, settings.g_line.line, settings.g_line.key, written};
      meant = " if " + free_number(read_real_field(place)) + " is meant";
    } catch (const run_error&) {
      // Too long for the field with the point added: the hint stays without the value.
    }
    warn(file + ", line " + std::to_string(settings.g_line.line) + ": " + settings.g_line.key +
         " = " + escaped_text(field) + " was read as " + free_number(settings.g) +
         " (a value without a decimal point has its last eight digits taken as decimals): "
         "write " + escaped_text(written) + meant);
  }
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
