#include "export/ExportRun.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "export/Visio1.h"
#include "platform/Failure.h"
#include "shell/MainRoutines.h"
#include "shell/Procedures.h"
#include "shell/Settings.h"

namespace vz::exporting {

using platform::ObjectRef;
using rules::OutputFileName;
using rules::OutputPath;

namespace {

// Between two looks at the output file the run blocks this long at most
// waiting for window messages: responsive, and no core spinning.
constexpr auto PollSlice = std::chrono::milliseconds(10);
// How often the engine is asked how its job goes. Each ask is a round trip to
// the engine while the output file is looked at on every slice, so a PDF that
// appears is seen as soon as ever; only a failure is heard up to this late.
constexpr double ProbeEverySeconds = 0.25;
// How long a file may lag behind the engine's word that the job is done.
constexpr double DoneGraceSeconds = 3.0;
// How many drawings without a PDF the final message names one by one.
constexpr std::size_t ListedMissing = 15;

double elapsedSince(double start, double now) {
    constexpr double Day = 86400.0;
    return now < start ? now + Day - start : now - start;
}

std::string seconds(double value) {
    std::ostringstream s;
    s << value;
    return s.str();
}

// What stands in for the application when this drawing's open failed: the
// previous drawing's instance was told to quit, so every call on it fails
// the way a call on an ended server does, and the previous drawing can never
// be printed again into this drawing's output path.
class EndedApplication final : public platform::AutomationObject {
public:
    platform::Variant get(const std::string&) override { throw ServerGoneFailure(); }
    void put(const std::string&, const platform::Variant&) override { throw ServerGoneFailure(); }
    platform::Variant call(const std::string&, const std::vector<platform::Argument>&) override {
        throw ServerGoneFailure();
    }
};

// Tells the current drawing's instance to quit when the run is left before
// its own Quit step (the window closed in the middle of a wait).
struct InstanceGuard {
    ObjectRef app;
    ~InstanceGuard() {
        if (!app) return;
        try {
            app->call("Quit");
        } catch (...) {
        }
    }
};

struct ResetFlag {
    bool& flag;
    ~ResetFlag() { flag = false; }
};

// How the engine says the print job of its open drawing went.
struct JobProbe {
    enum Kind { Unknown, Running, Done, Failed, Ended } kind = Unknown;
    std::string error;
};

std::int32_t asInt(const platform::Variant& v) {
    if (auto p = std::get_if<std::int32_t>(&v)) return *p;
    if (auto p = std::get_if<std::int16_t>(&v)) return *p;
    if (auto p = std::get_if<double>(&v)) return static_cast<std::int32_t>(*p);
    return -1;
}

JobProbe probeJob(platform::AutomationObject& app) {
    try {
        switch (static_cast<contract::PrintJobState>(asInt(app.get("PrintJobState")))) {
        case contract::PrintJobState::Running: return {JobProbe::Running, {}};
        case contract::PrintJobState::Done: return {JobProbe::Done, {}};
        case contract::PrintJobState::Failed: {
            std::string error;
            try {
                error = platform::asText(app.get("PrintJobError"));
            } catch (const std::exception&) {
            }
            return {JobProbe::Failed, error};
        }
        default: return {JobProbe::Unknown, {}};
        }
    } catch (const Failure& f) {
        if (f.code() == codes::ServerUnavailable) return {JobProbe::Ended, {}};
    } catch (const std::exception&) {
    }
    // An application without these members: the file and the time limit decide.
    return {JobProbe::Unknown, {}};
}

std::string doneMessage(const std::vector<std::string>& withoutPdf, int drawings) {
    if (withoutPdf.empty()) return "Done.";
    std::string text = "Done.\r\n\r\nNo PDF was made for " + std::to_string(withoutPdf.size()) +
                       " of " + std::to_string(drawings) + " drawings:";
    for (std::size_t k = 0; k < withoutPdf.size() && k < ListedMissing; ++k)
        text += "\r\n" + withoutPdf[k];
    if (withoutPdf.size() > ListedMissing)
        text += "\r\nand " + std::to_string(withoutPdf.size() - ListedMissing) + " more.";
    return text;
}

} // namespace

ExportRun::ExportRun(ExportServices services, shell::ErrorReporter& reporter,
                     filelist::FileList& list, platform::ProgressBar& progressBar,
                     FolderText outputFolder)
    : s_(services),
      reporter_(reporter),
      list_(list),
      bar_(progressBar),
      outputFolder_(std::move(outputFolder)) {}

double ExportRun::pdfWaitSeconds() {
    std::string text;
    try {
        text = shell::Settings(s_.settings).read(PdfWaitSecondsKey, "");
    } catch (const std::exception&) {
        return DefaultPdfWaitSeconds;
    }
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end == text.c_str() || !std::isfinite(value) || value <= 0.0)
        return DefaultPdfWaitSeconds;
    return value;
}

