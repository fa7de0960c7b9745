// The figure: its SVG is well-formed XML, its panels are where they should be, and the
// coordinates of what it draws map back to the data through the axes it declares. In-process
// for hand-made inputs, and end to end for the built anticrossing-plot after a real run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "plot/plot_axes.h"
#include "plot/plot_figure.h"
#include "plot/plot_inputs.h"
#include "report/free_format.h"
#include "report/run_error.h"
#include "test_support.h"
#include "two_level_model.h"

namespace {

namespace fs = std::filesystem;
using test_support::scratch_directory;

const double nan = std::numeric_limits<double>::quiet_NaN();

// --- a small, strict XML reader ---------------------------------------------------------------
// Enough of XML 1.0 for the figure: a declaration, comments, elements with quoted attributes
// (unique names), character data with the five named entities and character references. Any
// other markup, an unescaped '<' or '&', an unbalanced or misnamed end tag, or anything but
// white space after the root element is an error.

struct xml_node {
  std::string name;
  std::map<std::string, std::string> attributes;  // values with their references resolved
  std::vector<xml_node> children;
  std::string text;  // the character data directly inside, references resolved

  bool has_class(std::string_view wanted) const {
    const auto it = attributes.find("class");
    if (it == attributes.end()) return false;
    std::istringstream words(it->second);
    std::string word;
    while (words >> word) {
      if (word == wanted) return true;
    }
    return false;
  }
  std::string attribute(const std::string& key) const {
    const auto it = attributes.find(key);
    if (it == attributes.end()) {
      throw std::runtime_error("no attribute " + key + " on <" + name + ">");
    }
    return it->second;
  }
  double number(const std::string& key) const { return std::stod(attribute(key)); }
};

class xml_reader {
 public:
  explicit xml_reader(std::string_view text) : s_(text) {}

  xml_node document() {
    if (s_.substr(0, 5) == "<?xml") {
      const std::size_t end = s_.find("?>");
      if (end == std::string_view::npos) fail("unterminated XML declaration");
      pos_ = end + 2;
    }
    skip_misc();
    if (pos_ >= s_.size() || s_[pos_] != '<') fail("no root element");
    xml_node root = element();
    skip_misc();
    if (pos_ != s_.size()) fail("content after the root element");
    return root;
  }

