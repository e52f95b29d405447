// Exports a folder of drawings (by default the shared corpus) through the real
// engine with the export run's own logic and no window, and prints for each
// drawing and in total the time beyond the fixed one-second settle pause.
//
//   export-bench [--timeout SECONDS] [--keep OUTPUT_FOLDER] [FOLDER]
//
// The configuration and runtime folders are private to the run (the PDF
// writer printer is installed there), so nothing of the user's is touched.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "export/bench/Headless.h"
#include "export/ExportRun.h"
#include "filelist/FileList.h"
#include "platform/posix/PosixAutomation.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/PosixKeyStore.h"
#include "platform/posix/RunProgram.h"
#include "shell/ErrorReport.h"

namespace fs = std::filesystem;
using namespace vz;
using namespace vz::exporting;

namespace {

// Matches on the extension alone, lowercased first so that ".VSDX" counts as well. A file with no
// extension gives an empty string, which is in no list.
bool isDrawing(const fs::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    static const std::vector<std::string> known{".vsd", ".vsdx", ".vsdm", ".vdx", ".vss", ".vssx",
                                                ".vssm", ".vst", ".vstx", ".vstm", ".vsx", ".vtx"};
    return std::find(known.begin(), known.end(), ext) != known.end();
}

// A non-empty VZ_ENGINE wins. Otherwise the engine is looked for beside the running executable,
// resolved through /proc/self/exe. When that cannot be read, it is looked for beside argv[0]; a
// bare program name has an empty parent, which leaves just "vellumizer-engine".
std::string engineBeside(const char* argv0) {
    if (const char* e = std::getenv("VZ_ENGINE"); e && *e) return e;
    std::error_code ec;
    const fs::path self = fs::canonical("/proc/self/exe", ec);
    if (!ec) return (self.parent_path() / "vellumizer-engine").string();
    return (fs::path(argv0).parent_path() / "vellumizer-engine").string();
}

// Only the one setting the run reads.
class FixedSettings : public platform::SettingsStore {
public:
    // The --timeout text is passed on unparsed; the run's own reading of it decides whether it is
    // usable or falls back to the default.
    explicit FixedSettings(std::string waitSeconds) : wait_(std::move(waitSeconds)) {}
    std::string read(const std::string&, const std::string&, const std::string& key,
                     const std::string& defaultValue) override {
        // Every other key answers the caller's default, and writes are dropped.
        return key == PdfWaitSecondsKey ? wait_ : defaultValue;
    }
    void write(const std::string&, const std::string&, const std::string&, const std::string&) override {}

private:
    std::string wait_;
};

// Times every call the run makes of the engine, by member, to show where the
// time beyond the settle second goes.
struct CallTimes {
    // Keys are the member names as TimedObject records them: "=" appended for puts, "()" for
    // calls, plus "(create)" for new instances.
    std::map<std::string, std::vector<double>> ms;  // member -> durations
};

// Wraps one engine object. Every object that a get or call returns is wrapped in turn, so calls
// made through "Documents" or "ActiveDocument" are timed too.
class TimedObject : public platform::AutomationObject {
public:
    TimedObject(platform::ObjectRef inner, CallTimes& times) : inner_(std::move(inner)), times_(times) {}
    platform::Variant get(const std::string& m) override {
        return wrap(timed(m, [&] { return inner_->get(m); }));
    }
    void put(const std::string& m, const platform::Variant& v) override {
        timed(m + "=", [&] { inner_->put(m, v); return platform::Variant{}; });
    }
    platform::Variant call(const std::string& m, const std::vector<platform::Argument>& a) override {
        return wrap(timed(m + "()", [&] { return inner_->call(m, a); }));
    }

private:
    template <class F>
    platform::Variant timed(const std::string& name, F&& f) {
        const auto t0 = std::chrono::steady_clock::now();
        // The duration is recorded in a destructor, so a call that throws is still counted, with
        // the time it took to fail.
        struct Note {
            CallTimes& times;
            std::string name;
            std::chrono::steady_clock::time_point t0;
            ~Note() {
                times.ms[name].push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            }
        } note{times_, name, t0};
        return f();
    }
    platform::Variant wrap(platform::Variant v) {
        if (auto o = platform::asObject(v)) return platform::ObjectRef(std::make_shared<TimedObject>(o, times_));
        return v;
    }
    platform::ObjectRef inner_;
    CallTimes& times_;
};

class TimedAutomation : public platform::Automation {
public:
    TimedAutomation(platform::Automation& inner, CallTimes& times) : inner_(inner), times_(times) {}
    // The creation time is stored under "(create)". A creation that throws records nothing,
    // because the exception leaves before the push.
    platform::ObjectRef createObject(const std::string& c) override {
        const auto t0 = std::chrono::steady_clock::now();
        auto o = inner_.createObject(c);
        times_.ms["(create)"].push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        return std::make_shared<TimedObject>(o, times_);
    }
    // Not wrapped: the running-instance check goes untimed.
    platform::ObjectRef getObject(const std::string& c) override { return inner_.getObject(c); }

private:
    platform::Automation& inner_;
    CallTimes& times_;
};

// Takes the vector by value, so sorting leaves the caller's order alone. An even count averages
// the two middle values, e.g. {1, 2, 3, 4} gives (2 + 3) / 2 = 2.5. An empty vector gives 0.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string folder;
    std::string keep;
    std::string timeout = "120";
    // The last plain argument is the folder. An option missing its value, any other dash argument
    // and an empty argument all end in the usage line with status 2.
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        if (a == "--timeout" && k + 1 < argc) timeout = argv[++k];
        else if (a == "--keep" && k + 1 < argc) keep = argv[++k];
        else if (!a.empty() && a[0] != '-') folder = a;
        else {
            std::fprintf(stderr, "usage: export-bench [--timeout SECONDS] [--keep OUTPUT_FOLDER] [FOLDER]\n");
            return 2;
        }
    }
    if (folder.empty()) folder = std::string(VZ_SHARED_DIR) + "/corpus";
    if (!fs::is_directory(folder)) {
        std::fprintf(stderr, "export-bench: no folder of drawings at %s\n", folder.c_str());
        return 2;
    }

    std::vector<std::string> drawings;
    // Sorted so that the order is fixed between runs. Index k here is the k-th drawing added to
    // the list, which the per-drawing report below pairs with the bar's k-th mark.
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file() && isDrawing(e.path())) drawings.push_back(e.path().string());
    std::sort(drawings.begin(), drawings.end());

    // A private world for the run: configuration, runtime folder, output.
    char tmpl[] = "/tmp/vz-bench-XXXXXX";
    // mkdtemp fills in the X's in place. On failure the bench exits with status 1 and prints
    // nothing.
    if (!::mkdtemp(tmpl)) return 1;
    const std::string root = tmpl;
    fs::create_directories(root + "/config");
    // Runtime folders under XDG_RUNTIME_DIR are expected to be accessible to their owner only.
    fs::create_directories(root + "/run");
    ::chmod((root + "/run").c_str(), 0700);
    ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
    const std::string engine = engineBeside(argv[0]);
    ::setenv("VZ_ENGINE", engine.c_str(), 1);
    // Installed under the private XDG_CONFIG_HOME just set, with VZ_ENGINE pointing the run at the
    // same engine.
    if (platform::posix::runProgram({engine, "--install-printer"}).status != 0) {
        std::fprintf(stderr, "export-bench: cannot install the PDF writer with %s\n", engine.c_str());
        return 1;
    }
    // With --keep the PDFs go there. The temporary root is then left in place as well, because it
    // is removed only when keep is empty.
    const std::string out = keep.empty() ? root + "/out/" : keep + "/";
    fs::create_directories(out);

    headless::HeadlessUi ui;
    std::vector<std::string> reports;
    // A prefix test: every message not starting with "Done." counts as a report.
    ui.onMessage = [&](const std::string& text, int) {
        if (text.rfind("Done.", 0) != 0) reports.push_back(text);
    };
    headless::SystemClock clock;
    platform::posix::PosixFileSystem files;
    platform::posix::PosixKeyStore keys;
    platform::posix::PosixAutomation engines;
    CallTimes callTimes;
    TimedAutomation automation(engines, callTimes);
    FixedSettings settings(timeout);
    shell::ErrorReporter reporter(ui);
    filelist::FileList list;
    for (const auto& d : drawings) list.add(d);
    headless::TimingProgressBar bar;
    ExportRun run(ExportServices{ui, clock, files, keys, automation, settings}, reporter, list, bar,
                  [&] { return out; });

    std::printf("export-bench: %zu drawings from %s, engine %s\n", drawings.size(), folder.c_str(),
                engine.c_str());
    const auto started = headless::TimingProgressBar::Clock::now();
    // The run ends before this call returns; the headless UI processes no messages and answers Yes
    // to every question.
    run.PushButton2_Click();
    const auto ended = headless::TimingProgressBar::Clock::now();

    const auto& missing = run.drawingsWithoutPdf();
    std::vector<double> overheads;
    std::vector<double> failedSpans;
    std::printf("%10s %10s  %s\n", "total ms", "beyond 1s", "drawing");
    // Mark k is the start of drawing k, and mark k+1 is the next start or the closing reset, so
    // each span covers one whole drawing. The check on drawings.size() keeps the reset mark from
    // being read as a drawing's start. A run that stopped early leaves fewer marks and fewer rows.
    for (std::size_t k = 0; k + 1 < bar.marks.size() && k < drawings.size(); ++k) {
        const double span =
            std::chrono::duration<double, std::milli>(bar.marks[k + 1].at - bar.marks[k].at).count();
        // A drawing counts as exported when its path is absent from the run's list of drawings
        // without a PDF.
        const bool ok = std::find(missing.begin(), missing.end(), drawings[k]) == missing.end();
        // The settle second follows only a PDF that appeared.
        const double beyond = ok ? span - 1000.0 : span;
        (ok ? overheads : failedSpans).push_back(beyond);
        std::printf("%10.1f %10.1f  %s%s\n", span, beyond, drawings[k].c_str(), ok ? "" : "  (no PDF)");
    }
    const double total = std::chrono::duration<double>(ended - started).count();
    const double sumBeyond = std::accumulate(overheads.begin(), overheads.end(), 0.0);
    // The count of PDFs made is derived from the drawings count minus the missing list, not from
    // files on disk.
    std::printf("\nPDFs made: %zu of %zu; reports shown: %zu\n", drawings.size() - missing.size(),
                drawings.size(), reports.size());
    std::printf("run: %.1f s in total; beyond the settle second, over the drawings with a PDF: "
                "total %.1f ms, median %.1f ms, mean %.1f ms, max %.1f ms\n",
                total, sumBeyond, median(overheads),
                overheads.empty() ? 0.0 : sumBeyond / static_cast<double>(overheads.size()),
                overheads.empty() ? 0.0 : *std::max_element(overheads.begin(), overheads.end()));
    std::printf("median overhead target 150 ms: %s\n", median(overheads) <= 150.0 ? "met" : "NOT met");
    std::printf("\nengine calls (ms): %-22s %7s %9s %9s %9s\n", "member", "calls", "median", "mean", "total");
    for (const auto& [member, v] : callTimes.ms) {
        const double sum = std::accumulate(v.begin(), v.end(), 0.0);
        // The size is never zero, because each map entry exists only through a push_back.
        std::printf("                   %-22s %7zu %9.1f %9.1f %9.1f\n", member.c_str(), v.size(), median(v),
                    sum / static_cast<double>(v.size()), sum);
    }
    // Only the first line of each report, cut at the first carriage return.
    for (const auto& r : reports) std::printf("report: %s\n", r.substr(0, r.find('\r')).c_str());

    if (keep.empty()) {
        std::error_code ec;
        // Errors while removing the temporary root are ignored, and the bench still returns 0.
        fs::remove_all(root, ec);
    }
    return 0;
}
