/*
 * Owns the engine processes behind a pimpl and binds each Form1Handlers slot to a file-list or
 * export function. Wiring::Impl holds the state those handlers share: settings, the folder-scan
 * environment, the drag reorder and the export run. Impl is built before any handler is bound
 * because the lambdas keep references to it. They also keep references to the platform, list and
 * reporter, which must outlive the form's handlers.
 */
#include "app/Wiring.h"

#include "export/ExportRun.h"
#include "export/IsInstalled.h"
#include "filelist/AddFiles.h"
#include "filelist/AddFolder.h"
#include "filelist/DragDrop.h"
#include "filelist/FolderScan.h"
#include "filelist/ListRemoval.h"
#include "filelist/ListReorder.h"
#include "platform/posix/PosixAutomation.h"
#include "platform/posix/PosixPrinters.h"
#include "shell/Settings.h"

namespace vz::app {

namespace {
platform::posix::PosixAutomation::Options keepingWindowAlive(platform::Ui& ui) {
    platform::posix::PosixAutomation::Options options;
    // Captures ui by reference, so the Ui given to Engines must outlive the automation client.
    options.whileWaiting = [&ui] { ui.processPendingMessages(); };
    return options;
}
} // namespace

struct Engines::Impl {
    explicit Impl(platform::Ui& ui) : automation(keepingWindowAlive(ui)) {}
    platform::posix::PosixAutomation automation;
    platform::posix::PosixPrinters printers;
};

Engines::Engines(platform::Ui& ui) : impl_(std::make_unique<Impl>(ui)) {}
Engines::~Engines() = default;
platform::Automation& Engines::automation() { return impl_->automation; }
platform::Printers& Engines::printers() { return impl_->printers; }
// Only the automation processes are ended; the printer list is left as it is.
void Engines::terminateAll() { impl_->automation.terminateAll(); }

struct Wiring::Impl {
    Impl(platform::Platform& p, Form1& form, filelist::FileList& list, shell::ErrorReporter& reporter,
         platform::ProgressBar& progress, platform::ListViewControl& listView, platform::Cursor& cursor)
        : settings(p.settings),
          env{p.ui, p.fs, reporter},
          reorder(list, listView, p.ui, cursor, form.dataFolder(), p.fs.separator()),
          run(exporting::ExportServices::from(p), reporter, list, progress, [&form] { return form.text1(); }) {}
    shell::Settings settings;
    filelist::FolderScanEnv env;
    filelist::ListReorder reorder;
    exporting::ExportRun run;
};

Wiring::Wiring(platform::Platform& p, Form1& form, filelist::FileList& list, shell::ErrorReporter& reporter,
               platform::ProgressBar& progress, platform::ListViewControl& listView,
               platform::Cursor& cursor)
    : impl_(std::make_unique<Impl>(p, form, list, reporter, progress, listView, cursor)) {
    auto& h = form.handlers;
    Impl& w = *impl_;
    h.PushButton1_Click = [&p, &list, &reporter] {
        filelist::PushButton1_Click(list, p.dialogs, p.fs.separator(), reporter);
    };
    h.PushButton2_Click = [&w] { w.run.PushButton2_Click(); };
    h.PushButton4_Click = [&p, &list, &w] { filelist::PushButton4_Click(list, p.dialogs, w.settings, w.env); };
    h.PushButton5_Click = [&list, &reporter] { filelist::PushButton5_Click(list, reporter); };
    h.ListView1_KeyDown = [&p, &list](int key, int shift) { filelist::ListView1_KeyDown(list, p.ui, key, shift); };
    h.ListView1_DblClick = [&p, &list] { filelist::ListView1_DblClick(list, p.ui); };
    h.ListView1_MouseDown = [&w](int b, int s, int x, int y) { w.reorder.MouseDown(b, s, x, y); };
    // The clicked index is not passed on.
    h.ListView1_ItemClick = [&w](int) { w.reorder.ItemClick(); };
    h.ListView1_MouseMove = [&w](int b, int s, int x, int y) { w.reorder.MouseMove(b, s, x, y); };
    h.ListView1_MouseUp = [&w](int b, int s, int x, int y) { w.reorder.MouseUp(b, s, x, y); };
    h.ListView1_OLEDragOver = [](bool files, int effect) {
        // Drag-over has no paths yet, only whether the drag holds a file list, so DroppedFiles is
        // built from that flag alone.
        return filelist::ListView1_OLEDragOver(filelist::DroppedFiles({}, files), effect);
    };
    h.ListView1_OLEDragDrop = [&list, &w](const std::vector<std::string>& paths) {
        filelist::ListView1_OLEDragDrop(filelist::DroppedFiles(paths), list, w.env);
    };
    h.CheckVisioInstalled = [&p] {
        // Any VisioCheck other than Installed becomes false, which makes Form_Load return false.
        return exporting::CheckVisioInstalled(p.ui, p.automation) == exporting::VisioCheck::Installed;
    };
    h.CheckPdfWriterInstalled = [&p] { exporting::CheckPdfWriterInstalled(p.ui, p.printers); };
}

Wiring::~Wiring() = default;

} // namespace vz::app
