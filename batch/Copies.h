#pragma once
// A copy of a drawing gets the PDF its content already gave in this run:
// the file copied (a reflink where the file system shares blocks), or hard
// linked, and put in place whole, as the engine puts a PDF (complete or not
// at all; an older file of that name stays until the new one is complete).
#include <string>

namespace vz::batch {

// Throws std::system_error (errno) when it cannot; nothing is left then.
void copyOutput(const std::string& from, const std::string& to, bool hardLink);

} // namespace vz::batch
