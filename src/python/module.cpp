// The Python module `anticrossing`: the analysis of the programs over numpy arrays, for notebooks
// and scripts. Each function computes what its program computes, with the same library code (so
// the same numbers to the last bit), and returns a plain object with named fields. A failure
// raises ValueError with the one-line message the program would print.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/run_analysis.h"
#include "concavity/bare_states.h"
#include "model/two_level_fit.h"
#include "report/entry_point.h"
#include "report/free_format.h"
#include "report/run_error.h"

namespace py = pybind11;

namespace {

using input_array = py::array_t<double, py::array::c_style | py::array::forcecast>;

// A one-dimensional array of doubles from any array-like of numbers (integers, a strided view,
// a list): numpy converts, and copies when it must.
std::vector<double> to_vector(const py::handle& values, const char* name) {
  // ensure() gives a null array when numpy cannot convert the input, instead of throwing, and
  // clears the Python error. The test that follows is therefore what turns a failed conversion
  // into a TypeError that names the argument.
  const input_array array = input_array::ensure(values);
  if (!array) throw py::type_error(std::string(name) + " must be an array of numbers");
  // A bare scalar converts to an array of 0 dimensions and is refused here too, like a matrix of
  // 2. An empty list passes, with one dimension and no values.
  if (array.ndim() != 1) {
    throw py::value_error(std::string(name) + " must be one-dimensional, not of " +
                          std::to_string(array.ndim()) + " dimensions");
  }
  // The c_style flag guarantees contiguous storage, also for a strided input, so the plain pointer
  // range covers exactly the elements. The copy holds no tie to the Python object and can be read
  // after the GIL is released.
  return std::vector<double>(array.data(), array.data() + array.size());
}

// Each call allocates a new numpy array and copies into it, so the caller owns what it gets and
// cannot alter the C++ vector through it. Creating the array needs the GIL, so this belongs in the
// property getters and not inside without_gil.
py::array_t<double> to_array(const std::vector<double>& values) {
  py::array_t<double> array(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), array.mutable_data());
  return array;
}

// Three arrays of one length, or a ValueError that names them.
void require_one_length(const std::vector<double>& h, const std::vector<double>& a,
                        const std::vector<double>& b, const char* names) {
  // Two comparisons settle all three lengths. Three empty arrays pass, since this checks agreement
  // and not a minimum. With lengths 5, 5 and 4 the message reads "h, e1 and e2 hold 5, 5 and 4
  // values: ...".
  if (h.size() == a.size() && h.size() == b.size()) return;
  throw py::value_error(std::string(names) + " hold " + std::to_string(h.size()) + ", " +
                        std::to_string(a.size()) + " and " + std::to_string(b.size()) +
                        " values: they must be of one length");
}

// Runs `compute` without the GIL, turning the programs' failures into ValueError.
template <typename Compute>
auto without_gil(Compute compute) {
  // The callers convert their inputs to C++ vectors first and return plain C++ structs, because
  // `compute` must not touch a Python object while the GIL is released. Only run_error is
  // translated here; other exceptions go on to pybind11, which maps std::bad_alloc to MemoryError
  // and other std::exception types to RuntimeError.
  try {
    // Declared inside the try block so that its destructor takes the GIL back before a handler
    // runs. On the normal path the GIL returns only after the result of `compute` has been built.
    py::gil_scoped_release release;
    return compute();
  } catch (const run_error& e) {
    throw py::value_error(e.what());
  }
}

// Six significant digits in the stream's default notation, for the reprs only: 0.123456789 gives
// 0.123457 and 1234567 gives 1.23457e+06. The fields themselves keep full precision.
std::string short_number(double value) {
  std::ostringstream out;
  out.precision(6);
  out << value;
  return out.str();
}

// --- analyse ----------------------------------------------------------------------------------

struct fit_result {
  // Constant term first, so the element at index k multiplies the k-th power, and the vector is
  // one longer than the degree.
  std::vector<double> coefficients;
  double rsquared;
  int rank_deficiency;
};

// analyse() fills this by position from the search's estimate. Three neighbouring fields share the
// type double, so reordering them would swap values without a compile error.
struct closest_pair_result {
  double x1, x2, distance;
  int nintervals;
};