namespace {
// The handler's place in an error report and the lines its steps may name.
namespace procedures {
using shell::lines::by2;
using shell::lines::join;
const shell::Procedure PushButton2_Click{"PushButton2_Click",
                                         "in VellumExport2021/08/31.Form1.PushButton2_Click ",
                                         join({by2(100, 162), {166, 164, 168}, by2(176, 182)})};
} // namespace procedures
} // namespace

void ExportRun::PushButton2_Click() {
    using namespace platform;
    shell::Trap t(reporter_, procedures::PushButton2_Click);

    if (t.test(100, [&] { return exporting_; })) return;
    t.step(102, [&] { exporting_ = true; });
    // However the click is left (the window closing mid-run included), a
    // later click can start a run again.
    ResetFlag reset{exporting_};

    if (t.test(104, [&] { return list_.count() == 0; })) {
        t.step(180, [&] { s_.ui.messageBox("No files added.", style::OkOnly); });
    } else if (t.test(106, [&] { return !shell::FolderExists(s_.fs, outputFolder_()); })) {
        t.step(178, [&] {
            s_.ui.messageBox("Folder does not exist. Please select another folder.",
                             style::OkOnly);
        });
    } else if (t.test(108, [&] { return CheckVisioOpen(s_.ui, s_.automation); })) {
        // The user chose not to go on: nothing is shown.
    } else {
        exportDrawings(t);
    }
    t.step(182, [&] { exporting_ = false; });
}

void ExportRun::exportDrawings(shell::Trap& t) {
    using namespace platform;
    Ui& ui = s_.ui;
    const char sep = s_.fs.separator();
    const auto hourglass = [&] { ui.setMousePointer(pointer::Hourglass); };
    const double limit = pdfWaitSeconds();
    withoutPdf_.clear();

    int n = 0;
    int i = 1;
    std::string path;
    std::string outName;
    std::string outPath;
    ObjectRef app;        // the application of the last drawing that opened
    bool hadApp = false;  // whether any drawing of this run opened yet

    t.step(110, [&] {
        n = list_.count();
        i = 1;
    });
    while (i <= n) {
        t.assign(112, path, [&] { return list_.text(i); });
        t.step(114, [&] {
            const int count = list_.count();
            if (count == 0) throw Failure(11, "Division by zero");
            bar_.setValue(static_cast<double>(i) / static_cast<double>(count) * 100.0);
        });
        t.step(116, [&] { bar_.setText("Processing: " + shell::FileNameFromPath(path, sep)); });
        t.step(118, [&] { ui.processPendingMessages(); });
        t.step(120, hourglass);
        // Lines 122 to 136 form the output file name.
        t.assign(122, outName, [&] { return OutputFileName(path, sep); });
        t.assign(138, outPath, [&] { return OutputPath(outputFolder_(), outName, sep); });

        // A file that survives the removal must not pass for this drawing's PDF.
        std::optional<std::int64_t> leftover;
        t.step(140, [&] {
            shell::RemoveFile(ui, s_.fs, outPath);
            if (shell::PathExists(s_.fs, outPath)) {
                try {
                    leftover = s_.fs.fileDateTime(outPath);
                } catch (const std::exception&) {
                }
            }
        });
        t.step(142, hourglass);

        InstanceGuard live;
        bool opened = false;
        t.step(144, [&] {
            app = OpenVisioDocument(ui, s_.automation, path);
            opened = true;
            hadApp = true;
            live.app = app;
        });
        t.step(146, hourglass);
        bool handedOver = false;
        t.step(148, [&] {
            // After a failed open the previous instance (already told to quit)
            // stands in, so the print steps fail and say so.
            const ObjectRef target =
                opened ? app : (hadApp ? std::make_shared<EndedApplication>() : nullptr);
            handedOver = PrintPDFByAppAndFilename(reporter_, s_.keys, target, outPath);
        });
        t.step(150, hourglass);

        // A failed open or print was reported where it failed; no file will come.
        const Wait wait = opened && handedOver ? waitForPdf(t, app, path, outPath, leftover, limit)
                                               : Wait::NoPdf;
        if (wait == Wait::Appeared) t.step(156, [&] { shell::WaitSeconds(ui, s_.clock, 1.0); });
        else withoutPdf_.push_back(path);

        if (opened) {
            live.app.reset();
            if (wait == Wait::EngineGone) {
                // Already reported; the quit only lets the client tidy up.
                try {
                    app->call("Quit");
                } catch (const std::exception&) {
                }
            } else {
                t.step(158, [&] { app->call("Quit"); });
            }
        }
        t.step(160, hourglass);
        t.step(162, [&] { ++i; });
    }

    t.step(166, [&] { ui.setMousePointer(pointer::Default); });
    t.step(164, [&] { bar_.setValue(0); });
    t.step(168, [&] { bar_.setText("Progress Bar"); });
    t.step(176, [&] { ui.messageBox(doneMessage(withoutPdf_, n), style::OkOnly); });
}