 private:
  [[noreturn]] void fail(const std::string& why) const {
    throw std::runtime_error("not well-formed XML at offset " + std::to_string(pos_) + ": " + why);
  }
  static bool name_start(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == ':';
  }
  static bool name_char(char c) {
    return name_start(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.';
  }
  static bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  void skip_blanks() {
    while (pos_ < s_.size() && blank(s_[pos_])) ++pos_;
  }
  void skip_misc() {
    for (;;) {
      skip_blanks();
      if (s_.substr(pos_, 4) != "<!--") return;
      const std::size_t end = s_.find("-->", pos_ + 4);
      if (end == std::string_view::npos) fail("unterminated comment");
      pos_ = end + 3;
    }
  }
  std::string name() {
    if (pos_ >= s_.size() || !name_start(s_[pos_])) fail("a name expected");
    const std::size_t start = pos_;
    while (pos_ < s_.size() && name_char(s_[pos_])) ++pos_;
    return std::string(s_.substr(start, pos_ - start));
  }
  // Character data up to `stop` (not included), with references resolved; '<' is an error.
  std::string characters(char stop) {
    std::string out;
    while (pos_ < s_.size() && s_[pos_] != stop) {
      const char c = s_[pos_];
      if (c == '<') fail("unescaped '<'");
      if (c == '&') {
        const std::size_t end = s_.find(';', pos_);
        if (end == std::string_view::npos) fail("unterminated reference");
        const std::string_view ref = s_.substr(pos_ + 1, end - pos_ - 1);
        if (ref == "amp") out += '&';
        else if (ref == "lt") out += '<';
        else if (ref == "gt") out += '>';
        else if (ref == "quot") out += '"';
        else if (ref == "apos") out += '\'';
        else if (ref.size() > 1 && ref[0] == '#') out += '?';  // a character reference
        else fail("unknown reference &" + std::string(ref) + ";");
        pos_ = end + 1;
        continue;
      }
      if (static_cast<unsigned char>(c) < 0x20 && !blank(c)) fail("a control character");
      out += c;
      ++pos_;
    }
    return out;
  }
  xml_node element() {
    ++pos_;  // '<'
    xml_node node;
    node.name = name();
    for (;;) {
      const std::size_t before = pos_;
      skip_blanks();
      if (pos_ >= s_.size()) fail("unterminated start tag");
      if (s_.substr(pos_, 2) == "/>") {
        pos_ += 2;
        return node;
      }
      if (s_[pos_] == '>') {
        ++pos_;
        break;
      }
      if (pos_ == before) fail("blank expected before an attribute");
      const std::string key = name();
      skip_blanks();
      if (pos_ >= s_.size() || s_[pos_] != '=') fail("'=' expected after " + key);
      ++pos_;
      skip_blanks();
      if (pos_ >= s_.size() || (s_[pos_] != '"' && s_[pos_] != '\'')) fail("quoted value expected");
      const char quote = s_[pos_++];
      std::string value = characters(quote);
      if (pos_ >= s_.size()) fail("unterminated attribute value");
      ++pos_;
      if (!node.attributes.emplace(key, value).second) fail("attribute " + key + " given twice");
    }
    for (;;) {
      node.text += characters('<');
      if (pos_ >= s_.size()) fail("<" + node.name + "> is never closed");
      if (s_.substr(pos_, 4) == "<!--") {
        skip_misc();
        continue;
      }
      if (s_.substr(pos_, 2) == "</") {
        pos_ += 2;
        const std::string end_name = name();
        skip_blanks();
        if (pos_ >= s_.size() || s_[pos_] != '>') fail("'>' expected");
        ++pos_;
        if (end_name != node.name) fail("</" + end_name + "> closes <" + node.name + ">");
        return node;
      }
      if (s_.substr(pos_, 2) == "<!" || s_.substr(pos_, 2) == "<?") fail("unexpected markup");
      node.children.push_back(element());
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

xml_node parse_xml(const std::string& text) { return xml_reader(text).document(); }

void collect(const xml_node& node, const std::function<bool(const xml_node&)>& wanted,
             std::vector<const xml_node*>& out) {
  if (wanted(node)) out.push_back(&node);
  for (const xml_node& child : node.children) collect(child, wanted, out);
}

std::vector<const xml_node*> find_all(const xml_node& root, const std::string& name,
                                      const std::string& css_class = "") {
  std::vector<const xml_node*> out;
  const auto wanted = [&](const xml_node& n) {
    return n.name == name && (css_class.empty() || n.has_class(css_class));
  };
  collect(root, wanted, out);
  return out;
}

// The character data of a node and all its descendants.
std::string all_text(const xml_node& node) {
  std::string s = node.text;
  for (const xml_node& child : node.children) s += all_text(child);
  return s;
}

std::vector<double> numbers_of(const std::string& text) {
  std::vector<double> values;
  std::istringstream in(text);
  double v;
  while (in >> v) values.push_back(v);
  return values;
}

std::vector<std::pair<double, double>> points_of(const std::string& text) {
  std::vector<std::pair<double, double>> points;
  std::istringstream in(text);
  std::string pair;
  while (in >> pair) {
    const std::size_t comma = pair.find(',');
    points.emplace_back(std::stod(pair.substr(0, comma)), std::stod(pair.substr(comma + 1)));
  }
  return points;
}

// The axes a panel declares, and an independent linear map from its pixels back to data.
struct panel_axes {
  const xml_node* node = nullptr;
  double h_lo, h_hi, v_lo, v_hi;
  double left, top, width, height;

  explicit panel_axes(const xml_node& panel) : node(&panel) {
    const std::vector<double> h = numbers_of(panel.attribute("data-h-range"));
    const std::vector<double> v = numbers_of(panel.attribute("data-value-range"));
    const std::vector<double> box = numbers_of(panel.attribute("data-plot-area"));
    if (h.size() != 2 || v.size() != 2 || box.size() != 4) {
      throw std::runtime_error("bad panel axes");
    }
    h_lo = h[0], h_hi = h[1], v_lo = v[0], v_hi = v[1];
    left = box[0], top = box[1], width = box[2], height = box[3];
  }
  // Data value lo at the left or bottom edge, hi at the right or top edge.
  double h_of(double px) const { return h_lo + (px - left) / width * (h_hi - h_lo); }
  double v_of(double py) const { return v_lo + (top + height - py) / height * (v_hi - v_lo); }
  // What a pixel coordinate written with four decimals can be off by, in data units.
  double h_tolerance() const { return 6e-5 * (h_hi - h_lo) / width; }
  double v_tolerance() const { return 6e-5 * (v_hi - v_lo) / height; }
  // The same maps as the plot's own axis transform.
  axis_map h_map() const { return {h_lo, h_hi, left, left + width}; }
  axis_map v_map() const { return {v_lo, v_hi, top + height, top}; }
};

const xml_node* panel_by_id(const xml_node& root, const std::string& id) {
  for (const xml_node* g : find_all(root, "g", "panel")) {
    if (g->attribute("id") == id) return g;
  }
  return nullptr;
}

std::vector<std::pair<double, double>> circle_centres(const xml_node& panel,
                                                      const std::string& css_class) {
  std::vector<std::pair<double, double>> centres;
  for (const xml_node* c : find_all(panel, "circle", css_class)) {
    centres.emplace_back(c->number("cx"), c->number("cy"));
  }
  return centres;
}

// Every tick of the panel lies where its label's value maps to, the labels of an axis are
// evenly spaced round numbers, and values grow to the right and upwards.
void expect_ticks_match_labels(const panel_axes& axes) {
  for (const char* axis : {"x", "y"}) {
    SCOPED_TRACE(std::string("ticks on axis ") + axis);
    std::vector<double> values;
    std::vector<double> pixels;
    for (const xml_node* tick : find_all(*axes.node, "g", "tick")) {
      if (!tick->has_class(axis)) continue;
      const std::vector<const xml_node*> grid = find_all(*tick, "line", "grid");
      const std::vector<const xml_node*> label = find_all(*tick, "text");
      ASSERT_EQ(grid.size(), 1u);
      ASSERT_EQ(label.size(), 1u);
      values.push_back(std::stod(label[0]->text));
      pixels.push_back(grid[0]->number(std::string(axis) == "x" ? "x1" : "y1"));
    }
    ASSERT_GE(values.size(), 3u);
    for (std::size_t k = 0; k < values.size(); ++k) {
      if (std::string(axis) == "x") {
        EXPECT_NEAR(axes.h_of(pixels[k]), values[k], axes.h_tolerance());
        EXPECT_NEAR(axes.h_map().to_pixel(values[k]), pixels[k], 1e-4);
      } else {
        EXPECT_NEAR(axes.v_of(pixels[k]), values[k], axes.v_tolerance());
        EXPECT_NEAR(axes.v_map().to_pixel(values[k]), pixels[k], 1e-4);
      }
      if (k > 0) {
        const double step = values[1] - values[0];
        EXPECT_NEAR(values[k] - values[k - 1], step, 1e-9 * std::fabs(step));
        if (std::string(axis) == "x") {
          EXPECT_GT(pixels[k], pixels[k - 1]);
        } else {
          EXPECT_LT(pixels[k], pixels[k - 1]);
        }
      }
    }
    // 1, 2 or 5 times a power of ten.
    const double step = values[1] - values[0];
    const double mantissa = step / std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    EXPECT_TRUE(std::fabs(mantissa - 1) < 1e-6 || std::fabs(mantissa - 2) < 1e-6 ||
                std::fabs(mantissa - 5) < 1e-6)
        << "step " << step;
  }
}

TEST(PlotXmlChecker, AcceptsWellFormedAndRejectsMalformedText) {
  const xml_node ok = parse_xml(
      "<?xml version=\"1.0\"?>\n"
      "<svg a=\"1 &amp; 2\"><!-- c --><g class=\"x y\"><t>R &lt; 1</t></g><e/></svg>\n");
  EXPECT_EQ(ok.attribute("a"), "1 & 2");
  ASSERT_EQ(ok.children.size(), 2u);
  EXPECT_TRUE(ok.children[0].has_class("y"));
  EXPECT_EQ(ok.children[0].children[0].text, "R < 1");
  const char* bad[] = {
      "<svg><g></svg>",              // unbalanced
      "<svg><g></h></svg>",          // misnamed end tag
      "<svg>a & b</svg>",            // raw ampersand
      "<svg>a < b</svg>",            // raw less-than
      "<svg a=\"<\"/>",              // less-than in an attribute
      "<svg a=\"1\" a=\"2\"/>",      // duplicate attribute
      "<svg a=1/>",                  // unquoted value
      "<svg/><svg/>",                // two roots
      "<svg>&nbsp;</svg>",           // undeclared entity
      "<svg>",                       // never closed
  };
  for (const char* text : bad) EXPECT_THROW(parse_xml(text), std::runtime_error) << text;
}

// --- the figure of hand-made inputs -----------------------------------------------------------

// Five samples of two curves with a gap in the bare files and a concavity with one NaN sigma.
plot_inputs hand_made_inputs() {
  plot_inputs in;
  in.run.settings.npoints = 5;
  in.run.settings.degree_g = 2;
  in.run.settings.degree_concavity = 2;
  in.run.samples.h = {-20, -10, 0, 10, 20};
  in.run.samples.eigv1 = {3.0, 2.0, 1.5, 2.0, 3.0};
  in.run.samples.eigv2 = {-3.0, -2.0, nan, -2.0, -3.0};
  in.run.fit1 = {{1.5, 0.0, 0.00375}, {}, 0.99, 0};
  // A fit that leaves the plot far above and below: the line must be clipped, not overflow.
  in.run.fit2 = {{-1.5, 0.0, -0.00375, 0.0, 1e-3}, {}, nan, 0};
  in.run.coupling.source = coupling_source::searched;
  in.run.coupling.g = 1.25;
  coupling_estimate search;
  search.pair.found = true;
  search.pair.x1 = 0.5;
  search.pair.x2 = 0.5;
  search.pair.squared_distance = 6.25;
  search.distance = 2.5;
  search.g = 1.25;
  in.run.coupling.search = search;
  in.run.bare.window = {2, 4};
  in.bare1 = {{-10, 10}, {1.9, 1.9}};
  in.bare2 = {{-10, 10}, {-1.9, -1.9}};
  in.concavity1 = concavity_curve{{-10, 0, 10}, {1.9, 1.5, 1.9}, {0, 0, 0}, {0.01, 0.02, 0.01},
                                  {0.001, nan, 0.002}};
  return in;
}

TEST(PlotFigure, HandMadeInputsMapBackThroughThePanelAxes) {
  const plot_inputs in = hand_made_inputs();
  const xml_node svg = parse_xml(render_plot(in));
  EXPECT_EQ(svg.name, "svg");
  EXPECT_EQ(svg.attribute("xmlns"), "http://www.w3.org/2000/svg");
  EXPECT_EQ(svg.number("width"), 1200);
  EXPECT_EQ(svg.number("height"), 1120);  // three panels
  EXPECT_TRUE(find_all(svg, "script").empty());
  EXPECT_TRUE(find_all(svg, "image").empty());

  const xml_node* upper = panel_by_id(svg, eigenvalue_panel_id);
  const xml_node* lower = panel_by_id(svg, bare_panel_id);
  const xml_node* third = panel_by_id(svg, concavity_panel_id);
  ASSERT_TRUE(upper && lower && third);
  const panel_axes a(*upper), b(*lower), c(*third);
  // The panels share the h axis and are stacked from the top.
  EXPECT_EQ(a.h_lo, b.h_lo);
  EXPECT_EQ(a.h_hi, c.h_hi);
  EXPECT_LT(a.top + a.height, b.top);
  EXPECT_LT(b.top + b.height, c.top);
  EXPECT_LE(c.top + c.height + 40, 1120);
  for (const panel_axes* p : {&a, &b, &c}) expect_ticks_match_labels(*p);

  // Markers: every finite sample once, the NaN one left out.
  const auto m1 = circle_centres(*upper, "curve1");
  const auto m2 = circle_centres(*upper, "curve2");
  ASSERT_EQ(m1.size(), 5u);
  ASSERT_EQ(m2.size(), 4u);
  for (std::size_t k = 0; k < 5; ++k) {
    EXPECT_NEAR(a.h_of(m1[k].first), in.run.samples.h[k], a.h_tolerance());
    EXPECT_NEAR(a.v_of(m1[k].second), in.run.samples.eigv1[k], a.v_tolerance());
  }
  EXPECT_NEAR(a.h_of(m2[2].first), 10, a.h_tolerance());
  EXPECT_NEAR(a.v_of(m2[2].second), -2.0, a.v_tolerance());

  // The fits: points of the polynomial, the wild one kept within a plot height of the frame.
  const std::vector<const xml_node*> fit1 = find_all(*upper, "polyline", "fit");
  ASSERT_GE(fit1.size(), 2u);
  for (const xml_node* line : fit1) {
    for (const auto& [px, py] : points_of(line->attribute("points"))) {
      EXPECT_GE(py, a.top - a.height - 1e-3);
      EXPECT_LE(py, a.top + 2 * a.height + 1e-3);
      if (line->has_class("curve1")) {
        const double h = a.h_of(px);
        EXPECT_GE(h, -20 - a.h_tolerance());
        EXPECT_LE(h, 20 + a.h_tolerance());
        EXPECT_NEAR(a.v_of(py), 1.5 + 0.00375 * h * h, 1e-4);
      }
    }
  }

  // The closest pair: its ends on the fitted curves at x1 and x2, 2g apart.
  const std::vector<const xml_node*> segment = find_all(*upper, "line", "closest-pair");
  ASSERT_EQ(segment.size(), 1u);
  EXPECT_NEAR(a.h_of(segment[0]->number("x1")), 0.5, a.h_tolerance());
  EXPECT_NEAR(a.v_of(segment[0]->number("y1")), 1.5 + 0.00375 * 0.25, a.v_tolerance());
  EXPECT_NEAR(a.v_of(segment[0]->number("y2")), -1.5 - 0.00375 * 0.25 + 1e-3 * 0.0625,
              a.v_tolerance());
  std::string labels;
  for (const xml_node* t : find_all(*upper, "text", "coupling-label")) labels += t->text + "|";
  EXPECT_EQ(labels, "2g = 2.5|g = 1.25|");

  // The window: dashed verticals at h(2) and h(4).
  const std::vector<const xml_node*> window = find_all(*upper, "line", "window");
  ASSERT_EQ(window.size(), 2u);
  EXPECT_NEAR(a.h_of(window[0]->number("x1")), -10, a.h_tolerance());
  EXPECT_NEAR(a.h_of(window[1]->number("x1")), 10, a.h_tolerance());

  // The bare curves: the sample at h = 0 is missing, so each is two pieces of one point,
  // shown by markers alone.
  EXPECT_TRUE(find_all(*lower, "polyline", "bare").empty());
  const auto bare = circle_centres(*lower, "bare-sample");
  ASSERT_EQ(bare.size(), 4u);
  EXPECT_NEAR(b.v_of(bare[1].second), 1.9, b.v_tolerance());
  EXPECT_NEAR(b.v_of(bare[3].second), -1.9, b.v_tolerance());
  EXPECT_EQ(find_all(*lower, "polyline", "input").size(), 3u);  // curve 2 broken at its NaN

  // The concavity: bands only where sigma is finite (two pieces of one sample each).
  const std::vector<const xml_node*> bands = find_all(*third, "polygon", "band");
  ASSERT_EQ(bands.size(), 2u);
  const auto band = points_of(bands[1]->attribute("points"));
  ASSERT_EQ(band.size(), 2u);
  EXPECT_NEAR(c.h_of(band[0].first), 10, c.h_tolerance());
  EXPECT_NEAR(c.v_of(band[0].second), 0.012, c.v_tolerance());
  EXPECT_NEAR(c.v_of(band[1].second), 0.008, c.v_tolerance());
  const std::vector<const xml_node*> concavity = find_all(*third, "polyline", "concavity");
  ASSERT_EQ(concavity.size(), 1u);
  const auto line = points_of(concavity[0]->attribute("points"));
  ASSERT_EQ(line.size(), 3u);
  EXPECT_NEAR(c.v_of(line[1].second), 0.02, c.v_tolerance());

  const std::vector<const xml_node*> title = find_all(svg, "text", "title");
  ASSERT_EQ(title.size(), 1u);
  EXPECT_EQ(title[0]->text,
            "Anticrossing:  g = 1.25 (searched for)   \u00b7   R\u00b2 = 0.99 (eigenvalue1.dat), "
            "NaN (eigenvalue2.dat)");
}

TEST(PlotFigure, GivenCouplingHasNoSegmentAndTwoPanels) {
  plot_inputs in = hand_made_inputs();
  in.run.coupling = {coupling_source::given, 0.05, std::nullopt};
  in.concavity1.reset();
  const xml_node svg = parse_xml(render_plot(in));
  EXPECT_EQ(svg.number("height"), 800);
  EXPECT_TRUE(panel_by_id(svg, eigenvalue_panel_id) && panel_by_id(svg, bare_panel_id));
  EXPECT_EQ(panel_by_id(svg, concavity_panel_id), nullptr);
  EXPECT_TRUE(find_all(svg, "line", "closest-pair").empty());
  EXPECT_TRUE(find_all(svg, "text", "coupling-label").empty());
  const std::vector<const xml_node*> title = find_all(svg, "text", "title");
  ASSERT_EQ(title.size(), 1u);
  const std::string start = "Anticrossing:  g = 0.05 (from JQanticrossing.in)   \u00b7   ";
  EXPECT_EQ(title[0]->text.rfind(start, 0), 0u)
      << title[0]->text;
}

TEST(PlotFigure, DegenerateInputsStillGiveAValidDocument) {
  plot_inputs in;  // no samples at all, every value missing
  in.run.fit1.rsquared = nan;
  in.run.fit2.rsquared = nan;
  const xml_node empty = parse_xml(render_plot(in));
  EXPECT_TRUE(panel_by_id(empty, eigenvalue_panel_id) != nullptr);
  EXPECT_TRUE(find_all(empty, "circle", "sample").empty());

  // All samples at one h and one value.
  in.run.settings.npoints = 3;
  in.run.samples.h = {7, 7, 7};
  in.run.samples.eigv1 = {2, 2, 2};
  in.run.samples.eigv2 = {2, 2, 2};
  in.run.fit1.coefs = {2};
  in.run.fit2.coefs = {2};
  in.run.bare.window = {1, 3};
  in.bare1 = {{7, 7, 7}, {2, 2, 2}};
  in.bare2 = in.bare1;
  const xml_node flat = parse_xml(render_plot(in));
  const panel_axes a(*panel_by_id(flat, eigenvalue_panel_id));
  EXPECT_LT(a.h_lo, 7);
  EXPECT_GT(a.h_hi, 7);
  EXPECT_LT(a.v_lo, 2);
  EXPECT_GT(a.v_hi, 2);
  expect_ticks_match_labels(a);
  for (const auto& [cx, cy] : circle_centres(*a.node, "sample")) {
    EXPECT_NEAR(a.h_of(cx), 7, a.h_tolerance());
    EXPECT_NEAR(a.v_of(cy), 2, a.v_tolerance());
  }
}

// --- reading the concavity files ----------------------------------------------------------------

TEST(PlotInputs, ConcavityFileLinesAndTheirErrors) {
  scratch_directory dir;
  test_support::current_directory here(dir.path());
  dir.write("c.dat", " -1 1.5 0.25 2e-3 1D-4\r\n\n  0,1.25,0,2E-3,NaN\n");
  const concavity_curve c = read_concavity_curve("c.dat");
  EXPECT_EQ(c.h, (std::vector<double>{-1, 0}));
  EXPECT_EQ(c.fitted, (std::vector<double>{1.5, 1.25}));
  EXPECT_EQ(c.slope, (std::vector<double>{0.25, 0}));
  EXPECT_EQ(c.concavity, (std::vector<double>{2e-3, 2e-3}));
  EXPECT_EQ(c.sigma[0], 1e-4);
  EXPECT_TRUE(std::isnan(c.sigma[1]));

  const std::string expected5 = "expected 5 numbers (h, fitted value, slope, concavity, sigma)";
  const std::pair<std::string, std::string> bad[] = {
      {" 1 2 3 4 5\n\n 1 2 3 4\n", "c.dat, line 3: " + expected5 + ", found 4 items"},
      {" 1 2 3 4 5 6\n", "c.dat, line 1: " + expected5 + ", found 6 items"},
      {" 1 2 abc 4 5\n", "c.dat, line 1: \"abc\" is not a number (sample 1, slope expected)"},
      {" 1 2 3\t4 5\x01\n",
       "c.dat, line 1: \"5\\x01\" is not a number (sample 1, sigma expected)"},
  };
  for (const auto& [text, message] : bad) {
    dir.write("c.dat", text);
    try {
      read_concavity_curve("c.dat");
      ADD_FAILURE() << "no error for " << text;
    } catch (const run_error& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
  try {
    require_input_file("missing.dat");
    ADD_FAILURE() << "no error for a missing file";
  } catch (const run_error& e) {
    EXPECT_EQ(std::string(e.what()), "missing.dat not found: run anticrossing first");
  }
  EXPECT_FALSE(dir.exists("missing.dat"));
}

// --- end to end -------------------------------------------------------------------------------

#ifdef ANTICROSSING_PLOT_EXE

using test_support::run_program;
using test_support::run_result;

// Every file of a directory with its contents.
std::map<std::string, std::string> snapshot(const scratch_directory& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    files[entry.path().filename().string()] = dir.read(entry.path().filename().string());
  }
  return files;
}

// The names of the entries of a directory, sorted.
std::vector<std::string> names_in(const scratch_directory& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A two-level run over h = -20 ... 20 with a window of the 21 central samples (h = -10 to 10).
class PlotEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    model.h_first = -20;
    model.h_last = 20;
    model.write_curves(dir);
  }
  // Writes the settings and runs anticrossing; returns its standard output.
  std::string run_anticrossing(const std::string& extra_settings = "") {
    dir.write("JQanticrossing.in", "Nh = 41\nNhToSolveAnticrossingEquation = 21\n"
                                   "PolynomialDegreeg = 6\nNintervals = 801\n" + extra_settings);
    const run_result run = test_support::run_anticrossing(dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
  }
  run_result run_plot() { return run_program(ANTICROSSING_PLOT_EXE, {}, dir.path()); }

  // The (h, value) lines of a result file, read with the standard library.
  std::vector<std::pair<double, double>> read_two_columns(const std::string& name) {
    std::vector<std::pair<double, double>> rows;
    std::istringstream in(dir.read(name));
    double h, v;
    while (in >> h >> v) rows.emplace_back(h, v);
    return rows;
  }

  test_support::two_level_model model;
  scratch_directory dir;
};

TEST_F(PlotEndToEnd, TheRunIsDrawnAndItsCoordinatesMapBackToTheInputs) {
  const std::string run_out = run_anticrossing();
  const std::map<std::string, std::string> before = snapshot(dir);

  const run_result plot = run_plot();
  ASSERT_EQ(plot.status, 0) << plot.err;
  EXPECT_EQ(plot.out, " Plot written to anticrossing.svg\n");
  EXPECT_EQ(plot.err, "");

  // Only anticrossing.svg is new; no input changed; no temporary file is left.
  std::map<std::string, std::string> after = snapshot(dir);
  ASSERT_EQ(after.count("anticrossing.svg"), 1u);
  const std::string svg_text = after["anticrossing.svg"];
  after.erase("anticrossing.svg");
  EXPECT_EQ(after, before);

  const xml_node svg = parse_xml(svg_text);
  EXPECT_EQ(svg.number("width"), 1200);
  EXPECT_EQ(svg.number("height"), 800);
  EXPECT_EQ(svg.attribute("viewBox"), "0 0 1200 800");
  EXPECT_EQ(svg_text.find("<script"), std::string::npos);
  EXPECT_EQ(svg_text.find("href"), std::string::npos);  // nothing external
  const xml_node* upper = panel_by_id(svg, eigenvalue_panel_id);
  const xml_node* lower = panel_by_id(svg, bare_panel_id);
  ASSERT_TRUE(upper != nullptr);
  ASSERT_TRUE(lower != nullptr);
  EXPECT_EQ(panel_by_id(svg, concavity_panel_id), nullptr);
  const panel_axes a(*upper), b(*lower);
  expect_ticks_match_labels(a);
  expect_ticks_match_labels(b);

  // Every sample of both curves, in file order, at its h and eigenvalue.
  const auto m1 = circle_centres(*upper, "curve1");
  const auto m2 = circle_centres(*upper, "curve2");
  ASSERT_EQ(m1.size(), 41u);
  ASSERT_EQ(m2.size(), 41u);
  for (int s = 0; s < 41; s += 5) {
    const double h = model.h_at(s);
    EXPECT_NEAR(a.h_of(m1[s].first), h, a.h_tolerance());
    EXPECT_NEAR(a.v_of(m1[s].second), model.upper(h), a.v_tolerance());
    EXPECT_NEAR(a.h_map().to_data(m2[s].first), h, a.h_tolerance());
    EXPECT_NEAR(a.v_map().to_data(m2[s].second), model.lower(h), a.v_tolerance());
  }

  // The window of the 21 central samples.
  const std::vector<const xml_node*> window = find_all(*upper, "line", "window");
  ASSERT_EQ(window.size(), 2u);
  EXPECT_NEAR(a.h_of(window[0]->number("x1")), -10, a.h_tolerance());
  EXPECT_NEAR(a.h_of(window[1]->number("x1")), 10, a.h_tolerance());

  // The closest pair of the search: near h = 0, as long as the distance the run printed.
  const std::size_t at = run_out.find("The minimum distance is ");
  ASSERT_NE(at, std::string::npos);
  const double distance = std::stod(run_out.substr(at + 24));
  const std::size_t g_at = run_out.find("Hence    g = ");
  ASSERT_NE(g_at, std::string::npos);
  const double g = std::stod(run_out.substr(g_at + 13));
  EXPECT_NEAR(distance, 2 * model.g0, 0.01);
  const std::vector<const xml_node*> segment = find_all(*upper, "line", "closest-pair");
  ASSERT_EQ(segment.size(), 1u);
  const double x1 = a.h_of(segment[0]->number("x1")), y1 = a.v_of(segment[0]->number("y1"));
  const double x2 = a.h_of(segment[0]->number("x2")), y2 = a.v_of(segment[0]->number("y2"));
  EXPECT_NEAR(x1, 0, 1);
  EXPECT_NEAR(x2, 0, 1);
  EXPECT_NEAR(std::hypot(x1 - x2, y1 - y2), distance, 2 * (a.h_tolerance() + a.v_tolerance()));
  EXPECT_NEAR(y1, model.upper(x1), 0.01);  // on the fit of the upper curve
  char expected[64];
  std::snprintf(expected, sizeof expected, "2g = %.6g|g = %.6g|", 2 * g, g);
  std::string labels;
  for (const xml_node* t : find_all(*upper, "text", "coupling-label")) labels += t->text + "|";
  EXPECT_EQ(labels, expected);
  const std::vector<const xml_node*> title = find_all(svg, "text", "title");
  ASSERT_EQ(title.size(), 1u);
  std::snprintf(expected, sizeof expected, "g = %.6g (searched for)", g);
  EXPECT_NE(title[0]->text.find(expected), std::string::npos) << title[0]->text;
  EXPECT_NE(title[0]->text.find("R\u00b2 = "), std::string::npos);

  // The bare states, followed through their crossing: at each line of the result files, state 1
  // and state 2 hold the two values of the files, state 1 the upper one before the crossing
  // (h = -0.5 in the bundled model) and the lower one after it. The input curves faint behind.
  const auto bare1 = read_two_columns("eigenvalue1-bare.dat");
  const auto bare2 = read_two_columns("eigenvalue2-bare.dat");
  ASSERT_FALSE(bare1.empty());
  const auto drawn1 = circle_centres(*lower, "curve1");
  const auto drawn2 = circle_centres(*lower, "curve2");
  ASSERT_EQ(drawn1.size(), bare1.size());
  ASSERT_EQ(drawn2.size(), bare2.size());
  for (std::size_t k = 0; k < bare1.size(); ++k) {
    EXPECT_NEAR(b.h_of(drawn1[k].first), bare1[k].first, b.h_tolerance());
    const bool before = bare1[k].first < -0.5;
    const double state1 = before ? bare1[k].second : bare2[k].second;
    const double state2 = before ? bare2[k].second : bare1[k].second;
    EXPECT_NEAR(b.v_of(drawn1[k].second), state1, b.v_tolerance()) << "h = " << bare1[k].first;
    EXPECT_NEAR(b.v_of(drawn2[k].second), state2, b.v_tolerance()) << "h = " << bare1[k].first;
  }
  EXPECT_EQ(find_all(*lower, "polyline", "input").size(), 2u);
  EXPECT_FALSE(find_all(*lower, "polyline", "bare").empty());
  const auto crossing = find_all(*lower, "line", "crossing");
  ASSERT_EQ(crossing.size(), 1u);
  EXPECT_NEAR(b.h_of(crossing[0]->number("x1")), -0.5, 0.2);
  ASSERT_EQ(find_all(*lower, "text", "crossing-label").size(), 1u);
}

TEST_F(PlotEndToEnd, ACouplingFromTheSettingsIsShownInTheTitleWithoutASegment) {
  run_anticrossing("g = 0.19\n");
  const run_result plot = run_plot();
  ASSERT_EQ(plot.status, 0) << plot.err;
  const xml_node svg = parse_xml(dir.read("anticrossing.svg"));
  EXPECT_TRUE(find_all(svg, "line", "closest-pair").empty());
  const std::vector<const xml_node*> title = find_all(svg, "text", "title");
  ASSERT_EQ(title.size(), 1u);
  EXPECT_NE(title[0]->text.find("g = 0.19 (from JQanticrossing.in)"), std::string::npos);
  // With a coupling below the true one every sample of the window has its bare pair: no gap.
  const xml_node* lower = panel_by_id(svg, bare_panel_id);
  ASSERT_TRUE(lower != nullptr);
  EXPECT_EQ(find_all(*lower, "polyline", "bare").size(), 2u);
  EXPECT_EQ(circle_centres(*lower, "bare-sample").size(), 42u);
}

TEST_F(PlotEndToEnd, AMissingInputEndsWithStatus2AndWritesNothing) {
  run_anticrossing();
  // The settings and eigenvalue files are the user's own: no program writes them.
  const auto own_input = [](const std::string& name) {
    return "anticrossing-plot: " + name +
           " not found: it is one of your own input files, which anticrossing reads and no "
           "program writes; run anticrossing-plot in the directory of your data and of the run\n";
  };
  const std::pair<std::string, std::string> cases[] = {
      {"JQanticrossing.in", own_input("JQanticrossing.in")},
      {"eigenvalue1.dat", own_input("eigenvalue1.dat")},
      {"eigenvalue2.dat", own_input("eigenvalue2.dat")},
      {"eigenvalue1-bare.dat",
       "anticrossing-plot: eigenvalue1-bare.dat not found: run anticrossing first\n"},
      {"eigenvalue2-bare.dat",
       "anticrossing-plot: eigenvalue2-bare.dat not found: run anticrossing first\n"},
  };
  dir.write("anticrossing.svg", "an earlier plot");
  const std::map<std::string, std::string> complete = snapshot(dir);
  for (const auto& [name, message] : cases) {
    SCOPED_TRACE(name);
    const std::string kept = dir.read(name);
    fs::remove(dir.path() / name);
    std::map<std::string, std::string> expected = complete;
    expected.erase(name);

    const run_result plot = run_plot();
    EXPECT_EQ(plot.status, 2);
    EXPECT_EQ(plot.err, message);
    EXPECT_EQ(plot.out, "");
    EXPECT_EQ(snapshot(dir), expected);  // no file created, the earlier plot untouched
    dir.write(name, kept);
  }
}

TEST_F(PlotEndToEnd, AnUnreadableBareFileIsNamedWithItsLine) {
  run_anticrossing();
  std::string bare = dir.read("eigenvalue2-bare.dat");
  bare.insert(bare.find('\n') + 1, " 3 x\n");
  dir.write("eigenvalue2-bare.dat", bare);
  const run_result plot = run_plot();
  EXPECT_EQ(plot.status, 2);
  EXPECT_EQ(plot.err,
            "anticrossing-plot: eigenvalue2-bare.dat, line 2: \"x\" is not a number "
            "(sample 2, bare eigenvalue expected)\n");
  EXPECT_FALSE(dir.exists("anticrossing.svg"));
}

TEST_F(PlotEndToEnd, AnInputOrOutputThatIsADirectoryEndsWithStatus2AndLeavesNothing) {
  run_anticrossing();
  const std::string bare = dir.read("eigenvalue1-bare.dat");
  fs::remove(dir.path() / "eigenvalue1-bare.dat");
  fs::create_directory(dir.path() / "eigenvalue1-bare.dat");
  const run_result input = run_plot();
  EXPECT_EQ(input.status, 2);
  EXPECT_EQ(input.err,
            "anticrossing-plot: eigenvalue1-bare.dat: cannot be read: it is a directory\n");
  EXPECT_FALSE(dir.exists("anticrossing.svg"));
  fs::remove(dir.path() / "eigenvalue1-bare.dat");
  dir.write("eigenvalue1-bare.dat", bare);

  // The figure cannot replace a directory: the temporary file is removed again.
  fs::create_directory(dir.path() / "anticrossing.svg");
  const std::vector<std::string> before = names_in(dir);
  const run_result output = run_plot();
  EXPECT_EQ(output.status, 2);
  EXPECT_EQ(output.err,
            "anticrossing-plot: anticrossing.svg: cannot be written: it is a directory\n");
  EXPECT_EQ(output.out, "");
  EXPECT_EQ(names_in(dir), before);
  EXPECT_TRUE(fs::is_empty(dir.path() / "anticrossing.svg"));
}

TEST_F(PlotEndToEnd, TheModelIsDrawnWhenItsFilesExist) {
  run_anticrossing();
  const run_result without = run_plot();
  ASSERT_EQ(without.status, 0) << without.err;
  EXPECT_TRUE(find_all(parse_xml(dir.read("anticrossing.svg")), "polyline", "model").empty());

  ASSERT_EQ(run_program(ANTICROSSING_MODEL_EXE, {}, dir.path()).status, 0);
  const run_result plot = run_plot();
  ASSERT_EQ(plot.status, 0) << plot.err;
  const xml_node svg = parse_xml(dir.read("anticrossing.svg"));
  const xml_node* upper = panel_by_id(svg, eigenvalue_panel_id);
  const xml_node* lower = panel_by_id(svg, bare_panel_id);
  ASSERT_TRUE(upper != nullptr && lower != nullptr);
  // The model's eigenvalues over the upper panel follow the model's curves; its bare states,
  // dashed in the lower panel, are the model's bare lines e1 = 1.005 + 0.01 h, e2 = 0.995 - 0.01 h.
  const panel_axes a(*upper), b(*lower);
  const std::vector<const xml_node*> curves = find_all(*upper, "polyline", "model");
  ASSERT_EQ(curves.size(), 2u);
  for (const auto& [px, py] : points_of(curves[0]->attribute("points"))) {
    EXPECT_NEAR(a.v_of(py), model.upper(a.h_of(px)), 2 * a.v_tolerance());
  }
  const std::vector<const xml_node*> bare = find_all(*lower, "polyline", "model-bare");
  ASSERT_EQ(bare.size(), 2u);
  for (const auto& [px, py] : points_of(bare[0]->attribute("points"))) {
    EXPECT_NEAR(b.v_of(py), model.e2(b.h_of(px)), 2 * b.v_tolerance());  // state 1: e2
  }
  const std::vector<const xml_node*> title = find_all(svg, "text", "title");
  ASSERT_EQ(title.size(), 1u);
  EXPECT_NE(title[0]->text.find(", two-level model g = 0.2 \u00b1 "), std::string::npos)
      << title[0]->text;
}

TEST_F(PlotEndToEnd, ConcavityFilesAddAThirdPanelWithBands) {
  run_anticrossing();
  // Concavity files written here, so that the values are known: c(h) = 1e-3 (1 + h / 20) with
  // sigma = 1e-4 for curve 1 and the opposite for curve 2.
  const auto bare1 = read_two_columns("eigenvalue1-bare.dat");
  std::string one, two;
  for (const auto& [h, v] : bare1) {
    const double c = 1e-3 * (1 + h / 20);
    one += free_format_line({h, v, 0.0, c, 1e-4}) + "\n";
    two += free_format_line({h, -v, 0.0, -c, 2e-4}) + "\n";
  }
  dir.write("eigenvalue1-concavity.dat", one);
  dir.write("eigenvalue2-concavity.dat", two);

  const run_result plot = run_plot();
  ASSERT_EQ(plot.status, 0) << plot.err;
  const xml_node svg = parse_xml(dir.read("anticrossing.svg"));
  EXPECT_EQ(svg.number("height"), 1120);
  const xml_node* third = panel_by_id(svg, concavity_panel_id);
  ASSERT_TRUE(third != nullptr);
  const panel_axes c(*third);
  expect_ticks_match_labels(c);
  const std::vector<const xml_node*> bands = find_all(*third, "polygon", "band");
  ASSERT_EQ(bands.size(), 2u);
  for (int curve = 0; curve < 2; ++curve) {
    SCOPED_TRACE(curve + 1);
    const double sign = curve == 0 ? 1 : -1;
    const double sigma = curve == 0 ? 1e-4 : 2e-4;
    const auto outline = points_of(bands[curve]->attribute("points"));
    ASSERT_EQ(outline.size(), 2 * bare1.size());
    for (std::size_t k = 0; k < bare1.size(); ++k) {
      const double h = bare1[k].first;
      const double expected = sign * 1e-3 * (1 + h / 20);
      // Upper edge forwards, lower edge backwards.
      const auto& up = outline[k];
      const auto& down = outline[2 * bare1.size() - 1 - k];
      EXPECT_NEAR(c.h_of(up.first), h, c.h_tolerance());
      EXPECT_NEAR(c.v_of(up.second), expected + sigma, c.v_tolerance());
      EXPECT_NEAR(c.h_of(down.first), h, c.h_tolerance());
      EXPECT_NEAR(c.v_of(down.second), expected - sigma, c.v_tolerance());
    }
  }
  EXPECT_EQ(find_all(*third, "polyline", "concavity").size(), 2u);

  // A concavity file that cannot be read stops the plot; the earlier plot stays.
  const std::string earlier = dir.read("anticrossing.svg");
  dir.write("eigenvalue2-concavity.dat", two + " 1 2 3 4\n");
  const run_result bad = run_plot();
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "anticrossing-plot: eigenvalue2-concavity.dat, line " +
                         std::to_string(bare1.size() + 1) +
                         ": expected 5 numbers (h, fitted value, slope, concavity, sigma), "
                         "found 4 items\n");
  EXPECT_EQ(dir.read("anticrossing.svg"), earlier);
}

#ifdef ANTICROSSING_CONCAVITY_EXE
TEST_F(PlotEndToEnd, AfterTheConcavityStepThePlotHasThreePanels) {
  run_anticrossing();
  const run_result concavity = run_program(ANTICROSSING_CONCAVITY_EXE, {}, dir.path());
  ASSERT_EQ(concavity.status, 0) << concavity.err;
  const run_result plot = run_plot();
  ASSERT_EQ(plot.status, 0) << plot.err;
  const xml_node svg = parse_xml(dir.read("anticrossing.svg"));
  ASSERT_TRUE(panel_by_id(svg, concavity_panel_id) != nullptr);
  EXPECT_EQ(find_all(*panel_by_id(svg, concavity_panel_id), "polygon", "band").size(), 2u);
}
#endif

#endif  // ANTICROSSING_PLOT_EXE

}  // namespace
