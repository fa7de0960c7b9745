// A whole run from fuzzed settings and eigenvalue files, in a scratch directory: the run either
// completes, with both result files written and holding exactly what the analysis of the same
// inputs computes, or stops with a one-line message and writes neither file.
//
// The input is the settings text, the first eigenvalue file and the second one, separated by the
// line "%%". Runs that would only be slow (many samples at a high degree, a fine search grid) are
// passed over: the target is after wrong results, not long ones.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "analysis/run_analysis.h"
#include "anticrossing/coupling_search.h"
#include "driver/run_driver.h"
#include "fuzz_check.h"
#include "report/run_error.h"
#include "settings/settings_file.h"

namespace {

namespace fs = std::filesystem;

void write_file(const char* name, const std::string& text) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string read_file(const char* name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The three parts of the input.
bool split(const std::string& text, std::string parts[3]) {
  std::size_t start = 0;
  for (int k = 0; k < 2; ++k) {
    const std::size_t at = text.find("\n%%\n", start);
    if (at == std::string::npos) return false;
    parts[k] = text.substr(start, at + 1 - start);
    start = at + 4;
  }
  parts[2] = text.substr(start);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const fs::path dir = fs::temp_directory_path() / ("fuzz-run-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::current_path(dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string parts[3];
  if (!split(std::string(reinterpret_cast<const char*>(data), size), parts)) return 0;

  // Pass over the runs that would only be slow.
  std::istringstream settings_text(parts[0]);
  run_settings settings;
  try {
    settings = parse_settings(settings_text, "JQanticrossing.in");
  } catch (const run_error&) {
  }
  const long long ncoefs = settings.degree_g + 1;
  if (settings.npoints > 2000 || ncoefs > 40) return 0;
  if (coupling_source_of(settings.g) == coupling_source::searched &&
      grid_size(settings.nintervals) > 3000) {
    return 0;
  }

  write_file("JQanticrossing.in", parts[0]);
  write_file("eigenvalue1.dat", parts[1]);
  write_file("eigenvalue2.dat", parts[2]);
  fs::remove("eigenvalue1-bare.dat");
  fs::remove("eigenvalue2-bare.dat");

  // The report and the warnings go nowhere: only the files and the failure are checked.
  std::ostringstream report, warnings;
  std::streambuf* previous = std::cout.rdbuf(report.rdbuf());
  std::streambuf* previous_err = std::cerr.rdbuf(warnings.rdbuf());
  bool completed = false;
  try {
    run_driver();
    completed = true;
  } catch (const run_error& e) {
    check_message(e);
  } catch (const missing_settings_file&) {
    fail("the settings file was written, yet taken as missing");
  }
  std::cout.rdbuf(previous);
  std::cerr.rdbuf(previous_err);

  const bool one = fs::exists("eigenvalue1-bare.dat");
  const bool two = fs::exists("eigenvalue2-bare.dat");
  if (one != two) fail("one result file was written without the other");
  if (completed != one) fail(completed ? "a run completed without its result files"
                                       : "a run that stopped wrote result files");
  if (!completed) return 0;

  // The analysis of the same inputs holds exactly what the run wrote.
  try {
    const run_settings read = read_settings_quietly();
    const run_analysis analysis =
        analyse_run(read, read_eigenvalue_samples(read.npoints, control_parameter::rounded));
    if (bare_file_text(analysis.bare, true) != read_file("eigenvalue1-bare.dat") ||
        bare_file_text(analysis.bare, false) != read_file("eigenvalue2-bare.dat")) {
      fail("the analysis differs from the run's result files");
    }
  } catch (const run_error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    fail("the analysis stopped on inputs the run completed");
  }
  return 0;
}
