#pragma once
// The names of the files of a run and of the later tools, all in the current directory.

namespace run_files {

// The inputs of the run.
inline constexpr const char settings[] = "JQanticrossing.in";
inline constexpr const char eigenvalue1[] = "eigenvalue1.dat";
inline constexpr const char eigenvalue2[] = "eigenvalue2.dat";

// The results of the run: the larger and the smaller bare eigenvalue.
inline constexpr const char bare1[] = "eigenvalue1-bare.dat";
inline constexpr const char bare2[] = "eigenvalue2-bare.dat";

// The results of the concavity step.
inline constexpr const char concavity1[] = "eigenvalue1-concavity.dat";
inline constexpr const char concavity2[] = "eigenvalue2-concavity.dat";

// The results of the model step: the two-level model at every sample, state by state.
inline constexpr const char model1[] = "eigenvalue1-model.dat";
inline constexpr const char model2[] = "eigenvalue2-model.dat";

// The figure of the plot.
inline constexpr const char plot[] = "anticrossing.svg";

}  // namespace run_files
