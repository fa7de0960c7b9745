/*
 * Prints the fixed texts and the settings values that open a run's console report. Each function
 * sends its lines through write_free_line to the stream it is given and keeps no state.
 */
#include "settings/settings_echo.h"

#include <string_view>

#include "report/free_format.h"

namespace {

// The two blanks here follow the one that write_free_line adds, so the asterisks start in column
// 4.
constexpr std::string_view asterisks79 =
    "  *******************************************************************************";
constexpr std::string_view asterisks75 =
    "  ***************************************************************************";

}  // namespace

void print_banner(std::ostream& out) {
  write_free_line(out, {});
  write_free_line(out, {asterisks79});
  write_free_line(out, {"   Now calculating the concavity of the bare eivenvalue in a 2-state "
                        "anticrossing "});
  write_free_line(out, {asterisks79});
}

void print_missing_settings_box(std::ostream& out) {
  write_free_line(out, {});
  write_free_line(out, {asterisks75});
  write_free_line(out, {"    ERROR: The file \"JQanticrossing.in\" does not exist. "
                        "Please, provide it."});
  write_free_line(out, {asterisks75});
  write_free_line(out, {});
}

// Expects nh_to_solve to be normalised by the caller: with npoints 10 and nh_to_solve 0 in the
// file, 11 is shown.
void print_settings_echo(std::ostream& out, const run_settings& settings) {
  write_free_line(out, {});
  // The label ends in a blank because nothing is inserted between a text and a number.
  write_free_line(out, {"  The number of h values in the input files is ", settings.npoints});
  write_free_line(out, {"  The number of h values used to solve the double anticrossing "
                        "equation is ",
                        settings.nh_to_solve});
  write_free_line(out, {"  The degree of the interpolating polynomials to get g is ",
                        settings.degree_g});
  write_free_line(out, {"  The degree of the interpolating polynomial for the final "
                        "calculation of the concavity is ",
                        settings.degree_concavity});
  // Holds for g above -0.1, so 0 is printed, while -1 and -0.1 itself are not.
  if (coupling_source_of(settings.g) == coupling_source::given) {
    write_free_line(out, {"  The coupling g is ", settings.g});
  }
  write_free_line(out, {});
}
