// The Python module `anticrossing`: the analysis of the programs over numpy arrays, for notebooks
// and scripts. Each function computes what its program computes, with the same library code (so
// the same numbers to the last bit), and returns a plain object with named fields. A failure
// raises ValueError with the one-line message the program would print.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/run_analysis.h"
#include "report/entry_point.h"
#include "report/free_format.h"
#include "report/run_error.h"

namespace py = pybind11;

namespace {

using input_array = py::array_t<double, py::array::c_style | py::array::forcecast>;

// A one-dimensional array of doubles from any array-like of numbers (integers, a strided view,
// a list): numpy converts, and copies when it must.
std::vector<double> to_vector(const py::handle& values, const char* name) {
  const input_array array = input_array::ensure(values);
  if (!array) throw py::type_error(std::string(name) + " must be an array of numbers");
  if (array.ndim() != 1) {
    throw py::value_error(std::string(name) + " must be one-dimensional, not of " +
                          std::to_string(array.ndim()) + " dimensions");
  }
  return std::vector<double>(array.data(), array.data() + array.size());
}

py::array_t<double> to_array(const std::vector<double>& values) {
  py::array_t<double> array(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), array.mutable_data());
  return array;
}

// Three arrays of one length, or a ValueError that names them.
void require_one_length(const std::vector<double>& h, const std::vector<double>& a,
                        const std::vector<double>& b, const char* names) {
  if (h.size() == a.size() && h.size() == b.size()) return;
  throw py::value_error(std::string(names) + " hold " + std::to_string(h.size()) + ", " +
                        std::to_string(a.size()) + " and " + std::to_string(b.size()) +
                        " values: they must be of one length");
}

// Runs `compute` without the GIL, turning the programs' failures into ValueError.
template <typename Compute>
auto without_gil(Compute compute) {
  try {
    py::gil_scoped_release release;
    return compute();
  } catch (const run_error& e) {
    throw py::value_error(e.what());
  }
}

std::string short_number(double value) {
  std::ostringstream out;
  out.precision(6);
  out << value;
  return out.str();
}

// --- analyse ----------------------------------------------------------------------------------

struct fit_result {
  std::vector<double> coefficients;
  double rsquared;
  int rank_deficiency;
};

struct closest_pair_result {
  double x1, x2, distance;
  int nintervals;
};

struct analysis_result {
  std::vector<double> h;
  int degree;
  fit_result fit1, fit2;
  double g;
  std::string g_source;  // "searched", "given" or "as is"
  std::optional<closest_pair_result> closest_pair;
  int window_first, window_last;  // sample numbers from 1
  std::vector<double> window_h, bare1, bare2;
};

analysis_result analyse(const py::handle& h_in, const py::handle& e1_in, const py::handle& e2_in,
                        int degree, int nintervals, std::optional<double> g, int window) {
  const std::vector<double> h_given = to_vector(h_in, "h");
  const std::vector<double> e1 = to_vector(e1_in, "e1");
  const std::vector<double> e2 = to_vector(e2_in, "e2");
  require_one_length(h_given, e1, e2, "h, e1 and e2");
  if (h_given.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    throw py::value_error("too many samples");
  }
  return without_gil([&] {
    run_settings settings;
    settings.npoints = static_cast<int>(h_given.size());
    settings.npoints_set = true;
    settings.degree_g = degree;
    settings.nintervals = nintervals;
    settings.nh_to_solve = window;
    settings.g = g.value_or(-1.0);
    normalise_nh_to_solve(settings.npoints, settings.nh_to_solve);

    // h rounded as the run rounds the first column of eigenvalue1.dat.
    eigenvalue_samples samples;
    for (std::size_t i = 0; i < h_given.size(); ++i) {
      samples.h.push_back(round_control_parameter(h_given[i], "h[" + std::to_string(i) + "]"));
    }
    samples.eigv1 = e1;
    samples.eigv2 = e2;
    const run_analysis run = analyse_run(settings, samples);

    analysis_result result;
    result.h = samples.h;
    result.degree = degree;
    result.fit1 = {run.fit1.coefs, run.fit1.rsquared, run.fit1.rank_deficiency};
    result.fit2 = {run.fit2.coefs, run.fit2.rsquared, run.fit2.rank_deficiency};
    result.g = run.coupling.g;
    result.g_source = run.coupling.source == coupling_source::searched ? "searched"
                      : run.coupling.source == coupling_source::given  ? "given"
                                                                       : "as is";
    if (run.coupling.search) {
      const coupling_estimate& s = *run.coupling.search;
      result.closest_pair = closest_pair_result{s.pair.x1, s.pair.x2, s.distance, s.nintervals};
    }
    result.window_first = run.bare.window.first;
    result.window_last = run.bare.window.last;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const bare_row& row : run.bare.rows) {
      result.window_h.push_back(row.h);
      result.bare1.push_back(row.has_root ? row.upper : nan);
      result.bare2.push_back(row.has_root ? row.lower : nan);
    }
    return result;
  });
}

