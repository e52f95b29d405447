#pragma once
// Paths and sentences as the terminal and the log may show them: a file name
// is the user's bytes, and a name holding an escape sequence must not move
// the cursor, recolour the screen or retitle the window when it is printed.
#include <string>
#include <string_view>

namespace vz::platform::posix {

// Control characters (C0, DEL and C1) and bytes that are not UTF-8 become
// visible escapes: "\n", "\t", "\x1b", "\u009b", "\xff". Line breaks are
// kept as they are when keepLineBreaks (a message of several lines).
std::string printable(std::string_view text, bool keepLineBreaks = false);

} // namespace vz::platform::posix
