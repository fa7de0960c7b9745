#pragma once
// A small writer of self-contained SVG documents: elements with attributes and escaped text,
// kept balanced by a stack of open elements.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// `text` made safe inside XML character data and attribute values: & < > " ' become entity
// references, and characters XML 1.0 does not allow (control characters other than tab, line
// feed and carriage return) become '?'.
std::string xml_escaped(std::string_view text);

// A coordinate or length in an SVG attribute: fixed notation with at most four decimals,
// trailing zeros dropped ("12.5", "-3", "0.0001"), never "-0". Non-finite values, which no
// caller should pass, are written as 0 so that the document stays valid.
std::string svg_number(double value);

// A list of attributes, name and value; values are escaped when written.
using svg_attributes = std::vector<std::pair<std::string, std::string>>;

class svg_writer {
 public:
  // Starts a document of the given size in pixels (the XML declaration and the <svg> element
  // with its namespace, size and viewBox).
  svg_writer(double width, double height);

  // Opens an element that will hold others; close it with close().
  void open(std::string_view name, const svg_attributes& attributes = {});
  // Closes the innermost open element.
  void close();
  // A complete element: empty when `text` is empty, otherwise holding the escaped text.
  void element(std::string_view name, const svg_attributes& attributes,
               std::string_view text = {});

  // Closes every element still open and returns the document.
  std::string finish();

 private:
  void start_tag(std::string_view name, const svg_attributes& attributes);
  void indent();

  std::string out_;
  std::vector<std::string> open_;
};

// The points attribute of a polyline or polygon: "x,y x,y ...".
std::string svg_points(const std::vector<std::pair<double, double>>& points);
