/*
 * Builds an SVG document as one growing string, with a stack of the elements still open. The
 * constructor opens the root, open and close nest groups inside it, and finish closes what
 * remains. The depth of the stack sets the indentation. Attribute values and text are escaped as
 * they are written, but element and attribute names go in unchanged.
 */
#include "plot/svg_writer.h"

#include <cmath>
#include <cstdio>

std::string xml_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        // XML 1.0 forbids these control characters even when escaped, apart from 0x7f, which is
        // replaced as well. Bytes from 0x80 up pass through, keeping UTF-8 intact.
        if ((u < 0x20 && c != '\t' && c != '\n' && c != '\r') || u == 0x7f) {
          out += '?';
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string svg_number(double value) {
  if (!std::isfinite(value)) return "0";
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", value);
  std::string s = text;
  const std::size_t point = s.find('.');
  if (point != std::string::npos) {
    // "12.5000" is cut to "12.5", and "12.0000" loses its point too.
    std::size_t end = s.size();
    while (end > point + 1 && s[end - 1] == '0') --end;
    if (end == point + 1) --end;
    s.erase(end);
  }
  // A tiny negative such as -0.00001 prints as "-0.0000" and arrives here as "-0".
  if (s == "-0") s = "0";
  return s;
}

svg_writer::svg_writer(double width, double height) {
  out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  const std::string w = svg_number(width);
  const std::string h = svg_number(height);
  open("svg", {{"xmlns", "http://www.w3.org/2000/svg"},
               {"width", w},
               {"height", h},
               {"viewBox", "0 0 " + w + " " + h}});
}

void svg_writer::indent() { out_.append(2 * open_.size(), ' '); }

void svg_writer::start_tag(std::string_view name, const svg_attributes& attributes) {
  indent();
  out_ += '<';
  out_ += name;
  for (const auto& [key, value] : attributes) {
    out_ += ' ';
    out_ += key;
    out_ += "=\"";
    out_ += xml_escaped(value);
    out_ += '"';
  }
}

void svg_writer::open(std::string_view name, const svg_attributes& attributes) {
  start_tag(name, attributes);
  out_ += ">\n";
  open_.emplace_back(name);
}

void svg_writer::close() {
  if (open_.empty()) return;
  const std::string name = open_.back();
  // Popping before indenting aligns the end tag with its start tag.
  open_.pop_back();
  indent();
  out_ += "</" + name + ">\n";
}

void svg_writer::element(std::string_view name, const svg_attributes& attributes,
                         std::string_view text) {
  start_tag(name, attributes);
  if (text.empty()) {
    out_ += "/>\n";
    return;
  }
  // Text stays on the line of its tags, since added line breaks would become part of the content.
  out_ += '>';
  out_ += xml_escaped(text);
  out_ += "</";
  out_ += name;
  out_ += ">\n";
}

std::string svg_writer::finish() {
  while (!open_.empty()) close();
  return out_;
}

// The points (1.5, 2) and (3, 4.25) give "1.5,2 3,4.25".
std::string svg_points(const std::vector<std::pair<double, double>>& points) {
  std::string s;
  for (const auto& [x, y] : points) {
    if (!s.empty()) s += ' ';
    s += svg_number(x);
    s += ',';
    s += svg_number(y);
  }
  return s;
}
