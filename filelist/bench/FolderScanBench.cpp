// Builds a tree of folders and files in a temporary folder and times the
// folder scan ("Add All Visio Files In Folder") for "vsd" and for "*",
// side by side with `find DIR -type f -iname '*.vsd'` on the same tree.
// Each measurement runs in a child process so its peak memory is its own.
//
//     folder-scan-bench [--folders N] [--files M] [--repeat R] [--keep | --tree DIR]
//
// --keep leaves the tree in place; --tree DIR measures a kept tree again.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "filelist/FolderScan.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/RunProgram.h"
#include "shell/ErrorReport.h"
#include "shell/Settings.h"

namespace {

using Clock = std::chrono::steady_clock;

// The scan's outside world, reduced to answers.
class QuietUi : public vz::platform::Ui {
public:
    explicit QuietUi(std::string reply) : reply_(std::move(reply)) {}
    // Any message the scan would show is logged to stderr and counted; runScan turns a nonzero
    // count into -1, so that run's file count cannot match.
    vz::platform::Button messageBox(const std::string& text, int, const std::optional<std::string>&) override {
        std::fprintf(stderr, "message: %s\n", text.c_str());
        ++messages;
        return vz::platform::Button::Ok;
    }
    // Every prompt gets the same reply, which runScan sets to the extension under test.
    std::string inputBox(const std::string&, const std::string&, const std::optional<std::string>&) override {
        return reply_;
    }
    // These return at once; there is no window to wait for.
    void processPendingMessages() override {}
    void waitForMessages(std::chrono::milliseconds) override {}
    int mousePointer() const override { return pointer_; }
    void setMousePointer(int value) override { pointer_ = value; }
    int messages = 0;

private:
    std::string reply_;
    int pointer_ = 0;
};

class FixedDialogs : public vz::platform::Dialogs {
public:
    explicit FixedDialogs(std::string folder) : folder_(std::move(folder)) {}
    std::string showOpen(const vz::platform::OpenFileRequest&) override { return ""; }
    // Every folder dialog answers with the tree's root, whatever its title or starting folder.
    std::string browseForFolder(const std::string&, const std::string&) override { return folder_; }

private:
    std::string folder_;
};

class MemoryStore : public vz::platform::SettingsStore {
public:
    // Section and application are ignored; values are keyed by name alone and start empty, so each
    // read gives its default until written.
    std::string read(const std::string&, const std::string&, const std::string& key,
                     const std::string& def) override {
        const auto it = values.find(key);
        return it == values.end() ? def : it->second;
    }
    void write(const std::string&, const std::string&, const std::string& key, const std::string& v) override {
        values[key] = v;
    }
    std::map<std::string, std::string> values;
};

struct Figures {
    long files = 0;
    double seconds = 0;
    double peakMb = 0;
};

struct Expected {
    long findVsd = 0;
    long scanVsd = 0;
    long scanAll = 0;
};

// Folder i hangs below folder (i - 1) / 10, so the tree is ten wide and a
// few levels deep; every fiftieth folder is hidden. Files go round the
// folders in turn, their kinds in a fixed rotation.
Expected buildTree(const std::string& root, int folderCount, int fileCount, bool create) {
    // When create is false the loop below stops at once and only the counts are made, so --folders
    // and --files must match the kept tree's.
    std::vector<std::string> folders(static_cast<std::size_t>(folderCount));
    folders[0] = root;
    if (create) std::filesystem::create_directories(root);
    for (int i = 1; i < folderCount && create; ++i) {
        const std::string name = (i % 50 == 0 ? ".d" : "d") + std::to_string(i);
        // E.g. folders 1 to 10 sit in the root, 11 to 20 in d1, and folder 23 in d2.
        folders[static_cast<std::size_t>(i)] = folders[static_cast<std::size_t>((i - 1) / 10)] + "/" + name;
        if (::mkdir(folders[static_cast<std::size_t>(i)].c_str(), 0755) != 0) {
            std::perror("mkdir");
            std::exit(2);
        }
    }
    Expected e;
    for (int i = 0; i < fileCount; ++i) {
        const std::string n = std::to_string(i);
        std::string name;
        switch (i % 20) {
        // Of every twenty files, seven count for the scan's "vsd" and nine for find's; e.g. 100000
        // files give 35000 and 45000.
        case 0: case 1: case 2: case 3: case 4: case 5: name = "f" + n + ".vsd"; e.findVsd++; e.scanVsd++; break;
        case 6: name = "F" + n + ".VSD"; e.findVsd++; e.scanVsd++; break;
        case 7: case 8: name = "f" + n + ".vsdx"; break;
        case 9: name = ".h" + n + ".vsd"; e.findVsd++; break;     // hidden and archive: skipped
        case 10: name = "~$f" + n + ".vsd"; e.findVsd++; break;   // owner file: skipped
        case 11: case 12: case 13: name = "f" + n + ".pdf"; break;
        case 14: case 15: case 16: name = "f" + n + ".txt"; break;
        case 17: name = "f" + n; break;
        case 18: name = "f" + n + ".vss"; break;
        default: name = "f" + n + ".vsd.bak"; break;
        }
        // All but the two skipped kinds count for "*": 90000 of 100000 files.
        if (i % 20 != 9 && i % 20 != 10) e.scanAll++;
        if (!create) continue;
        // Files go round-robin: file i lands in folder i mod folderCount, so with one folder all
        // of them sit in the root.
        const std::string path = folders[static_cast<std::size_t>(i % folderCount)] + "/" + name;
        // The file is created empty; only its name matters to the counts.
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0) {
            std::perror("open");
            std::exit(2);
        }
        ::close(fd);
    }
    return e;
}

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// Waits for the child and takes its time and peak memory.
Figures reap(pid_t pid, Clock::time_point start, long files) {
    int status = 0;
    rusage ru{};
    ::wait4(pid, &status, 0, &ru);
    Figures f;
    f.seconds = seconds(start);
    f.files = files;
    // ru_maxrss is in kilobytes on Linux, so dividing by 1024 gives MB.
    f.peakMb = static_cast<double>(ru.ru_maxrss) / 1024.0;
    return f;
}