// What analyse() hands back across the GIL boundary: standard C++ members only, turned into numpy
// arrays when a property is read. window_h, bare1 and bare2 run in parallel, one entry per sample
// of the window, while h covers every sample of the input.
struct analysis_result {
  std::vector<double> h;
  int degree;
  fit_result fit1, fit2;
  double g;
  std::string g_source;  // "searched", "given" or "as is"
  // Empty unless the run searched for g; pybind11/stl.h turns the empty optional into None.
  std::optional<closest_pair_result> closest_pair;
  int window_first, window_last;  // sample numbers from 1
  std::vector<double> window_h, bare1, bare2;
};

// Converts and checks the inputs with the GIL held, then builds in memory the settings and samples
// that the run works from, calls analyse_run and copies its results into an analysis_result. No
// file is read here: the arrays take the place of the eigenvalue columns.
analysis_result analyse(const py::handle& h_in, const py::handle& e1_in, const py::handle& e2_in,
                        int degree, int nintervals, std::optional<double> g, int window) {
  const std::vector<double> h_given = to_vector(h_in, "h");
  const std::vector<double> e1 = to_vector(e1_in, "e1");
  const std::vector<double> e2 = to_vector(e2_in, "e2");
  require_one_length(h_given, e1, e2, "h, e1 and e2");
  // The settings hold the number of samples as an int, so a longer array has to be refused before
  // the cast below would change its value.
  if (h_given.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    throw py::value_error("too many samples");
  }
  // Capturing by reference is fine, because the lambda runs to its end inside this call while the
  // converted vectors are still alive.
  return without_gil([&] {
    run_settings settings;
    settings.npoints = static_cast<int>(h_given.size());
    settings.npoints_set = true;
    settings.degree_g = degree;
    settings.nintervals = nintervals;
    settings.nh_to_solve = window;
    // None becomes -1.0, which lies below the -0.1 limit for a given coupling and so asks for the
    // search. A caller who passes g=-1.0 explicitly gets the same result as with None.
    settings.g = g.value_or(-1.0);
    // Must follow the assignments of both fields, since it works on the window size in relation to
    // the number of samples.
    normalise_nh_to_solve(settings.npoints, settings.nh_to_solve);

    // h rounded as the run rounds the first column of eigenvalue1.dat.
    eigenvalue_samples samples;
    for (std::size_t i = 0; i < h_given.size(); ++i) {
      // The label counts from 0 as Python does, so the third element is called h[2], unlike the
      // window's sample numbers, which start at 1.
      samples.h.push_back(round_control_parameter(h_given[i], "h[" + std::to_string(i) + "]"));
    }
    samples.eigv1 = e1;
    samples.eigv2 = e2;
    // From here on the rounded h is in use, for the fits as well as for the bare eigenvalues;
    // h_given is not read again.
    const run_analysis run = analyse_run(settings, samples);

    analysis_result result;
    // The rounded values, so that the h a caller plots against is the one the fits were made with.
    result.h = samples.h;
    result.degree = degree;
    // Filled by position, in the order in which fit_result declares its members: coefficients,
    // rsquared, rank_deficiency.
    result.fit1 = {run.fit1.coefs, run.fit1.rsquared, run.fit1.rank_deficiency};
    result.fit2 = {run.fit2.coefs, run.fit2.rsquared, run.fit2.rank_deficiency};
    result.g = run.coupling.g;
    result.g_source = run.coupling.source == coupling_source::searched ? "searched"
                      : run.coupling.source == coupling_source::given  ? "given"
                                                                       : "as is";
    // The estimate exists only if a search took place. With a given coupling closest_pair stays
    // empty, and the repr leaves the closest pair out.
    if (run.coupling.search) {
      const coupling_estimate& s = *run.coupling.search;
      result.closest_pair = closest_pair_result{s.pair.x1, s.pair.x2, s.distance, s.nintervals};
    }
    result.window_first = run.bare.window.first;
    result.window_last = run.bare.window.last;
    // A row without a real root gets NaN instead of being dropped. That keeps bare1 and bare2
    // aligned with window_h and with the window slice, and concavity() recognises such samples by
    // the NaN.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const bare_row& row : run.bare.rows) {
      result.window_h.push_back(row.h);
      result.bare1.push_back(row.has_root ? row.upper : nan);
      result.bare2.push_back(row.has_root ? row.lower : nan);
    }
    return result;
  });
}

