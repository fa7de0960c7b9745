#pragma once
// The analysis of a run as a value: everything the run computes, without its printing, for the
// run's own report and for every later tool (the plot, the model, the Python module).

#include <optional>

#include "anticrossing/bare_eigenvalues.h"
#include "anticrossing/coupling_search.h"
#include "curves/eigenvalue_files.h"
#include "fitting/least_squares_lapack.h"
#include "settings/settings_file.h"

// The coupling the bare eigenvalues use, and where it comes from.
struct coupling_result {
  coupling_source source = coupling_source::given;
  double g = 0.0;                           // given, as is, or searched
  std::optional<coupling_estimate> search;  // the search, when the coupling was searched for
};

struct run_analysis {
  run_settings settings;       // as read, nh_to_solve normalised
  eigenvalue_samples samples;  // h rounded as the run rounds it
  polynomial_fit fit1;         // the fit of eigv1 against h, degree degree_g
  polynomial_fit fit2;         // the fit of eigv2
  coupling_result coupling;
  bare_solution bare;          // the window and its rows
};

// The coupling of a run: settings.g as it is, or, when coupling_source_of(g) says so, the
// search over the two fits. Throws as estimate_coupling does.
coupling_result couple(const run_settings& settings, const eigenvalue_samples& samples,
                       const polynomial_fit& fit1, const polynomial_fit& fit2);

// Computes what a run computes, in the run's order, from settings (nh_to_solve normalised) and
// the samples of both curves (npoints of each): both fits, the coupling, the bare eigenvalues
// of the window. Prints and writes nothing. Throws run_error where the run would stop, with the
// run's messages.
run_analysis analyse_run(const run_settings& settings, const eigenvalue_samples& samples);