// Runs body in a child that writes one number to the pipe; returns that
// number with the child's wall time and peak memory.
template <class Body>
Figures inChild(Body body) {
    int fds[2];
    if (::pipe(fds) != 0) std::exit(2);
    // The clock starts before fork, so the time includes starting the child.
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const long n = body();
        const std::string s = std::to_string(n);
        // The number is written without a newline; the parent reads until the pipe closes at the
        // child's exit.
        if (::write(fds[1], s.data(), s.size()) < 0) _exit(3);
        // _exit skips exit handlers and stdio flushing, so buffered output copied from the parent
        // is not written twice.
        _exit(0);
    }
    ::close(fds[1]);
    // One byte is held back so the text stays NUL-terminated for atol.
    char buf[64] = {};
    std::size_t got = 0;
    ssize_t r;
    while ((r = ::read(fds[0], buf + got, sizeof buf - 1 - got)) > 0) got += static_cast<std::size_t>(r);
    ::close(fds[0]);
    // A child that wrote nothing reads as 0.
    return reap(pid, start, std::atol(buf));
}

long runScan(const std::string& root, const std::string& extension) {
    QuietUi ui(extension);
    FixedDialogs dialogs(root);
    MemoryStore store;
    vz::shell::Settings settings(store);
    vz::platform::posix::PosixFileSystem fs;
    vz::shell::ErrorReporter reporter(ui, "bench@example.invalid");
    vz::filelist::FolderScanEnv env{ui, fs, reporter};
    vz::filelist::FileList list;
    // The scan runs as the "Add All Visio Files In Folder" handler, against a fresh list and empty
    // settings.
    vz::filelist::PushButton4_Click(list, dialogs, settings, env);
    return ui.messages ? -1 : list.count();
}

// find's matches counted from its output.
Figures runFind(const std::string& root, bool vsdOnly = true) {
    std::vector<std::string> args{"find", root, "-type", "f"};
    // -iname matches case-insensitively, so the upper-case names count too.
    if (vsdOnly) args.insert(args.end(), {"-iname", "*.vsd"});
    const auto start = Clock::now();
    // find's wall time and peak memory come from runProgram rather than from inChild.
    const auto found = vz::platform::posix::runProgram(args);
    Figures f;
    f.seconds = seconds(start);
    if (found.status != 0) {
        std::fprintf(stderr, "find: %s\n", found.err.c_str());
        std::exit(2);
    }
    // One line of output per file found.
    f.files = std::count(found.out.begin(), found.out.end(), '\n');
    f.peakMb = static_cast<double>(found.peakKb) / 1024.0;
    return f;
}