// The degree is derived from the number of coefficients: seven coefficients mean degree 6. Rank
// deficiency is mentioned only when it is positive.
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
  // Counts the window's samples with a real root by looking for NaN in bare1 alone. That is enough
  // because analyse() sets bare1 and bare2 to NaN together. With 21 samples of which 3 have no
  // root, the text says "18 of 21".
  std::size_t with_root = 0;
  for (double v : a.bare1) with_root += std::isnan(v) ? 0u : 1u;
  return text + "), rsquared=" + short_number(a.fit1.rsquared) + " and " +
         short_number(a.fit2.rsquared) + ", window=samples " + std::to_string(a.window_first) +
         " to " + std::to_string(a.window_last) + " (" + std::to_string(with_root) + " of " +
         std::to_string(a.bare1.size()) + " with real bare eigenvalues))";
}

// --- fit_model --------------------------------------------------------------------------------

// One state of the model at every sample.
struct model_state_arrays {
  // fill_state() appends to all eight vectors once per sample, so each ends up as long as h, and
  // index i means the same sample in all of them.
  std::vector<double> eigenvalue, eigenvalue_sigma, bare, bare_sigma, slope, slope_sigma,
      curvature, curvature_sigma;
  // At the crossing (or at the smallest gap when the states do not cross).
  double slope_at_crossing = 0.0, slope_at_crossing_sigma = 0.0;
  double curvature_at_crossing = 0.0, curvature_at_crossing_sigma = 0.0;
};

// The result of fit_model(), again free of Python objects so that it can be filled without the
// GIL. `crosses` decides how the at-crossing values of both states are to be read: at the crossing
// when true, at the smallest gap when false.
struct model_result {
  std::vector<double> h;
  int degree = 0;
  double g = 0.0, g_sigma = 0.0;
  bool crosses = false;
  double h_cross = 0.0, h_cross_sigma = 0.0;
  model_state_arrays state1, state2;
  double rms_sum = 0.0, rms_difference = 0.0, rsquared_sum = 0.0, rsquared_difference = 0.0;
  int iterations = 0;
  std::vector<std::string> warnings;
};

// The model fit switches GSL's error handler, which is global: one fit at a time.
std::mutex& model_fit_lock() {
  // A function-local static is constructed on the first call, and the language makes that
  // construction safe when several threads arrive at once. Every caller gets the same mutex.
  static std::mutex lock;
  return lock;
}

// Appends one sample to every vector of the state. A quantity added to model_state_arrays needs
// its line here as well, or its array stays empty.
void fill_state(model_state_arrays& out, const model_state& s) {
  out.eigenvalue.push_back(s.eigenvalue);
  out.eigenvalue_sigma.push_back(s.eigenvalue_sigma);
  out.bare.push_back(s.bare);
  out.bare_sigma.push_back(s.bare_sigma);
  out.slope.push_back(s.slope);
  out.slope_sigma.push_back(s.slope_sigma);
  out.curvature.push_back(s.curvature);
  out.curvature_sigma.push_back(s.curvature_sigma);
}

// Unlike analyse(), this passes h to the fit unrounded. One fit yields the coupling and the
// crossing; the model is then evaluated from it at each sample and once more at the crossing or
// the smallest gap.
model_result fit_model(const py::handle& h_in, const py::handle& e1_in, const py::handle& e2_in,
                       int degree) {
  const std::vector<double> h = to_vector(h_in, "h");
  const std::vector<double> e1 = to_vector(e1_in, "e1");
  const std::vector<double> e2 = to_vector(e2_in, "e2");
  require_one_length(h, e1, e2, "h, e1 and e2");
  return without_gil([&] {
    // Taken after the GIL has been released, so a thread that waits for its turn does not stop
    // other Python threads. It is let go when the lambda returns, before without_gil takes the GIL
    // back, so no thread waits for the GIL while holding this mutex.
    const std::lock_guard<std::mutex> one_at_a_time(model_fit_lock());
    const two_level_fit fit = fit_two_level_model(h, e1, e2, degree);
    model_result r;
    r.h = h;
    r.degree = degree;
    r.g = fit.g;
    r.g_sigma = fit.g_sigma;
    r.crosses = fit.crosses_in_range;
    r.h_cross = fit.h_cross;
    r.h_cross_sigma = fit.h_cross_sigma;
    // Evaluating the model sample by sample in the order of h keeps the arrays of both states
    // aligned with r.h.
    for (double x : h) {
      const model_point p = evaluate_two_level_model(fit, x);
      fill_state(r.state1, p.state1);
      fill_state(r.state2, p.state2);
    }
    // Without a crossing inside the range there is no crossing point to evaluate, so the place of
    // the smallest gap stands in. The slope and curvature "at the crossing" are thus filled in
    // either way.
    const model_point at = fit.crosses_in_range ? two_level_model_at_crossing(fit)
                                                : evaluate_two_level_model(fit, fit.h_smallest_gap);
    // The pairs hold pointers, so copying them in the loop is harmless and the assignments reach
    // r.state1 and r.state2 themselves.
    for (auto [state, point] :
         {std::pair{&r.state1, &at.state1}, std::pair{&r.state2, &at.state2}}) {
      state->slope_at_crossing = point->slope;
      state->slope_at_crossing_sigma = point->slope_sigma;
      state->curvature_at_crossing = point->curvature;
      state->curvature_at_crossing_sigma = point->curvature_sigma;
    }
    r.rms_sum = fit.sum_fit.rms_residual;
    r.rms_difference = fit.difference_fit.rms_residual;
    r.rsquared_sum = fit.sum_fit.rsquared;
    r.rsquared_difference = fit.difference_fit.rsquared;
    r.iterations = fit.iterations;
    r.warnings = fit.warnings;
    return r;
  });
}

