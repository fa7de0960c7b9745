/*
 * Compares the h columns of two result files and throws at the first sample that tells them apart.
 * The common samples are compared value by value, then the lengths. Returning normally is the only
 * sign that the files match.
 */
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
  // Stopping at the shorter length keeps both indexings in range.
  const std::size_t common = std::min(first_h.size(), second_h.size());
  for (std::size_t k = 0; k < common; ++k) {
    if (same(first_h[k], second_h[k])) continue;
    throw run_error(pair + "sample " + std::to_string(k + 1) + " has h = " +
                    free_number(first_h[k]) + " in " + first_name + " but h = " +
                    free_number(second_h[k]) + " in " + second_name + advice);
  }
  // Every common sample agreed, so equal lengths complete the match, also for two empty lists.
  if (first_h.size() == second_h.size()) return;
  const bool first_longer = first_h.size() > second_h.size();
  const std::vector<double>& longer = first_longer ? first_h : second_h;
  // Index common exists only in the longer list: with 4 and 2 samples it is 2, reported as sample
  // 3.
  throw run_error(pair + first_name + " holds " + std::to_string(first_h.size()) +
                  " samples and " + second_name + " " + std::to_string(second_h.size()) +
                  ", so sample " + std::to_string(common + 1) + " (h = " +
                  free_number(longer[common]) + ") is missing from " +
                  (first_longer ? second_name : first_name) + advice);
}
