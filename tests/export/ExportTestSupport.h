#pragma once
// Shared helpers of the export tests.
#include <string>
#include <vector>

#include "platform/testing/FakeUi.h"

namespace vz::exporting::test {

// "PushButton2_Click 144: description" for an "Application Error" message;
// the text itself for any other.
inline std::string brief(const platform::testing::ShownMessage& m) {
    if (m.style != 48) return m.text;
    const auto crlf = m.text.find("\r\n");
    const auto crcr = m.text.find("\r\r");
    const std::string location = m.text.substr(crlf + 2, crcr - crlf - 2);
    const auto at = location.find(" at line ");
    const auto dot = location.rfind('.', at);
    return location.substr(dot + 1, at - dot - 1) + " " + location.substr(at + 9) + ": " +
           m.text.substr(0, crlf);
}

inline std::vector<std::string> briefs(const platform::testing::FakeUi& ui) {
    std::vector<std::string> out;
    for (const auto& m : ui.messages) out.push_back(brief(m));
    return out;
}

} // namespace vz::exporting::test
