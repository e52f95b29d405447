// Drives the engine the way the export run does, one fresh instance per
// drawing: create, Documents.Open, ActivePrinter, PrintOut, wait for the job,
// Quit. Prints per drawing the milliseconds of each phase, then medians.
//   vellumizer-server-bench OUTDIR (FILE|FOLDER)...
// Uses private config and runtime folders under OUTDIR, never the user's.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/EngineContract.h"
#include "platform/Failure.h"
#include "platform/posix/PosixAutomation.h"
#include "platform/posix/PosixKeyStore.h"
#include "platform/posix/PosixPrinters.h"

namespace fs = std::filesystem;
using namespace vz;
using Clock = std::chrono::steady_clock;

namespace {

// Elapsed time as a fraction of milliseconds, for example 1.5 after 1500 microseconds.
double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

bool isDrawing(const fs::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    // The extension is lowercased first, so ".VSDX" matches through the ".vs" prefix.
    return ext.rfind(".vs", 0) == 0 || ext == ".vdx" || ext == ".vtx" || ext == ".vsx";
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // For an even count this is the upper middle value: {1,2,3,4} gives 3. An empty list gives 0.
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: vellumizer-server-bench OUTDIR (FILE|FOLDER)...\n");
        return 2;
    }
    // Made absolute so the folders placed in the environment do not depend on the working
    // directory.
    const fs::path out = fs::absolute(argv[1]);
    fs::create_directories(out / ".state" / "run");
    ::chmod((out / ".state" / "run").c_str(), 0700);
    ::setenv("XDG_CONFIG_HOME", (out / ".state" / "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (out / ".state" / "run").c_str(), 1);
    // Runs after XDG_CONFIG_HOME is set, so the printer goes into the private config folder. If it
    // is already installed, it is simply left in place.
    platform::posix::PosixPrinters().install(std::string(contract::PdfWriterPrinter), platform::posix::PdfWriterDriver);

    std::vector<fs::path> files;
    for (int i = 2; i < argc; ++i) {
        // Folders are walked recursively and filtered by extension; files named directly are taken
        // whatever their extension.
        if (fs::is_directory(argv[i])) {
            for (const auto& e : fs::recursive_directory_iterator(argv[i]))
                if (e.is_regular_file() && isDrawing(e.path())) files.push_back(e.path());
        } else {
            files.emplace_back(argv[i]);
        }
    }
    // Sorted so runs list drawings in the same order; each PDF is named after the drawing's index
    // in this order.
    std::sort(files.begin(), files.end());

    platform::posix::PosixAutomation::Options options;
    options.openTimeout = std::chrono::seconds(180);
    platform::posix::PosixAutomation automation(options);
    platform::posix::PosixKeyStore keys;
    std::vector<double> creates, opens, prints, quits, totals;
    int failures = 0;
    std::printf("file\tcreate_ms\topen_ms\tprint_ms\tquit_ms\ttotal_ms\tresult\n");
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string pdf = (out / (std::to_string(i) + ".pdf")).string();
        // Removed first, so the later fs::exists check proves that this run wrote the PDF.
        fs::remove(pdf);
        platform::KeyHandle key = 0;
        keys.createKey(platform::RootKey::CurrentUser, std::string(contract::PdfWriterKey), platform::KeyAllAccessBasic,
                       key);
        // Both values are written with their closing NUL. BypassSaveAs is built with an explicit
        // length of 2, since a string made from "1\0" alone would stop at the NUL.
        keys.setValue(key, std::string(contract::PdfWriterOutputFile), platform::regtype::String, pdf + '\0');
        keys.setValue(key, std::string(contract::PdfWriterBypassSaveAs), platform::regtype::String,
                      std::string("1\0", 2));
        keys.closeKey(key);
        // A phase that is never reached is reported as 0.
        double c = 0, o = 0, p = 0, q = 0;
        std::string result = "ok";
        const auto start = Clock::now();
        try {
            auto t = Clock::now();
            auto app = automation.createObject(std::string(contract::ApplicationClass));
            c = msSince(t);
            t = Clock::now();
            // The inner try lets Quit still run after a failed Open or print; the outer one
            // catches a failing create or Quit.
            try {
                platform::asObject(app->get("Documents"))->call("Open", {{"", files[i].string()}});
                o = msSince(t);
                t = Clock::now();
                app->put("ActivePrinter", std::string(contract::PdfWriterPrinter));
                platform::asObject(app->get("ActiveDocument"))->call("PrintOut", {{"PrintRange", std::int16_t{0}}});
                const auto jobState = [&] {
                    return static_cast<contract::PrintJobState>(std::get<std::int32_t>(app->get("PrintJobState")));
                };
                // Polled every 2 ms, so the print time includes the background job, not just the
                // PrintOut call.
                while (jobState() == contract::PrintJobState::Running)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                p = msSince(t);
                // The state is read once more, since the loop stops on any state other than
                // Running.
                if (jobState() != contract::PrintJobState::Done)
                    result = "job failed: " + platform::asText(app->get("PrintJobError"));
                else if (!fs::exists(pdf))
                    result = "no PDF";
            } catch (const Failure& f) {
                result = "failure " + std::to_string(f.code()) + ": " + f.description();
            }
            t = Clock::now();
            app->call("Quit");
            q = msSince(t);
        } catch (const Failure& f) {
            result = "failure " + std::to_string(f.code()) + ": " + f.description();
        }
        const double total = msSince(start);
        // Tabs and newlines are replaced so each drawing's row stays one tab-separated line.
        for (char& ch : result)
            if (ch == '\n' || ch == '\t') ch = ' ';
        // Only drawings that fully succeed feed the medians; failed ones are printed but counted
        // separately.
        if (result == "ok") {
            creates.push_back(c);
            opens.push_back(o);
            prints.push_back(p);
            quits.push_back(q);
            totals.push_back(total);
        } else {
            ++failures;
        }
        std::printf("%s\t%.1f\t%.1f\t%.1f\t%.1f\t%.1f\t%s\n", files[i].string().c_str(), c, o, p, q, total,
                    result.c_str());
        std::fflush(stdout);
    }
    std::printf("# %zu drawings, %zu printed, %d failed; medians ms: create %.1f, open %.1f, print %.1f, quit %.1f, "
                "total %.1f; engines left: %zu\n",
                files.size(), totals.size(), failures, median(creates), median(opens), median(prints), median(quits),
                median(totals), automation.children().size());
    // The exit status is 0 even when drawings failed; failures show in the rows and the summary
    // line.
    return 0;
}