std::string repr(const fit_result& f) {
  return "Fit(degree=" + std::to_string(f.coefficients.size() - 1) +
         ", rsquared=" + free_number(f.rsquared) +
         (f.rank_deficiency > 0 ? ", rank-deficient" : "") + ")";
}

std::string repr(const analysis_result& a) {
  std::string text = "Analysis(g=" + free_number(a.g) + " (" + a.g_source;
  if (a.closest_pair) {
    text += ", closest pair at h = " + short_number(a.closest_pair->x1) + " and " +
            short_number(a.closest_pair->x2);
  }
  std::size_t with_root = 0;
  for (double v : a.bare1) with_root += std::isnan(v) ? 0u : 1u;
  return text + "), rsquared=" + short_number(a.fit1.rsquared) + " and " +
         short_number(a.fit2.rsquared) + ", window=samples " + std::to_string(a.window_first) +
         " to " + std::to_string(a.window_last) + " (" + std::to_string(with_root) + " of " +
         std::to_string(a.bare1.size()) + " with real bare eigenvalues))";
}

}  // namespace

PYBIND11_MODULE(anticrossing, m) {
  m.doc() =
      "The analysis of a two-state anticrossing, as the anticrossing programs compute it: the "
      "run's polynomial fits, coupling and bare eigenvalues (analyse).";
  m.attr("__version__") = program_version();

  py::class_<fit_result>(m, "Fit", "One polynomial fit of an eigenvalue curve.")
      .def_property_readonly(
          "coefficients", [](const fit_result& f) { return to_array(f.coefficients); },
          "the coefficients, the constant term first")
      .def_readonly("rsquared", &fit_result::rsquared, "the coefficient of determination")
      .def_readonly("rank_deficiency", &fit_result::rank_deficiency,
                    "dgels' INFO for a design matrix not of full rank, 0 otherwise")
      .def("__repr__", [](const fit_result& f) { return repr(f); });

  py::class_<closest_pair_result>(m, "ClosestPair",
                                  "The closest pair of points of the two fits found by the search.")
      .def_readonly("x1", &closest_pair_result::x1, "its position on the fit of e1")
      .def_readonly("x2", &closest_pair_result::x2, "its position on the fit of e2")
      .def_readonly("distance", &closest_pair_result::distance, "their distance, 2 g")
      .def_readonly("nintervals", &closest_pair_result::nintervals, "the grid size searched")
      .def("__repr__", [](const closest_pair_result& p) {
        return "ClosestPair(x1=" + free_number(p.x1) + ", x2=" + free_number(p.x2) +
               ", distance=" + free_number(p.distance) + ", nintervals=" +
               std::to_string(p.nintervals) + ")";
      });

  py::class_<analysis_result>(m, "Analysis", "What a run of anticrossing computes.")
      .def_property_readonly(
          "h", [](const analysis_result& a) { return to_array(a.h); },
          "the control parameter, rounded to whole numbers as the run rounds it")
      .def_readonly("fit1", &analysis_result::fit1, "the fit of e1")
      .def_readonly("fit2", &analysis_result::fit2, "the fit of e2")
      .def_readonly("g", &analysis_result::g, "the coupling the bare eigenvalues use")
      .def_readonly("g_source", &analysis_result::g_source,
                    "\"searched\", \"given\", or \"as is\" (exactly -0.1)")
      .def_readonly("closest_pair", &analysis_result::closest_pair,
                    "the closest pair when g was searched, else None")
      .def_property_readonly(
          "window",
          [](const analysis_result& a) {
            return py::slice(a.window_first - 1, a.window_last, 1);
          },
          "the samples of the bare eigenvalues, as a slice of the input arrays")
      .def_property_readonly(
          "window_h", [](const analysis_result& a) { return to_array(a.window_h); },
          "h of the samples of the window")
      .def_property_readonly(
          "bare1", [](const analysis_result& a) { return to_array(a.bare1); },
          "the larger bare eigenvalue at each sample of the window, NaN without a real root")
      .def_property_readonly(
          "bare2", [](const analysis_result& a) { return to_array(a.bare2); },
          "the smaller bare eigenvalue at each sample of the window, NaN without a real root")
      .def("__repr__", [](const analysis_result& a) { return repr(a); });

  m.def("analyse", &analyse, py::arg("h"), py::arg("e1"), py::arg("e2"), py::kw_only(),
        py::arg("degree") = 6, py::arg("nintervals") = 4097, py::arg("g") = py::none(),
        py::arg("window") = 0,
        "What anticrossing computes from the two eigenvalue curves e1(h) and e2(h): both fits of "
        "the given degree, the coupling g (searched on a grid of nintervals points when g is "
        "None; a g above -0.1 is used as given), and the bare eigenvalues over the central window "
        "of `window` samples (0: all). h is rounded to whole numbers as the run rounds it. "
        "Raises ValueError with the run's message where the run would stop.");
}
