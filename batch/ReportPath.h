#pragma once
// A path that a report line names, as its bytes: a path that is not valid
// UTF-8 is written as text with U+FFFD in place of the bytes that are not,
// and as "<key>_base64" with its exact bytes; this gives those bytes back,
// to open the file or link to it.
#include <string>

#include <nlohmann/json.hpp>

namespace vz::batch {

// "" when the line has no such path.
std::string exactPath(const nlohmann::json& line, const std::string& key);

} // namespace vz::batch
