#pragma once
// The procedures that report failures in the "Application Error" message:
// each has one fixed location text and its numbered lines, in written order.
#include <initializer_list>
#include <string_view>
#include <vector>

namespace vz::shell {

struct Procedure {
    std::string_view name;
    std::string_view location;  // ends in exactly one blank
    std::vector<int> lines;     // in the order they are written

    bool hasLine(int line) const;
};

namespace procedures {
extern const Procedure Form_Load;
extern const Procedure PushButton1_Click;
extern const Procedure PushButton2_Click;
extern const Procedure PushButton3_Click;
extern const Procedure PushButton4_Click;
extern const Procedure PushButton5_Click;
extern const Procedure PushButton6_Click;
extern const Procedure PushButton7_Click;
extern const Procedure GetSubDirectories2016;
extern const Procedure PrintPDFByAppAndFilename;

const std::vector<const Procedure*>& all();
} // namespace procedures

} // namespace vz::shell
