/*
 * Each curve is fitted on its own, the two fits feed the coupling, and the coupling then goes with
 * the samples into the bare eigenvalues.
 */
#include "analysis/run_analysis.h"

coupling_result couple(const run_settings& settings, const eigenvalue_samples& samples,
                       const polynomial_fit& fit1, const polynomial_fit& fit2) {
  coupling_result coupling;
  coupling.source = coupling_source_of(settings.g);
  coupling.g = settings.g;
  if (coupling.source == coupling_source::searched) {
    coupling.search = estimate_coupling(settings.npoints, settings.degree_g, settings.nintervals,
                                        samples.h, fit1.coefs, fit2.coefs);
    // Replaces the value copied from settings.g, so later steps read coupling.g whatever its
    // source.
    coupling.g = coupling.search->g;
  }
  return coupling;
}

run_analysis analyse_run(const run_settings& settings, const eigenvalue_samples& samples) {
  run_analysis analysis;
  analysis.settings = settings;
  analysis.samples = samples;
  const int n = settings.npoints;
  analysis.fit1 = fit_polynomial(n, samples.h, samples.eigv1, settings.degree_g);
  analysis.fit2 = fit_polynomial(n, samples.h, samples.eigv2, settings.degree_g);
  analysis.coupling = couple(settings, samples, analysis.fit1, analysis.fit2);
  // Must follow couple, or g would still be its default 0.0; the fits act here only through g.
  analysis.bare = solve_bare_eigenvalues(n, settings.nh_to_solve, analysis.coupling.g, samples.h,
                                         samples.eigv1, samples.eigv2);
  return analysis;
}
