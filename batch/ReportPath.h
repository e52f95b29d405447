#pragma once
// A path in the report, the plan and every JSON line the batch command
// writes: JSON text is UTF-8, a Linux name is any bytes. A path that is valid
// UTF-8 is written as itself; one that is not is written readably (each byte
// that is no part of a valid sequence as U+FFFD) and, beside it under the
// key with "_base64" appended, exactly (its bytes in base64, RFC 4648). A
// reader takes the "_base64" form where there is one.
//
//   {"input":"archive/caf\ufffd.vsd","input_base64":"YXJjaGl2ZS9jYWbpLnZzZA==", ...}
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vz::batch {

bool validUtf8(std::string_view text);

void putPath(nlohmann::ordered_json& line, const std::string& key, const std::string& path);

// The exact path under key; "" when there is none.
std::string pathOf(const nlohmann::json& line, const std::string& key);

std::string base64(std::string_view bytes);
// nullopt-free: invalid text gives "".
std::string fromBase64(std::string_view text);

} // namespace vz::batch
