/*
 * Turns the bytes of a stream buffer into records of numbers with one unit of lookahead. peek_unit
 * and take_unit hide the line-end forms and count lines, and read_record builds on them: it finds
 * the first item, then alternates between passing a separator and reading a number, and finally
 * drops the rest of the line. The pending unit and the current line number are shared by all these
 * steps, so whoever stops at a delimiter leaves it pending for the next step. Bad input leaves
 * through run_error.
 */
#include "text_input/free_format_reader.h"

#include <string_view>
#include <utility>

#include "report/message_text.h"
#include "report/run_error.h"
#include "text_input/number_syntax.h"

namespace {

// Characters of an item kept to show it in a message; escaped_text cuts longer texts itself.
constexpr std::size_t shown_length = 64;

// File text shown in a message: escaped and between double quotes.
std::string quoted(std::string_view text) {
  std::string result(1, '"');
  result += escaped_text(text);
  result += '"';
  return result;
}

const std::string slash_problem = "\"/\" is not allowed: a slash would end the values early";
// Starts with a blank because it is appended to the quoted text, while slash_problem is complete
// in itself.
const std::string null_problem = " is not allowed: null values are not supported";

}  // namespace

// Only the pointer to the buffer is kept, so the buffer must outlive the reader.
free_format_reader::free_format_reader(std::streambuf& in, std::string filename,
                                       std::vector<std::string> item_names)
    : in_(&in), filename_(std::move(filename)), item_names_(std::move(item_names)) {
  // read_record takes the front name and reads at least one item, so the list must not be empty.
  if (item_names_.empty()) item_names_.push_back("number");
}

free_format_reader::free_format_reader(std::istream& in, std::string filename,
                                       std::string first_name, std::string second_name)
    : in_(in.rdbuf()),
      filename_(std::move(filename)),
      item_names_{std::move(first_name), std::move(second_name)} {}

// Repeated calls give the same unit until take_unit releases it. Bytes arrive as 0 to 255, so they
// cannot collide with the two negative markers.
int free_format_reader::peek_unit() {
  if (has_pending_) return pending_;
  using traits = std::streambuf::traits_type;
  const int c = in_ == nullptr ? traits::eof() : in_->sbumpc();
  if (c == traits::eof()) {
    pending_ = end_of_input;
  } else if (c == '\n') {
    pending_ = end_of_line;
  } else if (c == '\r') {
    // A carriage return right before a line feed, or at the very end, ends the line.
    const int next = in_->sgetc();
    // sgetc looks without consuming: after a lone carriage return the next character stays in the
    // buffer for the following call. The lone one is returned as a character, which no separator
    // test accepts, so it spoils the item it stands in.
    if (next == '\n') {
      in_->sbumpc();
      pending_ = end_of_line;
    } else if (next == traits::eof()) {
      pending_ = end_of_line;
    } else {
      pending_ = '\r';
    }
  } else {
    pending_ = c;
  }
  has_pending_ = true;
  return pending_;
}

void free_format_reader::take_unit() {
  if (!has_pending_) peek_unit();
  if (pending_ == end_of_input) return;  // the end stays where it is
  // Lines are counted when the line end is taken, not when it is peeked at, so an error raised in
  // front of it still names the line it ends.
  if (pending_ == end_of_line) ++current_line_;
  has_pending_ = false;
}

void free_format_reader::fail(int line, const std::string& problem, const std::string& what,
                              const std::string& name) const {
  std::string message = filename_ + ", line " + std::to_string(line) + ": " + problem + " (";
  if (!what.empty()) message += what + ", ";
  message += name + " expected)";
  throw run_error(message);
}

// The delimiter that ends the item stays pending. `shown` must come in empty, as its size also
// decides when a refused item is given up: "3*1.0" is refused at the star but still shown whole.
int free_format_reader::read_number(double& value, std::string& shown, const std::string& what,
                                    const std::string& name) {
  const int line = current_line_;
  number_scanner scanner;
  for (;;) {
    const int u = peek_unit();
    if (u == end_of_line || u == end_of_input || u == ' ' || u == '\t' || u == ',' ||
        u == '/') {
      break;
    }
    // An item that can no longer be a number is refused once its message has enough of it.
    if (scanner.refused() && shown.size() >= shown_length) break;
    scanner.add(u);
    if (shown.size() < shown_length) shown += static_cast<char>(u);
    take_unit();
  }
  switch (scanner.finish(value)) {
    case number_scanner::kind::number:
      return line;
    case number_scanner::kind::repeat_count:
      // fail does not return, so control cannot run on into the next case.
      fail(line, quoted(shown) + " is not allowed: repeat counts are not supported", what, name);
    case number_scanner::kind::not_a_number:
      break;
  }
  fail(line, quoted(shown) + " is not a number", what, name);
}

