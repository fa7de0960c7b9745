#pragma once
// Text from input files shown inside error messages.

#include <string>
#include <string_view>

// `text` with every control character and every byte outside printable ASCII shown escaped,
// so that an error message stays on one line and shows what the file really holds:
// \t, \r, \n, \0, \\ and \xNN for the others. Text longer than `max_length` characters is cut
// and ends with "...".
std::string escaped_text(std::string_view text, std::size_t max_length = 60);
