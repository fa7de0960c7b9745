// The pieces of the plot: the choice of ticks and their labels, the axis transform, the SVG
// writer's escaping and numbers, and the splitting and clipping of polylines.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "plot/plot_axes.h"
#include "plot/plot_geometry.h"
#include "plot/svg_writer.h"

namespace {

// Checks the plotting helpers one by one, mostly against results worked out by hand, with seeded
// random input for the rules that must hold over many ranges. The helpers build on each other:
// usable_range repairs the two ends of a range, choose_ticks turns ends and a target into a
// tick_scale, and tick_label needs that scale to write a tick. Likewise the indices that
// gap_breaks returns are the form in which split_at takes its cuts. The tests share only the two
// constants below, so they can run in any order.
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// One row of the tick table. The target counts intervals, not ticks, and is only a wish: -50 to 50
// with target 10 gives step 10 and 11 ticks, while target 5 gives step 20 and 5 ticks, because the
// ends are not multiples of 20.
struct tick_case {
  const char* what;
  double lo, hi;
  int target;
  double step;
  std::vector<double> ticks;
  std::vector<std::string> labels;  // of the ticks, in order (empty: not checked)
};

TEST(PlotTicks, RoundStepsOverATableOfRanges) {
  // A zero width at 3 is widened by 0.15 to 2.85 and 3.15, and step 0.05 then gives 7 ticks. One
  // end that is not finite discards the other too: -inf to 5 yields the ticks of 0 to 1.
  const std::vector<tick_case> cases = {
      {"unit range", 0, 1, 5, 0.2, {0, 0.2, 0.4, 0.6, 0.8, 1},
       {"0", "0.2", "0.4", "0.6", "0.8", "1.0"}},
      {"ends given swapped", 1, 0, 5, 0.2, {0, 0.2, 0.4, 0.6, 0.8, 1}, {}},
      {"h symmetric about 0, ten intervals", -50, 50, 10, 10,
       {-50, -40, -30, -20, -10, 0, 10, 20, 30, 40, 50},
       {"-50", "-40", "-30", "-20", "-10", "0", "10", "20", "30", "40", "50"}},
      {"h symmetric about 0, five intervals", -50, 50, 5, 20, {-40, -20, 0, 20, 40}, {}},
      {"eigenvalues", 0.4, 1.6, 6, 0.2, {0.4, 0.6, 0.8, 1, 1.2, 1.4, 1.6},
       {"0.4", "0.6", "0.8", "1.0", "1.2", "1.4", "1.6"}},
      {"negative h only", -120, -20, 5, 20, {-120, -100, -80, -60, -40, -20},
       {"-120", "-100", "-80", "-60", "-40", "-20"}},
      {"negative, not on ticks", -7.3, -2.1, 5, 1, {-7, -6, -5, -4, -3}, {}},
      // Zero width: widened by 5 % of the value around it.
      {"zero width at 3", 3, 3, 5, 0.05, {2.85, 2.9, 2.95, 3, 3.05, 3.1, 3.15},
       {"2.85", "2.90", "2.95", "3.00", "3.05", "3.10", "3.15"}},
      {"zero width at -40", -40, -40, 4, 1, {-42, -41, -40, -39, -38}, {}},
      {"zero width at 0", 0, 0, 5, 0.5, {-1, -0.5, 0, 0.5, 1}, {"-1.0", "-0.5", "0", "0.5", "1.0"}},
      {"small values", 1e-6, 3e-6, 4, 5e-7, {1e-6, 1.5e-6, 2e-6, 2.5e-6, 3e-6},
       {"1.0e-06", "1.5e-06", "2.0e-06", "2.5e-06", "3.0e-06"}},
      {"large offset", 100000, 100100, 5, 20, {100000, 100020, 100040, 100060, 100080, 100100},
       {"100000", "100020", "100040", "100060", "100080", "100100"}},
      {"large values", 0, 3e7, 6, 5e6, {0, 5e6, 1e7, 1.5e7, 2e7, 2.5e7, 3e7},
       {"0", "5.0e+06", "1.0e+07", "1.5e+07", "2.0e+07", "2.5e+07", "3.0e+07"}},
      {"concavities", -0.0012, 0.0012, 5, 0.0005, {-0.001, -0.0005, 0, 0.0005, 0.001},
       {"-0.0010", "-0.0005", "0", "0.0005", "0.0010"}},
      {"a range with no finite end", nan, 1, 5, 0.2, {0, 0.2, 0.4, 0.6, 0.8, 1}, {}},
      {"an infinite end", -inf, 5, 5, 0.2, {0, 0.2, 0.4, 0.6, 0.8, 1}, {}},
  };
  for (const tick_case& c : cases) {
    SCOPED_TRACE(c.what);
    const tick_scale scale = choose_ticks(c.lo, c.hi, c.target);
    EXPECT_EQ(scale.step, c.step);
    // Each tick is the double nearest to its decimal value, so exact comparisons hold.
    EXPECT_EQ(scale.ticks, c.ticks);
    if (!c.labels.empty()) {
      std::vector<std::string> labels;
      // The label depends on the whole scale, not on the tick alone: 1 is written "1.0" beside
      // 0.8, and 3 is written "3.00" when the step is 0.05.
      for (double t : scale.ticks) labels.push_back(tick_label(t, scale));
      EXPECT_EQ(labels, c.labels);
    }
  }
}

TEST(PlotTicks, StepIsOneTwoOrFiveTimesAPowerOfTenForManyRanges) {
  // The fixed seed repeats the same draws on each run with the same standard library, so a failing
  // range can be reproduced.
  std::mt19937 random(12345);
  std::uniform_real_distribution<double> exponent(-8, 8);
  std::uniform_real_distribution<double> unit(-1, 1);
  for (int trial = 0; trial < 2000; ++trial) {
    // Drawing the exponent rather than the value spreads the magnitudes evenly over the decades
    // from 1e-8 to 1e8.
    const double scale_of_values = std::pow(10.0, exponent(random));
    const double a = unit(random) * scale_of_values;
    // Shrinks the width by a factor between 1 and 1/1000, so that narrow ranges far from zero
    // occur too. With a scale of 100 and a draw of 0.5 the factor is about 0.032. As b adds only a
    // non-negative amount, the ends are never swapped here.
    const double narrowing = std::pow(10.0, -3 * std::fabs(unit(random)));
    const double b = a + std::fabs(unit(random)) * scale_of_values * narrowing;
    // Cycles through the targets 2 to 10.
    const int target = 2 + trial % 9;
    const tick_scale s = choose_ticks(a, b, target);
    SCOPED_TRACE(testing::Message() << "range " << a << " to " << b << ", target " << target);
    ASSERT_TRUE(s.mantissa == 1 || s.mantissa == 2 || s.mantissa == 5);
    // Compares a ratio, so one tolerance serves steps of very different sizes. A step of 0.05 has
    // mantissa 5 and exponent -2.
    EXPECT_NEAR(s.step / (s.mantissa * std::pow(10.0, s.exponent)), 1.0, 1e-12);
    // Between about target / 3.5 and target * 1.5 intervals, and never many ticks.
    const double intervals = (s.range.hi - s.range.lo) / s.step;
    // For a target of 5 these limits allow from about 1.4 to 7.5 intervals.
    EXPECT_GE(intervals, target / 3.5);
    EXPECT_LE(intervals, target * 1.5 + 1e-9);
    // Must stop the test when there are no ticks, since front() and back() below are undefined on
    // an empty vector.
    ASSERT_GE(s.ticks.size(), 1u);
    for (std::size_t k = 0; k < s.ticks.size(); ++k) {
      EXPECT_GE(s.ticks[k], s.range.lo - 1e-9 * s.step);
      EXPECT_LE(s.ticks[k], s.range.hi + 1e-9 * s.step);
      // Ticks lie on whole multiples of the step, not at offsets from the low end. The quotient
      // can be large for a narrow range far from zero, and its rounding error grows with it, hence
      // the looser tolerance.
      EXPECT_NEAR(s.ticks[k] / s.step, std::round(s.ticks[k] / s.step), 1e-6);
      if (k > 0) {
        EXPECT_NEAR(s.ticks[k] - s.ticks[k - 1], s.step, 1e-9 * s.step);
      }
    }
    // No multiple of the step inside the range is left out at either end.
    EXPECT_LT(s.ticks.front() - s.step, s.range.lo);
    EXPECT_GT(s.ticks.back() + s.step, s.range.hi);
    // Labels tell neighbouring ticks apart.
    for (std::size_t k = 1; k < s.ticks.size(); ++k) {
      // Too few digits would make neighbours look equal: 100000 and 100020 would both read
      // 1.0e+05.
      EXPECT_NE(tick_label(s.ticks[k - 1], s), tick_label(s.ticks[k], s));
    }
  }
}

TEST(PlotRanges, DegenerateAndPaddedRanges) {
  const value_range swapped = usable_range(5, -5);
  EXPECT_EQ(swapped.lo, -5);
  EXPECT_EQ(swapped.hi, 5);
  // Five per cent of 0 would still be zero width, so this case gets a fixed half-width of 1.
  const value_range zero = usable_range(0, 0);
  EXPECT_EQ(zero.lo, -1);
  EXPECT_EQ(zero.hi, 1);
  const value_range point = usable_range(-200, -200);
  EXPECT_DOUBLE_EQ(point.lo, -210);
  EXPECT_DOUBLE_EQ(point.hi, -190);
  // Too narrow to label at the size of the values: treated as zero width.
  const value_range narrow = usable_range(1e6, 1e6 + 1e-7);
  // A width of 1e-7 at 1e6 is only 1e-13 of the value, so the range is widened by 5 %, that is by
  // 50000 each way.
  EXPECT_NEAR(narrow.lo, 0.95e6, 1e-3);
  EXPECT_NEAR(narrow.hi, 1.05e6, 1e-3);
  const value_range nonfinite = usable_range(nan, nan);
  EXPECT_EQ(nonfinite.lo, 0);
  EXPECT_EQ(nonfinite.hi, 1);
  // The fraction is of the width and is added at each end: 0.02 of 100 is 2.
  const value_range padded = padded_range(-50, 50, 0.02);
  EXPECT_DOUBLE_EQ(padded.lo, -52);
  EXPECT_DOUBLE_EQ(padded.hi, 52);
  // Both ends are finite, but their difference of 3e308 overflows a double. The range handed back
  // must have a finite width, or the step could not be computed from it.
  const value_range huge = usable_range(-1.5e308, 1.5e308);
  EXPECT_TRUE(std::isfinite(huge.hi - huge.lo));
  EXPECT_FALSE(choose_ticks(huge.lo, huge.hi, 5).ticks.empty());
}

TEST(PlotAxisMap, RoundTripAndOrientation) {
  // A horizontal axis, and a vertical one whose data values grow upwards (smaller pixel rows).
  const axis_map x{-52, 52, 100, 1170};
  const axis_map y{0.4, 1.6, 416, 116};
  EXPECT_DOUBLE_EQ(x.to_pixel(-52), 100);
  EXPECT_DOUBLE_EQ(x.to_pixel(52), 1170);
  EXPECT_DOUBLE_EQ(x.to_pixel(0), 635);
  EXPECT_DOUBLE_EQ(y.to_pixel(0.4), 416);
  EXPECT_DOUBLE_EQ(y.to_pixel(1.6), 116);
  EXPECT_DOUBLE_EQ(y.to_pixel(1.0), 266);
  EXPECT_LT(y.to_pixel(1.2), y.to_pixel(1.1));

  std::mt19937 random(2024);
  // The third map has a narrow range far from zero, the fourth tiny values on a reversed pixel
  // axis. Only pixels are reversed, as the distribution below needs data_lo not above data_hi.
  const axis_map maps[] = {x, y, {-1e5, -9.9e4, 0, 800}, {1e-7, 3e-7, 700, 400}};
  for (const axis_map& m : maps) {
    std::uniform_real_distribution<double> values(m.data_lo, m.data_hi);
    for (int k = 0; k < 200; ++k) {
      const double v = values(random);
      const double span = m.data_hi - m.data_lo;
      // The tolerance has one part for the span and one for the size of the value, which matters
      // when the value is much larger than the span: near -1e5 with a span of 1000 it is about
      // 1.1e-9.
      EXPECT_NEAR(m.to_data(m.to_pixel(v)), v, 1e-12 * std::fabs(span) + 1e-15 * std::fabs(v));
      // Dividing by 199 makes k = 0 and k = 199 land on the two ends of the axis.
      const double p = m.pixel_lo + (m.pixel_hi - m.pixel_lo) * k / 199.0;
      EXPECT_NEAR(m.to_pixel(m.to_data(p)), p, 1e-9);
    }
  }
}

TEST(PlotSvgWriter, NumbersAndEscapes) {
  // Numbers are rounded to four decimals and lose their trailing zeros. What rounds to zero from
  // below must not keep its sign, and values that are not finite become 0, since nan or inf is no
  // valid SVG coordinate.
  const std::pair<double, const char*> numbers[] = {
      {12.5, "12.5"},        {-3, "-3"},        {0, "0"},          {-0.0, "0"},
      {0.00004, "0"},        {-0.00004, "0"},   {0.0001, "0.0001"}, {-2.00006, "-2.0001"},
      {120.576923, "120.5769"}, {1234567, "1234567"}, {nan, "0"}, {inf, "0"},
  };
  for (const auto& [value, shown] : numbers) EXPECT_EQ(svg_number(value), shown) << value;

  EXPECT_EQ(xml_escaped("a<b & \"c\" 'd' >"), "a&lt;b &amp; &quot;c&quot; &apos;d&apos; &gt;");
  // Control characters such as \x01 are not allowed in XML 1.0 even as references, so they are
  // replaced, not escaped; the tab is legal and stays.
  EXPECT_EQ(xml_escaped(std::string("x\x01y\x7fz\tw", 7)), "x?y?z\tw");
  EXPECT_EQ(xml_escaped("\u00b1 1\u03c3"), "\u00b1 1\u03c3");  // UTF-8 passes unchanged

  svg_writer svg(1200, 800);
  svg.open("g", {{"class", "a&b"}});
  svg.element("text", {{"x", "1"}}, "R < 1 & \"2g\"");
  // An element given no text closes itself with "/>".
  svg.element("line", {{"x1", "0"}});
  const std::string doc = svg.finish();  // closes the group and the document
  EXPECT_EQ(doc,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1200\" height=\"800\" "
            "viewBox=\"0 0 1200 800\">\n"
            "  <g class=\"a&amp;b\">\n"
            "    <text x=\"1\">R &lt; 1 &amp; &quot;2g&quot;</text>\n"
            "    <line x1=\"0\"/>\n"
            "  </g>\n"
            "</svg>\n");
  EXPECT_EQ(svg_points({{1, 2.5}, {-0.25, 3}}), "1,2.5 -0.25,3");
}

TEST(PlotGeometry, FiniteRunsAndClipping) {
  // A point with either coordinate not finite ends the run and is dropped. The last one here
  // leaves no empty run behind.
  const std::vector<plot_run> runs = finite_runs({{0, 1}, {1, nan}, {2, 3}, {3, 4}, {inf, 0}});
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0], (plot_run{{0, 1}}));
  EXPECT_EQ(runs[1], (plot_run{{2, 3}, {3, 4}}));

  // Out of the band and back: two parts that end and start on its edge.
  const std::vector<plot_run> out_and_back = clip_to_rows({{0, 5}, {1, 15}, {2, 5}}, 0, 10);
  ASSERT_EQ(out_and_back.size(), 2u);
  // The cut is interpolated: from 5 to 15 the segment meets row 10 halfway, at x = 0.5.
  EXPECT_EQ(out_and_back[0], (plot_run{{0, 5}, {0.5, 10}}));
  EXPECT_EQ(out_and_back[1], (plot_run{{1.5, 10}, {2, 5}}));
  // Through the whole band in one segment.
  const std::vector<plot_run> through = clip_to_rows({{0, -5}, {1, 15}}, 0, 10);
  ASSERT_EQ(through.size(), 1u);
  // The segment climbs 20 rows from -5, so it meets row 0 after 5/20 and row 10 after 15/20 of its
  // length.
  EXPECT_EQ(through[0], (plot_run{{0.25, 0}, {0.75, 10}}));
  // Inside: unchanged; outside on one side: nothing.
  EXPECT_EQ(clip_to_rows({{0, 1}, {1, 2}, {2, 3}}, 0, 10),
            (std::vector<plot_run>{{{0, 1}, {1, 2}, {2, 3}}}));
  EXPECT_TRUE(clip_to_rows({{0, 11}, {1, 20}}, 0, 10).empty());
  // A lone point inside the band survives as a run of one.
  EXPECT_EQ(clip_to_rows({{4, 4}}, 0, 10).size(), 1u);
}

