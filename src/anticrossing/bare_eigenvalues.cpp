#include "anticrossing/bare_eigenvalues.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <stdexcept>
#include <string>

#include "files/file_replacement.h"
#include "files/run_files.h"
#include "report/field_layout.h"
#include "report/free_format.h"
#include "report/run_error.h"
#include "report/warnings.h"

namespace {

// Ends the run when the window holds no sample, naming the setting that empties it.
void require_samples(int npoints, int nh_to_solve, const sample_window& window) {
  if (!window.empty()) return;
  if (npoints <= 0) {
    throw run_error("Nh = " + std::to_string(npoints) +
                    " leaves no sample to solve: the number of h values must be positive");
  }
  throw run_error("NhToSolveAnticrossingEquation = " + std::to_string(nh_to_solve) +
                  " leaves no sample to solve: it must be positive (0 means all samples)");
}

}  // namespace

sample_window solution_window(int npoints, int nh_to_solve) {
  // 64-bit arithmetic: the same values as the 32-bit operations wherever those do not
  // overflow, and no overflow for any pair of 32-bit arguments. Division truncates toward zero.
  const std::int64_t n = npoints;
  const std::int64_t m = nh_to_solve;
  std::int64_t first = (n - m) / 2 + 1;
  std::int64_t last = m + first - 1;
  // The window must lie within the samples 1 to npoints.
  first = std::max<std::int64_t>(first, 1);
  last = std::min<std::int64_t>(last, n);
  if (first > last) return sample_window{1, 0};
  return sample_window{static_cast<int>(first), static_cast<int>(last)};
}

bare_solution solve_bare_eigenvalues(int npoints, int nh_to_solve, double g,
                                     const std::vector<double>& h,
                                     const std::vector<double>& eigv1,
                                     const std::vector<double>& eigv2) {
  bare_solution bare;
  bare.window = solution_window(npoints, nh_to_solve);
  require_samples(npoints, nh_to_solve, bare.window);
  const auto needed = static_cast<std::size_t>(bare.window.last);
  if (h.size() < needed || eigv1.size() < needed || eigv2.size() < needed) {
    throw std::invalid_argument("the sample arrays hold fewer than npoints elements");
  }
  // Samples are numbered from 1; element k - 1 holds sample k.
  const auto at = [](const std::vector<double>& v, int k) {
    return v[static_cast<std::size_t>(k) - 1];
  };
  bare.rows.resize(static_cast<std::size_t>(bare.window.count()));
  for (int k = bare.window.first; k <= bare.window.last; ++k) {
    bare_row& row = bare.rows[static_cast<std::size_t>(k - bare.window.first)];
    const double e1 = at(eigv1, k);
    const double e2 = at(eigv2, k);
    row.h = at(h, k);
    const double d = (e1 - e2) * (e1 - e2) - (4.0 * g) * g;
    // D < 0 or a NaN D: no real root, the sample goes to neither file.
    row.has_root = d >= 0.0;
    if (row.has_root) {
      row.upper = std::sqrt(d) / 2.0 + (e1 + e2) / 2.0;
      row.lower = (e1 + e2) / 2.0 - std::sqrt(d) / 2.0;
    } else {
      ++bare.without_root;
    }
  }
  return bare;
}

void print_window_lines(std::ostream& out, const bare_solution& bare) {
  write_free_line(out, {});
  out << "   Now solving the double anticrossing equation ( between h = "
      << general_field(bare.rows.front().h, 11, 4) << " and h = "
      << general_field(bare.rows.back().h, 11, 4) << ")" << '\n';
  write_free_line(out, {});
}

std::string bare_file_text(const bare_solution& bare, bool larger) {
  std::string text;
  for (const bare_row& row : bare.rows) {
    if (!row.has_root) continue;
    text += free_format_line({row.h, larger ? row.upper : row.lower});
    text += '\n';
  }
  return text;
}

void write_bare_files(const bare_solution& bare) {
  file_replacement files;
  files.stage(run_files::bare1, bare_file_text(bare, true));
  files.stage(run_files::bare2, bare_file_text(bare, false));
  files.commit();
}

void warn_samples_without_root(const bare_solution& bare, double g) {
  // Samples without a real root are no error, but they are missing from both files: say how
  // many, so that nothing is left out silently.
  if (bare.without_root == 0) return;
  warn(std::to_string(bare.without_root) + " of " + std::to_string(bare.rows.size()) +
       " samples of the window have no real bare eigenvalues (the curves are closer there than "
       "2g, with g = " +
       free_number(g) + ", or an eigenvalue is not a number) and are left out of both result "
       "files");
}

void print_closing_lines(std::ostream& out) {
  write_free_line(out, {"  The bare eigenvalues were calculated. Find the files to extract the "
                        "concavity  at eigenvalue1-bare.dat and eigenvalue2-bare.dat. "});
  write_free_line(out, {});
  write_free_line(out, {" ** The calculations finished satisfactorily. **"});
  write_free_line(out, {});
  write_free_line(out, {});
}

void solve_double_anticrossing_equation(int npoints, int nh_to_solve, double g,
                                        const std::vector<double>& h,
                                        const std::vector<double>& eigv1,
                                        const std::vector<double>& eigv2) {
  const bare_solution bare = solve_bare_eigenvalues(npoints, nh_to_solve, g, h, eigv1, eigv2);
  print_window_lines(std::cout, bare);
  write_bare_files(bare);
  warn_samples_without_root(bare, g);
  print_closing_lines(std::cout);
}