// Stops at the first unit that is no separator, which may be a slash or the end of input; the
// caller checks for both. For "1 , , 2" the second comma raises the error, shown as ", ,".
void free_format_reader::skip_separator(const std::string& what, const std::string& name) {
  bool comma = false;
  std::string between;  // what follows the comma, to show a null value
  int u = peek_unit();
  for (;;) {
    if (u == ' ' || u == '\t' || u == end_of_line) {
      if (comma && between.size() < shown_length) {
        between += u == end_of_line ? '\n' : static_cast<char>(u);
      }
    } else if (u == ',') {
      if (comma) {
        fail(current_line_, quoted(std::string(1, ',') + between + ',') + null_problem, what,
             name);
      }
      comma = true;
    } else {
      break;
    }
    take_unit();
    u = peek_unit();
  }
}

void free_format_reader::skip_rest_of_line() {
  if (has_pending_) {
    if (pending_ == end_of_input) return;
    // The pending unit may itself be the line end; reading on after taking it would swallow the
    // whole next line.
    const bool at_end_of_line = pending_ == end_of_line;
    take_unit();
    if (at_end_of_line) return;
  }
  using traits = std::streambuf::traits_type;
  if (in_ == nullptr) return;
  for (;;) {
    const int c = in_->sbumpc();
    if (c == traits::eof()) return;
    if (c == '\n') {
      ++current_line_;
      return;
    }
  }
}

void free_format_reader::require_one_record_per_line(std::string description) {
  one_record_per_line_ = true;
  record_description_ = std::move(description);
}

void free_format_reader::wrong_item_count(int line, std::size_t found) const {
  throw run_error(filename_ + ", line " + std::to_string(line) + ": expected " +
                  std::to_string(item_names_.size()) + " numbers (" + record_description_ +
                  "), found " + std::to_string(found) + " items");
}

std::size_t free_format_reader::count_rest_of_line() {
  std::size_t count = 0;
  bool in_item = false;
  for (;;) {
    const int u = peek_unit();
    if (u == end_of_line || u == end_of_input) return count;
    const bool separator = u == ' ' || u == '\t' || u == ',';
    // An item is counted where it begins, so "3 4,5" gives 3. The line end is left pending.
    if (!separator && !in_item) ++count;
    in_item = !separator;
    take_unit();
  }
}

bool free_format_reader::read_record(double* values, const std::string& what) {
  // The first item: blanks, tabs and line ends before it are passed over.
  int u = peek_unit();
  while (u == ' ' || u == '\t' || u == end_of_line) {
    take_unit();
    u = peek_unit();
  }
  if (u == end_of_input) return false;
  const std::string& first_name = item_names_.front();
  if (u == ',') fail(current_line_, quoted(",") + null_problem, what, first_name);
  if (u == '/') fail(current_line_, slash_problem, what, first_name);

  std::vector<double> items(item_names_.size());
  std::string text;
  int line = read_number(items[0], text, what, first_name);
  const int first_line = line;
  for (std::size_t k = 1; k < item_names_.size(); ++k) {
    const std::string& name = item_names_[k];
    if (one_record_per_line_) {
      u = peek_unit();
      while (u == ' ' || u == '\t' || u == ',') {
        take_unit();
        u = peek_unit();
      }
      // A line end here means only the k items read so far stand on the line.
      if (u == end_of_line || u == end_of_input) wrong_item_count(first_line, k);
    } else {
      skip_separator(what, name);
    }
    u = peek_unit();
    // Uses the line of the previous item, since current_line_ may have moved on over empty lines;
    // `text` still holds that item, which is why it is cleared only afterwards.
    if (u == end_of_input) fail(line, "end of file after " + quoted(text), what, name);
    if (u == '/') fail(current_line_, slash_problem, what, name);
    text.clear();
    line = read_number(items[k], text, what, name);
  }

  if (one_record_per_line_) {
    const std::size_t more = count_rest_of_line();
    // With two items per record, the line "1 2 3" leaves one more and is reported as 3 items.
    if (more > 0) wrong_item_count(first_line, items.size() + more);
  }
  // Copied only once the whole record has passed, so a failure leaves the caller's values and the
  // line numbers untouched.
  for (std::size_t k = 0; k < items.size(); ++k) values[k] = items[k];
  first_line_number_ = first_line;
  line_number_ = line;
  skip_rest_of_line();
  return true;
}

bool free_format_reader::read_pair(double& x, double& y, const std::string& what) {
  double values[2] = {0.0, 0.0};
  // read_record writes one value per item name, so more than two names would overrun the array.
  if (item_names_.size() != 2) {
    throw run_error("internal error: a reader of records of " +
                    std::to_string(item_names_.size()) + " items read as pairs");
  }
  if (!read_record(values, what)) return false;
  x = values[0];
  y = values[1];
  return true;
}
