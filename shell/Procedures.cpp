#include "shell/Procedures.h"

#include <algorithm>

namespace vz::shell {

bool Procedure::hasLine(int line) const {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

namespace {
// Lines from first to last by two, the numbering of an ordinary body.
std::vector<int> by2(int first, int last) {
    std::vector<int> v;
    for (int n = first; n <= last; n += 2) v.push_back(n);
    return v;
}

std::vector<int> join(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}
} // namespace

namespace procedures {
const Procedure Form_Load{"Form_Load", "in VellumExport2021/08/31.Form1.Form_Load ",
                          join({{100}, by2(104, 110), by2(126, 134)})};
const Procedure PushButton1_Click{"PushButton1_Click",
                                  "in VellumExport2021/08/31.Form1.PushButton1_Click ",
                                  by2(100, 134)};
const Procedure PushButton2_Click{"PushButton2_Click",
                                  "in VellumExport2021/08/31.Form1.PushButton2_Click ",
                                  join({by2(100, 162), {166, 164, 168}, by2(176, 182)})};
const Procedure PushButton3_Click{"PushButton3_Click",
                                  "in VellumExport2021/08/31.Form1.PushButton3_Click ", {100}};
const Procedure PushButton4_Click{"PushButton4_Click",
                                  "in VellumExport2021/08/31.Form1.PushButton4_Click ",
                                  join({by2(100, 106), {333, 334}, by2(110, 132)})};
const Procedure PushButton5_Click{"PushButton5_Click",
                                  "in VellumExport2021/08/31.Form1.PushButton5_Click ", {100}};
const Procedure PushButton6_Click{"PushButton6_Click",
                                  "in VellumExport2021/08/31.Form1.PushButton6_Click ", {100}};
const Procedure PushButton7_Click{"PushButton7_Click",
                                  "in VellumExport2021/08/31.Form1.PushButton7_Click ",
                                  by2(100, 108)};
const Procedure GetSubDirectories2016{
    "GetSubDirectories2016", "in KestrelTitle2021/08/31.AddFolder.GetSubDirectories2016 ",
    by2(100, 160)};
const Procedure PrintPDFByAppAndFilename{
    "PrintPDFByAppAndFilename", "in VellumExport2021/08/31.Visio1.PrintPDFByAppAndFilename ",
    by2(100, 122)};

const std::vector<const Procedure*>& all() {
    static const std::vector<const Procedure*> list{
        &Form_Load,         &PushButton1_Click, &PushButton2_Click,     &PushButton3_Click,
        &PushButton4_Click, &PushButton5_Click, &PushButton6_Click,     &PushButton7_Click,
        &GetSubDirectories2016, &PrintPDFByAppAndFilename};
    return list;
}
} // namespace procedures

} // namespace vz::shell