std::string repr(const model_result& m) {
  std::string text = "ModelFit(g=" + free_number(m.g) + " +/- " + short_number(m.g_sigma);
  // Tests the flag and not h_cross, which is NaN when there is no crossing and would otherwise be
  // printed as a number.
  if (m.crosses) {
    text += ", crossing at h=" + free_number(m.h_cross) + " +/- " + short_number(m.h_cross_sigma);
  } else {
    text += ", no crossing inside the range";
  }
  return text + ", degree " + std::to_string(m.degree) + ", " + std::to_string(m.h.size()) +
         " samples)";
}

// --- concavity ------------------------------------------------------------------------------

struct concavity_state {
  // One entry per sample kept by concavity(), so these arrays can be shorter than the input:
  // samples with a NaN are absent here, not marked.
  std::vector<double> h, value, fitted, slope, concavity, sigma;
  double centre_h = 0.0, centre_concavity = 0.0, centre_sigma = 0.0;
  std::string verdict;
  double rsquared = 0.0;
};

// Holds both readings' residual sums and their AIC difference next to the reading chosen, so that
// a caller can see how close the decision was. `cross` is what was asked for, `reading` is what
// came out.
struct concavity_result {
  int degree = 0;
  std::string cross;    // the choice: "auto", "yes" or "no"
  std::string reading;  // "as they stand" or "swapped"
  std::string touch;
  double crossing_h = 0.0, crossing_sigma = 0.0;
  double rss_as_they_stand = 0.0, rss_swapped = 0.0, aic_difference = 0.0;
  concavity_state state1, state2;
};

// The switch has no default, so a compiler that warns about unhandled enumerators will point here
// when one is added. The return after it covers a value outside the enumerators.
const char* touch_name(bare_curves_touch touch) {
  switch (touch) {
    case bare_curves_touch::apart: return "apart";
    case bare_curves_touch::zero_at_sample: return "zero at a sample";
    case bare_curves_touch::zero_between_samples: return "zero between samples";
    case bare_curves_touch::across_left_out: return "across samples left out";
    case bare_curves_touch::at_noise_level: return "at the noise level";
  }
  return "apart";
}

// Pairs a followed curve with its own fit: the fit is evaluated at the curve's samples for the
// arrays, and at h_mid for the centre values. The caller has to pass the curve and fit of the same
// state.
concavity_state state_of(const bare_state_curve& curve, const concavity_fit& fit) {
  concavity_state s;
  s.h = curve.h;
  s.value = curve.value;
  for (double x : curve.h) {
    const concavity_point p = evaluate_concavity(fit, x);
    s.fitted.push_back(p.fitted);
    s.slope.push_back(p.slope);
    s.concavity.push_back(p.concavity);
    s.sigma.push_back(p.sigma);
  }
  // h_mid comes from the fit and need not coincide with a sample, so the centre is evaluated
  // separately instead of being picked from the arrays.
  const concavity_point centre = evaluate_concavity(fit, fit.h_mid);
  s.centre_h = centre.h;
  s.centre_concavity = centre.concavity;
  s.centre_sigma = centre.sigma;
  // The verdict rests on the centre's concavity and its sigma alone, not on the values at the
  // other samples.
  s.verdict = concavity_verdict(centre.concavity, centre.sigma);
  s.rsquared = fit.rsquared;
  return s;
}

