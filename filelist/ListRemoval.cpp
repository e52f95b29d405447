/*
 * The Delete key and a double-click share RemoveSelectedItem, which checks busy, empty and
 * unselected in turn, while Clear List runs its one step inside a Trap so a failure there is
 * reported against step 100.
 */
#include "filelist/ListRemoval.h"

#include "shell/Procedures.h"

namespace vz::filelist {

bool IsBusy(const platform::Ui& ui) { return ui.mousePointer() == platform::pointer::Hourglass; }

void RemoveSelectedItem(FileList& list, const platform::Ui& ui) {
    if (IsBusy(ui)) return;
    if (list.count() == 0) return;
    const int index = list.selectedIndex();
    // Index 0 means no entry is selected, so nothing is removed.
    if (index == 0) return;
    list.remove(index);
}

void ListView1_KeyDown(FileList& list, const platform::Ui& ui, int keyCode, int /*shift*/) {
    if (keyCode == DeleteKeyCode) RemoveSelectedItem(list, ui);
}

void ListView1_DblClick(FileList& list, const platform::Ui& ui) { RemoveSelectedItem(list, ui); }

namespace {
// The handler's place in an error report and the lines its steps may name.
namespace procedures {
const shell::Procedure PushButton5_Click{"PushButton5_Click",
                                         "in VellumExport2021/08/31.Form1.PushButton5_Click ", {100}};
} // namespace procedures
} // namespace

void PushButton5_Click(FileList& list, shell::ErrorReporter& reporter) {
    shell::Trap t(reporter, procedures::PushButton5_Click);
    t.step(100, [&] {
        // While busy the list is left as it is and the step ends without any report.
        if (!IsBusy(reporter.ui())) list.clear();
    });
}

} // namespace vz::filelist
