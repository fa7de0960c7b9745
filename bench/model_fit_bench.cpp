// Timing of the two-level model fit on 99999 samples (goal: under 50 ms a fit), with s and q of
// degree 2 and of degree 6.
//
// The samples: bare states e1 = 1 + 2e-5 h + 1e-10 h^2 and e2 = 1 - 1.5e-5 h coupled by
// g0 = 0.2, crossing at h = 1000.5, at the whole h from -49999 to 49999, with a noise of 1e-4
// (fixed seed) on both eigenvalues.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "model/two_level_fit.h"

namespace {

struct model_samples {
  std::vector<double> h, upper, lower;
};

model_samples make_samples() {
  model_samples s;
  std::mt19937_64 engine(12345u);
  std::normal_distribution<double> noise(0.0, 1.0e-4);
  const double g0 = 0.2;
  for (int i = -49999; i <= 49999; ++i) {
    const double h = i;
    const double u = h - 1000.5;
    const double e1 = 1.0 + 2.0e-5 * u + 1.0e-10 * u * u;
    const double e2 = 1.0 - 1.5e-5 * u;
    const double mean = (e1 + e2) / 2.0;
    const double half_gap = std::sqrt((e1 - e2) * (e1 - e2) / 4.0 + g0 * g0);
    s.h.push_back(h);
    s.upper.push_back(mean + half_gap + noise(engine));
    s.lower.push_back(mean - half_gap + noise(engine));
  }
  return s;
}

const model_samples& samples() {
  static const model_samples s = make_samples();
  return s;
}

void BM_ModelFit(benchmark::State& state) {
  const int degree = static_cast<int>(state.range(0));
  const model_samples& s = samples();
  two_level_fit fit;
  for (auto _ : state) {
    fit = fit_two_level_model(s.h, s.upper, s.lower, degree);
    benchmark::DoNotOptimize(fit.g);
  }
  state.counters["samples"] = static_cast<double>(s.h.size());
  state.counters["iterations"] = fit.iterations;
  state.counters["g"] = fit.g;
  state.counters["g_sigma"] = fit.g_sigma;
  state.counters["h_c"] = fit.h_cross;
}
BENCHMARK(BM_ModelFit)->Arg(2)->Arg(6)->Unit(benchmark::kMillisecond);

// The fit and one evaluation per sample, as the caller does to write its result files.
void BM_ModelFitAndEvaluation(benchmark::State& state) {
  const int degree = static_cast<int>(state.range(0));
  const model_samples& s = samples();
  for (auto _ : state) {
    const two_level_fit fit = fit_two_level_model(s.h, s.upper, s.lower, degree);
    double sum = 0.0;
    for (double h : s.h) sum += evaluate_two_level_model(fit, h).state1.curvature_sigma;
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_ModelFitAndEvaluation)->Arg(2)->Arg(6)->Unit(benchmark::kMillisecond);

}  // namespace