// Takes the two curves ordered by size, larger and smaller, and returns them as states followed
// through the crossing. state1 can therefore contain values from bare2 past the crossing when the
// reading is "swapped".
concavity_result concavity(const py::handle& h_in, const py::handle& bare1_in,
                           const py::handle& bare2_in, int degree, const std::string& cross) {
  const std::vector<double> h_given = to_vector(h_in, "h");
  const std::vector<double> b1 = to_vector(bare1_in, "bare1");
  const std::vector<double> b2 = to_vector(bare2_in, "bare2");
  require_one_length(h_given, b1, b2, "h, bare1 and bare2");
  // The comparison is exact, so "Yes" or an empty string is refused. The check comes before the
  // GIL is released and before any computing, so a mistyped choice fails at once.
  bare_states_cross choice = bare_states_cross::automatic;
  if (cross == "yes") {
    choice = bare_states_cross::yes;
  } else if (cross == "no") {
    choice = bare_states_cross::no;
  } else if (cross != "auto") {
    throw py::value_error("cross must be \"auto\", \"yes\" or \"no\", not \"" + cross +
                          "\"");
  }
  return without_gil([&] {
    // The samples without a real root (NaN in either curve) are left out, as the bare files
    // leave them out.
    bare_file_curve upper{"eigenvalue1-bare.dat", {}, {}}, lower{"eigenvalue2-bare.dat", {}, {}};
    for (std::size_t i = 0; i < h_given.size(); ++i) {
      // A NaN in one curve drops the sample from both, which keeps upper and lower on identical h
      // values. With bare1 = 5, NaN, 7 and bare2 = 1, 2, 3, the samples 5, 7 and 1, 3 remain.
      if (std::isnan(b1[i]) || std::isnan(b2[i])) continue;
      upper.h.push_back(h_given[i]);
      upper.value.push_back(b1[i]);
      lower.h.push_back(h_given[i]);
      lower.value.push_back(b2[i]);
    }
    // The choice "auto" leaves the decision between the two readings to this call; the fits it
    // returns belong to the reading it settled on.
    const bare_states states = follow_bare_states(upper, lower, degree, choice);
    concavity_result r;
    r.degree = degree;
    r.cross = bare_states_cross_name(choice);
    r.reading = states.reading == bare_reading::swapped ? "swapped" : "as they stand";
    r.touch = touch_name(states.touch);
    r.crossing_h = states.crossing_h;
    r.crossing_sigma = states.crossing_sigma;
    r.rss_as_they_stand = states.as_they_stand.rss;
    r.rss_swapped = states.swapped.rss;
    r.aic_difference = states.aic_difference;
    // Each state goes with the fit of the same number; crossing them over would compare one curve
    // with the other's polynomial.
    r.state1 = state_of(states.state1, states.fit1);
    r.state2 = state_of(states.state2, states.fit2);
    return r;
  });
}

std::string repr(const concavity_result& c) {
  std::string text = "Concavity(reading=" + c.reading;
  // crossing_h is NaN when the curves do not touch, and the crossing is then left out of the text.
  if (std::isfinite(c.crossing_h)) text += ", crossing at h=" + short_number(c.crossing_h);
  return text + ", state 1: " + short_number(c.state1.centre_concavity) + " +/- " +
         short_number(c.state1.centre_sigma) + " (" + c.state1.verdict + "), state 2: " +
         short_number(c.state2.centre_concavity) + " +/- " + short_number(c.state2.centre_sigma) +
         " (" + c.state2.verdict + "))";
}

// A field of numbers as a read-only property that gives a numpy array.
template <typename T>
void array_property(py::class_<T>& cls, const char* name, std::vector<double> T::*field,
                    const char* doc = "") {
  // The lambda captures the member pointer by value, so it stays valid after this function has
  // returned. Every read of the property makes a new array: writing to result.slope[0] changes a
  // temporary copy, and a loop does better to keep the array in a variable.
  cls.def_property_readonly(
      name, [field](const T& t) { return to_array(t.*field); }, doc);
}

}  // namespace

