// The model step end to end: anticrossing-model on two-level models of known g, its files, the
// settings line it gives, its errors, and the run's warning when its own g is far from the
// model's.

#include "model/model_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "report/free_format.h"
#include "settings/settings_file.h"
#include "test_support.h"
#include "two_level_model.h"

namespace {

using test_support::run_program;
using test_support::run_result;
using test_support::scratch_directory;
using test_support::split_lines;

run_result run_model_tool(const scratch_directory& dir) {
  return run_program(ANTICROSSING_MODEL_EXE, {}, dir.path());
}

// The number after `prefix` on the line of `text` that holds it.
double number_after(const std::string& text, const std::string& prefix) {
  const std::size_t at = text.find(prefix);
  EXPECT_NE(at, std::string::npos) << prefix << "\n" << text;
  if (at == std::string::npos) return std::nan("");
  return std::stod(text.substr(at + prefix.size()));
}

// The model's curves and bare states at h for a two-level model with bare lines.
struct expected_state {
  double eigenvalue, bare, slope;
};

TEST(ModelTool, TheBundledExampleGivesItsCoupling) {
  scratch_directory dir;
  const test_support::two_level_model model;
  model.write_curves(dir);
  dir.write("JQanticrossing.in", "Nh = 101\n");
  const run_result r = run_model_tool(dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NEAR(number_after(r.out, "   g = "), 0.2, 1e-9);
  EXPECT_NEAR(number_after(r.out, "cross at h_c = "), -0.5, 1e-9);
  // Straight bare lines: the curvatures at the crossing are zero to the precision of the data.
  for (const std::string& line : split_lines(r.out)) {
    if (line.find("At h_c, bare state") == std::string::npos) continue;
    EXPECT_NE(line.find("(zero to the precision of the data)"), std::string::npos) << line;
  }
  EXPECT_NE(r.out.find("slope -0.0099999"), std::string::npos) << r.out;
  // The run's own g is 0.7 % above the model's: said, but not called a difference.
  EXPECT_NE(r.out.find("% above the model's"), std::string::npos);
  EXPECT_EQ(r.out.find("differs from the model's"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("set in JQanticrossing.in:   g = 0.2\n"), std::string::npos) << r.out;

  // The files: state 1 is the upper bare state at h = -50, e2 = 0.995 - 0.01 h, with E1.
  const std::vector<std::string> one = split_lines(dir.read("eigenvalue1-model.dat"));
  const std::vector<std::string> two = split_lines(dir.read("eigenvalue2-model.dat"));
  ASSERT_EQ(one.size(), 101u);
  ASSERT_EQ(two.size(), 101u);
  for (std::size_t k = 0; k < one.size(); ++k) {
    std::istringstream a(one[k]), b(two[k]);
    double h, e, bare, slope, curvature, sigma;
    ASSERT_TRUE(a >> h >> e >> bare >> slope >> curvature >> sigma) << one[k];
    EXPECT_EQ(h, -50.0 + static_cast<double>(k));
    EXPECT_NEAR(e, model.upper(h), 1e-12);
    EXPECT_NEAR(bare, model.e2(h), 1e-12);
    EXPECT_NEAR(slope, model.b2, 1e-12);
    EXPECT_LE(std::fabs(curvature), 1e-15);
    ASSERT_TRUE(b >> h >> e >> bare >> slope >> curvature >> sigma) << two[k];
    EXPECT_NEAR(e, model.lower(h), 1e-12);
    EXPECT_NEAR(bare, model.e1(h), 1e-12);
  }
}

TEST(ModelTool, HIsTakenAsWritten) {
  // A sweep in steps of 0.05: the run would round it onto 3 values; the model takes it as it is.
  scratch_directory dir;
  std::string one, two;
  const double g0 = 0.05;
  for (int k = 0; k < 40; ++k) {
    const double h = 16.35 + 0.05 * k;
    const double e1 = 1 + 0.3 * (h - 17), e2 = 1 - 0.1 * (h - 17);
    const double half_gap = std::sqrt((e1 - e2) * (e1 - e2) / 4 + g0 * g0);
    one += free_format_line({h, (e1 + e2) / 2 + half_gap}) + "\n";
    two += free_format_line({h, (e1 + e2) / 2 - half_gap}) + "\n";
  }
  dir.write("eigenvalue1.dat", one);
  dir.write("eigenvalue2.dat", two);
  dir.write("JQanticrossing.in", "Nh = 40\nPolynomialDegreeModel = 1\n");
  const run_result r = run_model_tool(dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NEAR(number_after(r.out, "   g = "), g0, 1e-9);
  EXPECT_NEAR(number_after(r.out, "cross at h_c = "), 17.0, 1e-9);
  EXPECT_NE(r.out.find("40 samples from h = 16.35 to "), std::string::npos) << r.out;
}

TEST(ModelTool, TheSettingsLineReadsBackAsTheModelsG) {
  const double values[] = {0.2, 0.084987, 1e-5, 20.0, 0.20147253999864717, 123456.789, 0.0,
                           3.0e-300};
  for (const double g : values) {
    const std::string line = settings_line_for(g);
    SCOPED_TRACE(line);
    ASSERT_EQ(line.rfind("g = ", 0), 0u);
    const std::string value = line.substr(4);
    EXPECT_LE(value.size(), 18u);
    EXPECT_NE(value.find('.'), std::string::npos);
    std::istringstream in("Nh = 1\n" + line + "\n");
    const run_settings s = parse_settings(in, "JQanticrossing.in");
    EXPECT_NEAR(s.g, g, 1e-15 * std::fabs(g));
  }
}

TEST(ModelTool, ErrorsEndWithStatusTwoAndTouchNoFile) {
  struct error_case {
    const char* name;
    std::string settings;  // "" for no settings file
    int samples;           // of the two-level model written
    std::string err;
  };
  const error_case cases[] = {
      {"no settings file", "", 101,
       "anticrossing-model: JQanticrossing.in not found: it is your settings file (the number of "
       "samples Nh, and PolynomialDegreeModel); run anticrossing-model in the directory of your "
       "data\n"},
      {"a degree of 0", "Nh = 101\nPolynomialDegreeModel = 0\n", 101,
       "anticrossing-model: PolynomialDegreeModel = 0 is out of range: the degree of the model "
       "fit must be from 1 to 10\n"},
      {"a degree that is not a number", "Nh = 101\nPolynomialDegreeModel = two\n", 101,
       "anticrossing-model: JQanticrossing.in, line 2: the value \"two\" of PolynomialDegreeModel "
       "is not a whole number\n"},
      {"fewer samples than the file promises", "Nh = 102\n", 101,
       "anticrossing-model: eigenvalue1.dat: end of file at sample 102 of 102\n"},
  };
  for (const error_case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_directory dir;
    test_support::two_level_model model;
    model.write_curves(dir);
    if (!c.settings.empty()) dir.write("JQanticrossing.in", c.settings);
    dir.write("eigenvalue1-model.dat", "earlier\n");
    const run_result r = run_model_tool(dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(dir.read("eigenvalue1-model.dat"), "earlier\n");
    EXPECT_FALSE(dir.exists("eigenvalue2-model.dat"));
  }
}

TEST(ModelTool, TheRunWarnsWhenItsGIsFarFromTheModels) {
  struct warning_case {
    const char* name;
    test_support::two_level_model model;
    bool warns;
    const char* reason;
  };
  test_support::two_level_model sloped;  // bare slopes 30 and 10 per step, g0 = 20
  sloped.a1 = 0.0;
  sloped.b1 = 30.0;
  sloped.a2 = 0.3;
  sloped.b2 = 10.0;
  sloped.g0 = 20.0;
  test_support::two_level_model sharp;  // g0 = 0.005: the fits cannot follow the narrow gap
  sharp.g0 = 0.005;
  const warning_case cases[] = {
      {"the bundled example", test_support::two_level_model{}, false, ""},
      {"a sloped anticrossing", sloped, true, "the curves are sloped at their closest approach"},
      {"a sharp anticrossing", sharp, true,
       "the run's fits of degree PolynomialDegreeg = 6 flatten the anticrossing"},
  };
  for (const warning_case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_directory dir;
    c.model.write_curves(dir);
    dir.write("JQanticrossing.in", "Nh = 101\n");
    const run_result r = test_support::run_anticrossing(dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::size_t at = r.err.find("anticrossing: warning: the searched g = ");
    const std::size_t model = r.err.find("the two-level model's g = ");
    EXPECT_EQ(model != std::string::npos, c.warns) << r.err;
    if (!c.warns) continue;
    ASSERT_NE(at, std::string::npos);
    EXPECT_NEAR(number_after(r.err, "the two-level model's g = "), c.model.g0,
                1e-9 * c.model.g0);
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("anticrossing-model reports the model's g"), std::string::npos);
  }
}

}  // namespace