bool ExportRun::isFresh(const std::string& outputPath,
                        const std::optional<std::int64_t>& leftover) {
    if (!shell::PathExists(s_.fs, outputPath)) return false;
    if (!leftover) return true;
    try {
        return s_.fs.fileDateTime(outputPath) != *leftover;
    } catch (const std::exception&) {
        return false;
    }
}

ExportRun::Wait ExportRun::waitForPdf(shell::Trap& t, const ObjectRef& app,
                                      const std::string& drawing, const std::string& outputPath,
                                      const std::optional<std::int64_t>& leftover, double limit) {
    const double start = s_.clock.secondsSinceMidnight();
    std::optional<double> doneAt;
    std::optional<double> probedAt;
    JobProbe job;
    for (;;) {
        if (t.test(152, [&] { return isFresh(outputPath, leftover); })) return Wait::Appeared;

        std::optional<Wait> outcome;
        t.step(154, [&] {
            const double now = s_.clock.secondsSinceMidnight();
            if (!probedAt || elapsedSince(*probedAt, now) >= ProbeEverySeconds) {
                job = probeJob(*app);
                probedAt = now;
            }
            std::string why;
            switch (job.kind) {
            case JobProbe::Failed:
                why = "No PDF was made of " + drawing + ": " +
                      (job.error.empty() ? std::string("the print job failed.") : job.error);
                break;
            case JobProbe::Ended:
                why = "The drawing engine ended before the PDF of " + drawing + " was made.";
                break;
            case JobProbe::Done:
                // The engine wrote it: a same-second replacement of an old
                // file that could not be removed still counts.
                if (shell::PathExists(s_.fs, outputPath)) {
                    outcome = Wait::Appeared;
                    return;
                }
                if (!doneAt) doneAt = now;
                if (elapsedSince(*doneAt, now) >= DoneGraceSeconds)
                    why = "The drawing " + drawing + " was printed, but no PDF appeared as " +
                          outputPath + ".";
                break;
            default: break;
            }
            if (why.empty() && elapsedSince(start, now) >= limit)
                why = "No PDF of " + drawing + " appeared within " + seconds(limit) + " seconds.";
            if (!why.empty()) {
                if (leftover)
                    why += " The older file " + outputPath + " could not be removed.";
                outcome = job.kind == JobProbe::Ended ? Wait::EngineGone : Wait::NoPdf;
                throw Failure(job.kind == JobProbe::Ended ? codes::ServerUnavailable
                                                          : codes::AutomationError,
                              why);
            }
            s_.ui.waitForMessages(PollSlice);
        });
        if (outcome) return *outcome;
    }
}

} // namespace vz::exporting
