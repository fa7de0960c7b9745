#pragma once
// The settings file "JQanticrossing.in": lines of the form key = value.
//
// Only the first 50 lines are read, only the first 100 characters of a line count, every blank
// (character 32 only) is removed from key and value, keys match exactly, later lines win.
// Integer values are read as integer fields of width 5 (npoints), 9 (nintervals),
// 4 (nh_to_solve) and 3 (both degrees); g as a general real field of width 18 with 8 digits
// (settings_fields.h). The settings of the later tools are kept as written, for the tool that
// uses them to read: the run does not use them and so never fails on them.

#include <istream>
#include <streambuf>
#include <string>
#include <vector>

// A line of the settings file as read: its number (0 when there is no such line), its key and
// its value, both without blanks. The settings of the later tools are kept this way, for the
// tool that uses them to read.
struct tool_setting {
  int line = 0;
  std::string key;
  std::string value;  // without blanks
  bool given() const { return line != 0; }
};

// The six run settings, the settings of the later tools and what the reader noticed.
struct run_settings {
  int npoints = 0;
  int nintervals = 0;  // an unset nintervals holds 0, which the coupling search replaces
  int nh_to_solve = 0;
  int degree_g = 6;
  int degree_concavity = 4;
  double g = -1.0;
  bool npoints_set = false;

  tool_setting degree_model;       // PolynomialDegreeModel, of anticrossing-model
  tool_setting bare_states_cross;  // BareStatesCross, of anticrossing-concavity

  // Where the run's own settings were last given, for the warnings about what they say.
  tool_setting nintervals_line;
  tool_setting g_line;
  // The lines "key = value" whose key is a setting of no program: they are ignored.
  std::vector<tool_setting> unknown_keys;

  // The first line whose key would be a key of npoints but for its case, a control character
  // or a byte-order mark (such as "Nh\t" or "NH"), so that a missing npoints can point to it;
  // 0 if none.
  int npoints_near_miss_line = 0;
  std::string npoints_near_miss_key;
  // True when the file starts with the UTF-8 byte-order mark EF BB BF.
  bool starts_with_byte_order_mark = false;
};

// What the value of g asks of the run: above -0.1 it is the coupling (given, and echoed); below
// -0.1 the coupling is to be searched for; exactly -0.1 is neither, and reaches the bare
// eigenvalues as it is. The one place where the run's rule on g stands.
enum class coupling_source { given, searched, as_is };
coupling_source coupling_source_of(double g);

// Reads the settings lines from `in` (named `filename` in messages) into a run_settings that
// starts from the defaults. Prints nothing and does not normalise nh_to_solve.
// Throws run_error naming the file, the line number, the key and the value when a value is
// not a readable number, and naming the file when a line cannot be read.
run_settings parse_settings(std::streambuf& in, const std::string& filename);
run_settings parse_settings(std::istream& in, const std::string& filename);

// Throws run_error naming `filename` and the keys Nh, Npoints and N when `settings` holds no
// npoints from the file, pointing to the line of a near miss where there was one.
void require_npoints(const run_settings& settings, const std::string& filename);

// Normalises nh_to_solve: 0 becomes npoints; an even value (two's complement) then grows by 1.
void normalise_nh_to_solve(int npoints, int& nh_to_solve);

// Reads the settings file of the current directory without printing anything: the settings
// as parse_settings gives them, with npoints required and nh_to_solve normalised.
// Throws missing_settings_file when the file does not exist (nothing printed), run_error when
// it is not a readable regular file, holds an unreadable value, or sets no npoints.
run_settings read_settings_quietly();

// The first stage of a run: prints the banner; when "JQanticrossing.in" does not exist, prints
// the missing-file box and throws missing_settings_file (exit status 1); otherwise reads the
// settings, requires npoints (run_error naming the keys Nh, Npoints and N), normalises
// nh_to_solve and echoes the settings on standard output.
void read_input_file(int& npoints, int& degree_g, int& degree_concavity, int& nh_to_solve,
                     int& nintervals, double& g);

// read_input_file that hands back every setting the file gives, the later tools' included.
run_settings read_input_file();

// The warnings about settings that are probably not what the user meant, on standard error:
// a line "key = value" whose key is no setting of any program (with the nearest key when one is
// close), and a g written without a decimal point (with the value it was read as and how to
// write what was probably meant). Each names the file and the line.
void warn_about_settings(const run_settings& settings);

// The known key nearest to `key` when one is close enough to be a slip of the keyboard (the
// same letters in another case or with control characters, or an edit distance of at most 2
// and at most a third of the known key's length); empty otherwise.
std::string nearest_known_key(const std::string& key);

// Squeezes the blanks out of `text` in place, with a write and a read position: the
// non-blank characters end up at the front in their order, blanks after them.
void stripspaces(std::string& text);