// Classes are registered before the functions that return them, and nested types before the
// classes that hold them, so that the signatures pybind11 generates for the docstrings show the
// Python names instead of C++ ones.
PYBIND11_MODULE(anticrossing, m) {
  m.doc() =
      "The analysis of a two-state anticrossing, as the anticrossing programs compute it: the "
      "run's polynomial fits, coupling and bare eigenvalues (analyse), the two-level model "
      "(fit_model) and the concavity of the bare states (concavity).";
  // The same string that the programs print for --version, so a notebook can record which build
  // its numbers came from.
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
                                  "The closest pair of the two fits found by the search.")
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
            // Sample numbers count from 1 with the last one included, while a slice counts from 0
            // and leaves its end out. Only the start is therefore shifted: samples 3 to 7 become
            // slice(2, 7), which picks five elements.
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

  // Kept in a variable because array_property takes the class object by reference; the scalar
  // fields are then chained onto the same object below.
  py::class_<model_state_arrays> model_state_class(
      m, "ModelState", "One state of the two-level model at every sample, with sigmas.");
  array_property(model_state_class, "eigenvalue", &model_state_arrays::eigenvalue,
                 "the model's eigenvalue (E1 for state 1, E2 for state 2)");
  array_property(model_state_class, "eigenvalue_sigma", &model_state_arrays::eigenvalue_sigma);
  array_property(model_state_class, "bare", &model_state_arrays::bare, "the bare state");
  array_property(model_state_class, "bare_sigma", &model_state_arrays::bare_sigma);
  array_property(model_state_class, "slope", &model_state_arrays::slope, "its slope de/dh");
  array_property(model_state_class, "slope_sigma", &model_state_arrays::slope_sigma);
  array_property(model_state_class, "curvature", &model_state_arrays::curvature,
                 "its curvature d2e/dh2");
  array_property(model_state_class, "curvature_sigma", &model_state_arrays::curvature_sigma);
  model_state_class
      .def_readonly("slope_at_crossing", &model_state_arrays::slope_at_crossing)
      .def_readonly("slope_at_crossing_sigma", &model_state_arrays::slope_at_crossing_sigma)
      .def_readonly("curvature_at_crossing", &model_state_arrays::curvature_at_crossing)
      .def_readonly("curvature_at_crossing_sigma", &model_state_arrays::curvature_at_crossing_sigma)
      .def("__repr__", [](const model_state_arrays& s) {
        return "ModelState(slope at the crossing " + free_number(s.slope_at_crossing) + " +/- " +
               short_number(s.slope_at_crossing_sigma) + ", curvature " +
               free_number(s.curvature_at_crossing) + " +/- " +
               short_number(s.curvature_at_crossing_sigma) + ")";
      });

  py::class_<model_result> model_class(m, "ModelFit",
                                       "The two-level model fitted to both curves.");
  array_property(model_class, "h", &model_result::h, "the control parameter, as given");
  // The nested states are handed out as references that keep the parent result alive, so a state
  // may outlive the caller's own variable for the fit. `warnings` becomes a new Python list on
  // each access.
  model_class.def_readonly("degree", &model_result::degree)
      .def_readonly("g", &model_result::g, "the coupling")
      .def_readonly("g_sigma", &model_result::g_sigma, "its one-sigma uncertainty")
      .def_readonly("crosses", &model_result::crosses,
                    "whether the bare states cross inside the range of h")
      .def_readonly("h_cross", &model_result::h_cross, "the crossing (NaN when none)")
      .def_readonly("h_cross_sigma", &model_result::h_cross_sigma)
      .def_readonly("state1", &model_result::state1,
                    "the upper bare state at the first sample, with E1")
      .def_readonly("state2", &model_result::state2, "the other bare state, with E2")
      .def_readonly("rms_sum", &model_result::rms_sum, "RMS residual of the fit of E1 + E2")
      .def_readonly("rms_difference", &model_result::rms_difference,
                    "RMS residual of the fit of E1 - E2")
      .def_readonly("rsquared_sum", &model_result::rsquared_sum)
      .def_readonly("rsquared_difference", &model_result::rsquared_difference)
      .def_readonly("iterations", &model_result::iterations)
      .def_readonly("warnings", &model_result::warnings,
                    "what anticrossing-model would warn about")
      .def("__repr__", [](const model_result& r) { return repr(r); });

  py::class_<concavity_state> state_class(m, "ConcavityState",
                                          "One bare state and its concavity fit.");
  array_property(state_class, "h", &concavity_state::h);
  array_property(state_class, "value", &concavity_state::value, "the bare state's values");
  array_property(state_class, "fitted", &concavity_state::fitted);
  array_property(state_class, "slope", &concavity_state::slope);
  array_property(state_class, "concavity", &concavity_state::concavity);
  array_property(state_class, "sigma", &concavity_state::sigma,
                 "the concavity's one-sigma uncertainty");
  state_class
      .def_readonly("centre_h", &concavity_state::centre_h)
      .def_readonly("centre_concavity", &concavity_state::centre_concavity)
      .def_readonly("centre_sigma", &concavity_state::centre_sigma)
      .def_readonly("verdict", &concavity_state::verdict)
      .def_readonly("rsquared", &concavity_state::rsquared)
      .def("__repr__", [](const concavity_state& s) {
        return "ConcavityState(" + free_number(s.centre_concavity) + " +/- " +
               short_number(s.centre_sigma) + " at h = " + free_number(s.centre_h) + ", " +
               s.verdict + ")";
      });

  py::class_<concavity_result>(m, "Concavity",
                               "The bare states followed through their crossing, and their fits.")
      .def_readonly("degree", &concavity_result::degree)
      .def_readonly("cross", &concavity_result::cross, "the choice: auto, yes or no")
      .def_readonly("reading", &concavity_result::reading,
                    "\"as they stand\" or \"swapped\" (past the crossing)")
      .def_readonly("touch", &concavity_result::touch, "how the two curves come together")
      .def_readonly("crossing_h", &concavity_result::crossing_h, "NaN when they do not touch")
      .def_readonly("crossing_sigma", &concavity_result::crossing_sigma)
      .def_readonly("rss_as_they_stand", &concavity_result::rss_as_they_stand)
      .def_readonly("rss_swapped", &concavity_result::rss_swapped)
      .def_readonly("aic_difference", &concavity_result::aic_difference,
                    "AIC(as they stand) - AIC(swapped): beyond 10 decides")
      .def_readonly("state1", &concavity_result::state1,
                    "the upper bare curve at the first sample")
      .def_readonly("state2", &concavity_result::state2)
      .def("__repr__", [](const concavity_result& c) { return repr(c); });

  // kw_only() makes everything after the three arrays a keyword: analyse(h, e1, e2, degree=4)
  // works, while analyse(h, e1, e2, 4) raises TypeError. This keeps the degree from being confused
  // with the other numeric options.
  m.def("analyse", &analyse, py::arg("h"), py::arg("e1"), py::arg("e2"), py::kw_only(),
        py::arg("degree") = 6, py::arg("nintervals") = 4097, py::arg("g") = py::none(),
        py::arg("window") = 0,
        "What anticrossing computes from the two eigenvalue curves e1(h) and e2(h): both fits of "
        "the given degree, the coupling g (searched on a grid of nintervals points when g is "
        "None; a g above -0.1 is used as given), and the bare eigenvalues over the central window "
        "of `window` samples (0: all). h is rounded to whole numbers as the run rounds it. "
        "Raises ValueError with the run's message where the run would stop.");

  // The degree here is that of s and q, not of the eigenvalue curves themselves, so it is not
  // comparable with the degree of analyse(), and the defaults differ.
  m.def("fit_model", &fit_model, py::arg("h"), py::arg("e1"), py::arg("e2"), py::kw_only(),
        py::arg("degree") = 2,
        "The two-level model E1,2 = (e1 + e2)/2 +/- sqrt(((e1 - e2)/2)^2 + g^2) fitted to both "
        "curves as anticrossing-model fits it, with s = e1 + e2 and q = e1 - e2 polynomials of "
        "the given degree: g and the crossing with their uncertainties, both bare states with "
        "slopes and curvatures at every sample. h is taken as given.");

  // `degree` applies to the fit of each bare state, and the default "auto" matches the spelling
  // concavity() tests for. Passing window_h rather than h from analyse() matters when a window is
  // set, because bare1 and bare2 then have only the window's length.
  m.def("concavity", &concavity, py::arg("h"), py::arg("bare1"), py::arg("bare2"),
        py::kw_only(), py::arg("degree") = 4, py::arg("cross") = "auto",
        "The concavity step of anticrossing-concavity on the larger (bare1) and smaller (bare2) "
        "bare eigenvalues at h: the bare states followed through their crossing (cross: \"auto\" "
        "on the evidence, \"yes\" or \"no\"), each fitted with a polynomial of the given "
        "degree. Samples where either value is NaN (no real root) are left out, as the bare "
        "files leave them out, so analyse()'s window_h, bare1 and bare2 can be passed as they "
        "are.");
}
