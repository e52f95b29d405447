#pragma once
// --from FILE: more inputs, one path per line, or ending in NUL with -0 (so
// that `find -print0` works for any name). In lines, a trailing carriage
// return is dropped and empty lines are skipped; NUL-separated paths are
// taken byte for byte.
#include <istream>
#include <string>
#include <vector>

namespace vz::batch {

std::vector<std::string> readInputList(std::istream& in, bool nulSeparated);

// Reads the list from a file, or from standard input for "-". Throws
// std::runtime_error with a sentence naming the list and the reason.
std::vector<std::string> readInputList(const std::string& file, bool nulSeparated);

} // namespace vz::batch
