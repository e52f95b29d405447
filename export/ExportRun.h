#pragma once
// The export run behind "Start Exporting To PDF": every drawing of the list,
// one after the other, through a fresh drawing application instance and the
// PDF writer, into the output folder.
//
// The main window owns one ExportRun and calls PushButton2_Click() from the
// button's click handler. The run processes pending messages while it works,
// so other handlers (a second click included) may run inside it; exporting()
// is the re-entry guard they can read.
//
// Closing the window mid-run: processPendingMessages()/waitForMessages()
// throw platform::ProgramEnding, which leaves PushButton2_Click() after the
// instance of the current drawing has been told to quit.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/OutputName.h"
#include "filelist/FileList.h"
#include "platform/Automation.h"
#include "platform/Clock.h"
#include "platform/Controls.h"
#include "platform/FileSystem.h"
#include "platform/KeyStore.h"
#include "platform/Platform.h"
#include "platform/SettingsStore.h"
#include "platform/Ui.h"
#include "shell/ErrorReport.h"

namespace vz::exporting {

// Setting (application "Ombrelyn", section "Vellumizer"): how many seconds
// the run waits for one drawing's PDF before it reports the drawing and goes
// on with the next. Whole or fractional seconds; missing, unreadable or not
// positive means the default.
inline constexpr std::string_view PdfWaitSecondsKey = "PdfWaitSeconds";
inline constexpr double DefaultPdfWaitSeconds = 300.0;

// What the run reaches the world through.
struct ExportServices {
    platform::Ui& ui;
    platform::Clock& clock;
    platform::FileSystem& fs;
    platform::KeyStore& keys;
    platform::Automation& automation;
    platform::SettingsStore& settings;

    static ExportServices from(const platform::Platform& p) {
        return {p.ui, p.clock, p.fs, p.keys, p.automation, p.settings};
    }
};

class ExportRun {
public:
    // The output folder as the window's text box shows it at the moment of
    // the call; read before the loop and again at every drawing.
    using FolderText = std::function<std::string()>;

    ExportRun(ExportServices services, shell::ErrorReporter& reporter, filelist::FileList& list,
              platform::ProgressBar& progressBar, FolderText outputFolder);

    // The click handler of PushButton2 ("Start Exporting To PDF").
    void PushButton2_Click();

    // True while a run is in progress.
    bool exporting() const { return exporting_; }

    // The drawings of the last completed run that produced no PDF, in order.
    const std::vector<std::string>& drawingsWithoutPdf() const { return withoutPdf_; }

private:
    void exportDrawings(shell::Trap& t);
    enum class Wait { Appeared, NoPdf, EngineGone };
    Wait waitForPdf(shell::Trap& t, const platform::ObjectRef& app, const std::string& drawing,
                    const std::string& outputPath, const std::optional<std::int64_t>& leftover,
                    double limit);
    bool isFresh(const std::string& outputPath, const std::optional<std::int64_t>& leftover);
    double pdfWaitSeconds();

    ExportServices s_;
    shell::ErrorReporter& reporter_;
    filelist::FileList& list_;
    platform::ProgressBar& bar_;
    FolderText outputFolder_;
    bool exporting_ = false;
    std::vector<std::string> withoutPdf_;
};

} // namespace vz::exporting
