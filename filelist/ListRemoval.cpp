#include "filelist/ListRemoval.h"

namespace vz::filelist {

bool IsBusy(const platform::Ui& ui) { return ui.mousePointer() == platform::pointer::Hourglass; }

void RemoveSelectedItem(FileList& list, const platform::Ui& ui) {
    if (IsBusy(ui)) return;
    if (list.count() == 0) return;
    const int index = list.selectedIndex();
    if (index == 0) return;
    list.remove(index);
}

void ListView1_KeyDown(FileList& list, const platform::Ui& ui, int keyCode, int /*shift*/) {
    if (keyCode == DeleteKeyCode) RemoveSelectedItem(list, ui);
}

void ListView1_DblClick(FileList& list, const platform::Ui& ui) { RemoveSelectedItem(list, ui); }

void PushButton5_Click(FileList& list, shell::ErrorReporter& reporter) {
    shell::Trap t(reporter, shell::procedures::PushButton5_Click);
    t.step(100, [&] {
        if (!IsBusy(reporter.ui())) list.clear();
    });
}

} // namespace vz::filelist
