// printf-style formatting into a std::string.
//
// The program's texts are printf formats ("%5.2lf", "%9.7lf", "%d", "%s"),
// reproduced exactly; this helper applies them with the C library's own
// conversions so that every printed figure rounds as the C library rounds it.
#pragma once

#include <string>

namespace yieldsim {

// Returns the text that printf would write for `format` and its arguments.
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace yieldsim
