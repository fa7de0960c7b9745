#include "curves/eigenvalue_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <streambuf>
#include <utility>

#include "report/free_format.h"
#include "report/message_text.h"
#include "report/run_error.h"

namespace {

// Significant digits of a number that are kept for its conversion. A decimal number halfway
// between two neighbouring doubles has at most 767 significant digits, so the first 800 digits,
// followed by one nonzero digit when any later digit is nonzero, round exactly as the whole
// number does.
constexpr std::size_t kept_digits = 800;

// Characters of an item kept to show it in a message; escaped_text cuts longer texts itself.
constexpr std::size_t shown_length = 64;

// Exponent bound beyond which every kept significand over- or underflows.
constexpr long long exponent_bound = 100000;

// Bound at which the digits of a written exponent stop counting: far beyond exponent_bound
// plus any count of digits before or after the point, and far from the limit of long long.
constexpr long long exponent_saturation = 100000000000000000LL;

// File text shown in a message: escaped and between double quotes.
std::string quoted(std::string_view text) {
  std::string result(1, '"');
  result += escaped_text(text);
  result += '"';
  return result;
}

bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_exponent_letter(int c) { return c == 'e' || c == 'E' || c == 'd' || c == 'D'; }

// Reads one item character by character and tells whether it is a number: an optional sign,
// digits with an optional decimal point (at least one digit), an optional exponent (E, e, D or
// d, an optional sign, at least one digit); or NaN, Inf or Infinity in any case with an
// optional sign. Digits followed by a star make a repeat count. Memory stays bounded whatever
// the length of the item.
class number_scanner {
 public:
  enum class kind { number, not_a_number, repeat_count };

  void add(int c) {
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

  // The kind of the item; for a number, its correctly rounded value goes to `value`.
  kind finish(double& value) const {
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

 private:
  enum class state {
    start, sign, integer, point_only, fraction, exponent_letter, exponent_sign,
    exponent_digits, word, repeat, bad
  };

  void significant_digit(int c) {
    if (digits_.size() < kept_digits) {
      digits_ += static_cast<char>(c);
    } else if (c != '0') {
      sticky_ = true;
    }
  }
  void integer_digit(int c) {
    if (digits_.empty() && c == '0') return;  // a leading zero
    significant_digit(c);
    ++point_;
  }
  void fraction_digit(int c) {
    if (digits_.empty() && c == '0') {
      --point_;  // a zero between the point and the first significant digit
      return;
    }
    significant_digit(c);
  }
  void exponent_digit(int c) {
    if (exponent_ < exponent_saturation) exponent_ = exponent_ * 10 + (c - '0');
  }
  void word_letter(int c) {
    word_ += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }

  // The value of the digits and the exponent, without the sign: the significant digits as a
  // whole number times a power of ten, converted by strtod from a text of digits and an
  // exponent only, which reads the same in every locale.
  double magnitude() const {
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

// The input of an eigenvalue file, read through its file descriptor. A read error ends the run
// with a message naming the file instead of passing for the end of the file.
class file_input : public std::streambuf {
 public:
  file_input(int fd, std::string name)
      : fd_(fd), name_(std::move(name)), buffer_(new char[buffer_size]) {}
  ~file_input() override {
    if (fd_ >= 0) ::close(fd_);
  }
  file_input(const file_input&) = delete;
  file_input& operator=(const file_input&) = delete;

  void close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
      throw run_error(name_ + ": cannot be closed (" + std::strerror(errno) + ")");
    }
  }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    ssize_t count = 0;
    do {
      count = ::read(fd_, buffer_.get(), buffer_size);
    } while (count < 0 && errno == EINTR);
    if (count < 0) throw run_error(name_ + ": cannot be read (" + std::strerror(errno) + ")");
    if (count == 0) return traits_type::eof();
    setg(buffer_.get(), buffer_.get(), buffer_.get() + count);
    return traits_type::to_int_type(*gptr());
  }

 private:
  static constexpr std::size_t buffer_size = 65536;
  int fd_;
  std::string name_;
  std::unique_ptr<char[]> buffer_;
};

// Opens the eigenvalue file `name` of the current directory for reading. A missing file is
// created empty (`created` is then set), so that its first read meets the end of the file.
int open_eigenvalue_file(const std::string& name, bool& created) {
  created = false;
  int fd = -1;
  do {
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && errno == ENOENT) {
    do {
      fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) throw run_error(name + ": cannot be created (" + std::strerror(errno) + ")");
    created = true;
  }
  if (fd < 0) throw run_error(name + ": cannot be opened (" + std::strerror(errno) + ")");
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
    ::close(fd);
    throw run_error(name + ": cannot be opened (" + std::strerror(EISDIR) + ")");
  }
  return fd;
}

// Reads `npoints` samples of the file `name` into `second` and, when `first` is given, the
// rounded first numbers into `first`.
void read_samples(const std::string& name, int npoints, std::vector<double>* first,
                  std::vector<double>& second) {
  bool created = false;
  file_input file(open_eigenvalue_file(name, created), name);
  std::istream in(&file);
  free_format_reader reader(in, name, "control parameter", "eigenvalue");
  for (int i = 1; i <= npoints; ++i) {
    const std::string what = "sample " + std::to_string(i) + " of " + std::to_string(npoints);
    double x = 0.0;
    double y = 0.0;
    if (!reader.read_pair(x, y, what)) {
      throw run_error(name + ": end of file at " + what +
                      (created ? " (the file did not exist and was created empty)" : ""));
    }
    const std::size_t k = static_cast<std::size_t>(i - 1);
    if (first != nullptr) {
      try {
        (*first)[k] = round_control_parameter(
            x, name + ", line " + std::to_string(reader.first_line_number()));
      } catch (const run_error& e) {
        throw run_error(std::string(e.what()) + " (" + what + ")");
      }
    }
    second[k] = y;
  }
  file.close();
}

}  // namespace