TEST(PlotGeometry, BreaksWhereTheBareFileLeavesOutSamples) {
  const std::vector<double> window = {-2, -1, 0, 1, 2};
  // Each break is the index, in the first list, of the first sample after a gap: 0 is left out,
  // and the next sample, 1, has index 2.
  EXPECT_EQ(gap_breaks({-2, -1, 1, 2}, window), (std::vector<std::size_t>{2}));
  EXPECT_EQ(gap_breaks({-2, 2}, window), (std::vector<std::size_t>{1}));
  EXPECT_EQ(gap_breaks({-2, 0, 2}, window), (std::vector<std::size_t>{1, 2}));
  EXPECT_TRUE(gap_breaks(window, window).empty());
  EXPECT_TRUE(gap_breaks({-1, 0}, window).empty());  // left out at the ends: nothing to join
  EXPECT_TRUE(gap_breaks({-1, 7}, window).empty());  // not from this window
  EXPECT_TRUE(gap_breaks({1, 0}, window).empty());   // out of order
  // Repeated h values in the window are matched in order.
  EXPECT_EQ(gap_breaks({0, 0, 1}, {0, 0, 5, 1}), (std::vector<std::size_t>{2}));

  // The point at the break index starts the second part and is not repeated in the first, so no
  // line bridges the gap from -1 to 1.
  const std::vector<plot_run> parts = split_at({{-2, 1}, {-1, 2}, {1, 3}, {2, 4}}, {2});
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0], (plot_run{{-2, 1}, {-1, 2}}));
  EXPECT_EQ(parts[1], (plot_run{{1, 3}, {2, 4}}));
}

}  // namespace
