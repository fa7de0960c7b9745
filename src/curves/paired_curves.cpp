#include "curves/paired_curves.h"

#include <cmath>

#include "report/free_format.h"
#include "report/run_error.h"

namespace {

// Equal as values of h: the same number, or both not a number.
bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace

void require_same_h(const std::string& first_name, const std::vector<double>& first_h,
                    const std::string& second_name, const std::vector<double>& second_h,
                    const std::string& rerun) {
  const std::string pair = first_name + " and " + second_name + " are not a pair: ";
  const std::string advice = " (run " + rerun + " again to write both)";
  const std::size_t common = std::min(first_h.size(), second_h.size());
  for (std::size_t k = 0; k < common; ++k) {
    if (same(first_h[k], second_h[k])) continue;
    throw run_error(pair + "sample " + std::to_string(k + 1) + " has h = " +
                    free_number(first_h[k]) + " in the first and h = " +
                    free_number(second_h[k]) + " in the second" + advice);
  }
  if (first_h.size() == second_h.size()) return;
  const bool first_longer = first_h.size() > second_h.size();
  throw run_error(pair + (first_longer ? first_name : second_name) + " holds " +
                  std::to_string(std::max(first_h.size(), second_h.size())) + " samples and " +
                  (first_longer ? second_name : first_name) + " only " +
                  std::to_string(common) + advice);
}
