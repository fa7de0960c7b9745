#include "anticrossing/bare_eigenvalues.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

#include "report/field_layout.h"
#include "report/free_format.h"
#include "report/run_error.h"

namespace {

// One row of a table of bare eigenvalues: the sample's h and, when the equation has a real
// root there, the root.
struct bare_row {
  double h = 0.0;
  double value = 0.0;
  bool has_root = false;
};

// The system's reason for the last failed file operation.
std::string failure_reason(int error_number) {
  if (error_number == 0) return "the system gave no reason";
  return std::strerror(error_number);
}

// Writes the rows with a real root of `table` to the file `name`, emptied first, and closes it.
void write_table(const std::string& name, const std::vector<bare_row>& table) {
  errno = 0;
  std::ofstream file(name, std::ios::out | std::ios::trunc);
  if (!file.is_open()) {
    throw run_error(name + ": cannot open the file for writing: " + failure_reason(errno));
  }
  for (const bare_row& row : table) {
    if (!row.has_root) continue;
    errno = 0;
    write_free_line(file, {row.h, row.value});
    if (!file) throw run_error(name + ": cannot write the file: " + failure_reason(errno));
  }
  errno = 0;
  file.flush();
  if (!file) throw run_error(name + ": cannot write the file: " + failure_reason(errno));
  errno = 0;
  file.close();
  if (!file) throw run_error(name + ": cannot close the file: " + failure_reason(errno));
}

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

void solve_double_anticrossing_equation(int npoints, int nh_to_solve, double g,
                                        const std::vector<double>& h,
                                        const std::vector<double>& eigv1,
                                        const std::vector<double>& eigv2) {
  const sample_window window = solution_window(npoints, nh_to_solve);
  require_samples(npoints, nh_to_solve, window);
  const auto needed = static_cast<std::size_t>(window.last);
  if (h.size() < needed || eigv1.size() < needed || eigv2.size() < needed) {
    throw std::invalid_argument("the sample arrays hold fewer than npoints elements");
  }
  // Samples are numbered from 1; element k - 1 holds sample k.
  const auto at = [](const std::vector<double>& v, int k) {
    return v[static_cast<std::size_t>(k) - 1];
  };

  write_free_line(std::cout, {});
  std::cout << "   Now solving the double anticrossing equation ( between h = "
            << general_field(at(h, window.first), 11, 4) << " and h = "
            << general_field(at(h, window.last), 11, 4) << ")" << '\n';
  write_free_line(std::cout, {});

  // e1vec holds the larger root of each sample of the window, e2vec the smaller.
  const auto rows = static_cast<std::size_t>(window.count());
  std::vector<bare_row> e1vec(rows);
  std::vector<bare_row> e2vec(rows);
  for (int k = window.first; k <= window.last; ++k) {
    const auto i = static_cast<std::size_t>(k - window.first);
    const double e1 = at(eigv1, k);
    const double e2 = at(eigv2, k);
    e1vec[i].h = at(h, k);
    const double d = (e1 - e2) * (e1 - e2) - (4.0 * g) * g;
    // D < 0 or a NaN D: no real root, the sample goes to neither file.
    const bool has_root = d >= 0.0;
    if (has_root) {
      e1vec[i].value = std::sqrt(d) / 2.0 + (e1 + e2) / 2.0;
      e1vec[i].has_root = true;
    }
    e2vec[i].h = at(h, k);
    if (has_root) {
      e2vec[i].value = (e1 + e2) / 2.0 - std::sqrt(d) / 2.0;
      e2vec[i].has_root = true;
    }
  }

  write_table("eigenvalue1-bare.dat", e1vec);
  write_table("eigenvalue2-bare.dat", e2vec);

  // Samples without a real root are no error, but they are missing from both files: say how
  // many, on standard error, so that nothing is left out silently.
  std::size_t without_root = 0;
  for (const bare_row& row : e1vec) without_root += row.has_root ? 0u : 1u;
  if (without_root > 0) {
    std::cout.flush();
    std::cerr << "anticrossing: warning: " << without_root << " of " << rows
              << " samples of the window have no real bare eigenvalues (the curves are closer "
                 "there than 2g, with g = "
              << free_number(g) << ", or an eigenvalue is not a number) and are left out of "
                                   "both result files\n";
  }

  write_free_line(std::cout,
                  {"  The bare eigenvalues were calculated. Find the files to extract the "
                   "concavity  at eigenvalue1-bare.dat and eigenvalue2-bare.dat. "});
  write_free_line(std::cout, {});
  write_free_line(std::cout, {" ** The calculations finished satisfactorily. **"});
  write_free_line(std::cout, {});
  write_free_line(std::cout, {});
}