free_format_reader::free_format_reader(std::istream& in, std::string filename,
                                       std::string first_name, std::string second_name)
    : in_(in),
      filename_(std::move(filename)),
      first_name_(std::move(first_name)),
      second_name_(std::move(second_name)) {}

int free_format_reader::peek_unit() {
  if (has_pending_) return pending_;
  using traits = std::streambuf::traits_type;
  std::streambuf* buffer = in_.rdbuf();
  const int c = buffer == nullptr ? traits::eof() : buffer->sbumpc();
  if (c == traits::eof()) {
    pending_ = end_of_input;
  } else if (c == '\n') {
    pending_ = end_of_line;
  } else if (c == '\r') {
    // A carriage return right before a line feed, or at the very end, ends the line.
    const int next = buffer->sgetc();
    if (next == '\n') {
      buffer->sbumpc();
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
    scanner.add(u);
    if (shown.size() < shown_length) shown += static_cast<char>(u);
    take_unit();
  }
  switch (scanner.finish(value)) {
    case number_scanner::kind::number:
      return line;
    case number_scanner::kind::repeat_count:
      fail(line, quoted(shown) + " is not allowed: repeat counts are not supported",
           what, name);
    case number_scanner::kind::not_a_number:
      break;
  }
  fail(line, quoted(shown) + " is not a number", what, name);
}

void free_format_reader::skip_rest_of_line() {
  if (has_pending_) {
    if (pending_ == end_of_input) return;
    const bool at_end_of_line = pending_ == end_of_line;
    take_unit();
    if (at_end_of_line) return;
  }
  using traits = std::streambuf::traits_type;
  std::streambuf* buffer = in_.rdbuf();
  if (buffer == nullptr) return;
  for (;;) {
    const int c = buffer->sbumpc();
    if (c == traits::eof()) return;
    if (c == '\n') {
      ++current_line_;
      return;
    }
  }
}

bool free_format_reader::read_pair(double& x, double& y, const std::string& what) {
  static const std::string slash_problem =
      "\"/\" is not allowed: a slash would end the values early";
  static const std::string null_problem = " is not allowed: null values are not supported";

  // The first number: blanks, tabs and line ends before it are passed over.
  int u = peek_unit();
  while (u == ' ' || u == '\t' || u == end_of_line) {
    take_unit();
    u = peek_unit();
  }
  if (u == end_of_input) return false;
  if (u == ',') fail(current_line_, quoted(",") + null_problem, what, first_name_);
  if (u == '/') fail(current_line_, slash_problem, what, first_name_);
  double first = 0.0;
  std::string first_text;
  const int first_line = read_number(first, first_text, what, first_name_);

  // The separator: blanks, tabs and line ends with at most one comma among them.
  bool comma = false;
  std::string between;  // what follows the comma, to show a null value
  u = peek_unit();
  for (;;) {
    if (u == ' ' || u == '\t' || u == end_of_line) {
      if (comma && between.size() < shown_length) {
        between += u == end_of_line ? '\n' : static_cast<char>(u);
      }
    } else if (u == ',') {
      if (comma) {
        fail(current_line_, quoted(std::string(1, ',') + between + ',') + null_problem, what,
             second_name_);
      }
      comma = true;
    } else {
      break;
    }
    take_unit();
    u = peek_unit();
  }
  if (u == end_of_input) {
    fail(first_line, "end of file after " + quoted(first_text), what,
         second_name_);
  }
  if (u == '/') fail(current_line_, slash_problem, what, second_name_);
  double second = 0.0;
  std::string second_text;
  const int second_line = read_number(second, second_text, what, second_name_);

  x = first;
  y = second;
  first_line_number_ = first_line;
  line_number_ = second_line;
  skip_rest_of_line();
  return true;
}

bool parse_free_number(std::string_view text, double& value) {
  number_scanner scanner;
  for (const char c : text) scanner.add(static_cast<unsigned char>(c));
  double result = 0.0;
  if (scanner.finish(result) != number_scanner::kind::number) return false;
  value = result;
  return true;
}

double round_control_parameter(double x, const std::string& where) {
  // std::round takes halves away from zero and is exact for every double.
  const double rounded = std::round(x);
  if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) {
    throw run_error(where + ": the control parameter " + free_number(x) +
                    " does not round to a whole number within the 32-bit range");
  }
  const std::int32_t whole = static_cast<std::int32_t>(rounded);
  return static_cast<double>(whole);
}

void read_eigenvalue_files(int npoints, std::vector<double>& h, std::vector<double>& eigv1,
                           std::vector<double>& eigv2) {
  const std::size_t count = npoints > 0 ? static_cast<std::size_t>(npoints) : 0;
  for (std::vector<double>* array : {&h, &eigv1, &eigv2}) {
    if (array->size() < count) array->resize(count);
    for (std::size_t k = 0; k < count; ++k) (*array)[k] = 0.0;
  }
  read_samples("eigenvalue1.dat", npoints, &h, eigv1);
  read_samples("eigenvalue2.dat", npoints, nullptr, eigv2);
}