Figures median(std::vector<Figures> runs) {
    std::sort(runs.begin(), runs.end(), [](const Figures& a, const Figures& b) { return a.seconds < b.seconds; });
    // This is the middle run by time; with an even count it is the later of the two middle runs,
    // e.g. index 2 of 4.
    Figures m = runs[runs.size() / 2];
    // Peak memory is the worst of all runs, not the median run's.
    for (const auto& r : runs) m.peakMb = std::max(m.peakMb, r.peakMb);
    return m;
}

} // namespace

int main(int argc, char** argv) {
    int folderCount = 10000, fileCount = 100000, repeat = 3;
    bool keep = false;
    std::string tree;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A value atoi cannot read becomes 0 and is then clamped: folders and repeats to at least
        // 1, files to at least 0.
        if (a == "--folders" && i + 1 < argc) folderCount = std::max(1, std::atoi(argv[++i]));
        else if (a == "--files" && i + 1 < argc) fileCount = std::max(0, std::atoi(argv[++i]));
        else if (a == "--repeat" && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
        else if (a == "--keep") keep = true;
        else if (a == "--tree" && i + 1 < argc) tree = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--folders N] [--files M] [--repeat R] [--keep | --tree DIR]\n", argv[0]);
            return 2;
        }
    }
    // mkdtemp fills in the XXXXXX in place, which writing through base.data() allows.
    std::string base = tree.empty() ? (std::filesystem::temp_directory_path() / "folder-scan-bench-XXXXXX").string()
                                    : tree;
    if (tree.empty() && !::mkdtemp(base.data())) {
        std::perror("mkdtemp");
        return 2;
    }
    // A tree given with --tree is never removed.
    if (!tree.empty()) keep = true;
    // The scanned root is R inside base; base is what gets removed or kept.
    const std::string root = base + "/R";
    const auto buildStart = Clock::now();
    const Expected expected = buildTree(root, folderCount, fileCount, tree.empty());
    std::printf("tree: %d folders, %d files in %s (built in %.2f s)\n", folderCount, fileCount, root.c_str(),
                seconds(buildStart));

    runFind(root);  // warm the caches so every run sees the same state
    std::vector<Figures> find, findAll, vsd, all;
    for (int r = 0; r < repeat; ++r) {
        find.push_back(runFind(root));
        findAll.push_back(runFind(root, false));
        vsd.push_back(inChild([&] { return runScan(root, "vsd"); }));
        all.push_back(inChild([&] { return runScan(root, "*"); }));
    }
    const Figures f = median(find), fa = median(findAll), v = median(vsd), a = median(all);
    std::printf("median of %d runs, warm caches\n", repeat);
    std::printf("%-28s %10s %10s %10s %9s\n", "", "files", "expected", "seconds", "peak MB");
    const auto row = [](const char* what, const Figures& x, long exp) {
        std::printf("%-28s %10ld %10ld %10.3f %9.1f\n", what, x.files, exp, x.seconds, x.peakMb);
    };
    row("find -type f -iname '*.vsd'", f, expected.findVsd);
    row("scan \"vsd\"", v, expected.scanVsd);
    row("find -type f", fa, fileCount);
    row("scan \"*\"", a, expected.scanAll);
    // Both scan ratios divide by find -iname's time; only the "vsd" ratio is tested against 4.
    const double ratioVsd = v.seconds / f.seconds, ratioAll = a.seconds / f.seconds;
    std::printf("scan \"vsd\" / find -iname: %.2fx (target: within 4x); scan \"*\" / find -iname: %.2fx, "
                "/ find -type f: %.2fx\n",
                ratioVsd, ratioAll, a.seconds / fa.seconds);
    std::printf("peak memory: scan \"vsd\" %.1f MB, scan \"*\" %.1f MB (target: under 200 MB)\n", v.peakMb,
                a.peakMb);
    // The counts of all four rows must match, with find -type f checked against every file made.
    const bool counted = v.files == expected.scanVsd && a.files == expected.scanAll &&
                         f.files == expected.findVsd && fa.files == fileCount;
    if (!counted) std::printf("file counts differ from the tree's\n");

    if (keep) std::printf("kept %s\n", base.c_str());
    else std::filesystem::remove_all(base);
    // Exit status 0 needs matching counts, a "vsd" ratio of at most 4 and both scans under 200 MB;
    // find's memory is not tested.
    return counted && ratioVsd <= 4.0 && v.peakMb < 200 && a.peakMb < 200 ? 0 : 1;
}
