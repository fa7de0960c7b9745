/*
 * Makes text fit for a one-line message by escaping it byte by byte.
 */
#include "report/message_text.h"

#include <cstdio>

std::string escaped_text(std::string_view text, std::size_t max_length) {
  std::string result;
  std::size_t shown = 0;
  // Unsigned, so that bytes from 0x80 up compare as large values and print as two hex digits.
  for (unsigned char c : text) {
    // Counts input bytes, not output characters, so no escape is cut in half.
    if (shown == max_length) {
      result += "...";
      break;
    }
    ++shown;
    switch (c) {
      case '\t': result += "\\t"; break;
      case '\r': result += "\\r"; break;
      case '\n': result += "\\n"; break;
      case '\0': result += "\\0"; break;
      case '\\': result += "\\\\"; break;
      default:
        if (c < 0x20 || c >= 0x7f) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned>(c));
          result += buffer;
        } else {
          result += static_cast<char>(c);
        }
    }
  }
  return result;
}
