#include "engine/server/PdfWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/Failure.h"
#include "platform/posix/PosixPrinters.h"

namespace vz::engine {

namespace {

const std::string WriterName = platform::posix::PdfWriterPrinter;

// A REG_SZ holds its text up to the closing NUL.
std::optional<std::string> readText(platform::KeyStore& keys, const std::string& name) {
    std::optional<platform::KeyValue> v;
    try {
        v = keys.queryValue(platform::RootKey::CurrentUser, PdfWriterKey, name);
    } catch (const Failure& f) {
        throw PrintSetupError(WriterName + ": cannot read its settings: " + f.description());
    }
    if (!v) return std::nullopt;
    std::string text = v->data;
    if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    return text;
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string randomTag() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(rng()));
    return buf;
}

} // namespace

PdfTarget preparePdfTarget(platform::KeyStore& keys) {
    const auto bypass = readText(keys, "BypassSaveAs");
    if (!bypass || *bypass != "1")
        throw PrintSetupError(WriterName + ": \"BypassSaveAs\" is " +
                              (bypass ? "\"" + *bypass + "\"" : std::string("not set")) +
                              ", but the drawing engine cannot show a save dialog; set it to \"1\" "
                              "and \"OutputFile\" to the PDF's full path. Nothing was printed.");
    const auto output = readText(keys, "OutputFile");
    if (!output || output->empty())
        throw PrintSetupError(WriterName + ": no output file is set (\"OutputFile\" of HKEY_CURRENT_USER\\" +
                              PdfWriterKey + " is missing or empty). Nothing was printed.");
    const std::string& path = *output;
    if (path.front() != '/' || path.back() == '/')
        throw PrintSetupError(WriterName + ": the output file \"" + path +
                              "\" is not a full path to a file. Nothing was printed.");
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw PrintSetupError(WriterName + ": the output file \"" + path + "\" is a folder. Nothing was printed.");

    const std::string folder = folderOf(path);
    // Cut so the temporary name stays within the file name limit of 255 bytes.
    const std::string base = path.substr(path.rfind('/') + 1).substr(0, 200);
    for (int attempt = 0;; ++attempt) {
        PdfTarget target{path, folder + "/." + base + ".part-" + randomTag()};
        const int fd = ::open(target.tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            ::close(fd);
            return target;
        }
        if (errno == EEXIST && attempt < 5) continue;
        throw PrintSetupError(WriterName + ": cannot write the PDF \"" + path + "\" into the folder \"" + folder +
                              "\": " + std::strerror(errno) + ". Nothing was printed.");
    }
}

PrintQueue::PrintQueue() : worker_([this] { work(); }) {}

PrintQueue::~PrintQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

void PrintQueue::submit(std::shared_ptr<const Drawing> drawing, PdfTarget target) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(Job{std::move(drawing), std::move(target)});
        state_ = JobState::Running;
        error_.clear();
    }
    changed_.notify_all();
}

JobState PrintQueue::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::string PrintQueue::lastError() const {
    std::lock_guard lock(mutex_);
    return error_;
}

void PrintQueue::waitIdle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return jobs_.empty() && !busy_; });
}

void PrintQueue::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Jobs handed over before stopping still run: a quit waits for them.
        changed_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
        lock.unlock();
        run(job);
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

void PrintQueue::run(const Job& job) {
    std::string failure;
    try {
        job.drawing->printToPdf(job.target.tempPath);
        if (::rename(job.target.tempPath.c_str(), job.target.outputPath.c_str()) != 0)
            failure = WriterName + ": cannot write the PDF \"" + job.target.outputPath + "\": " + std::strerror(errno);
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = WriterName + ": the print job failed for an unknown reason";
    }
    if (!failure.empty()) {
        ::unlink(job.target.tempPath.c_str());
        std::fprintf(stderr, "vellumizer-engine: print job for %s failed: %s\n", job.target.outputPath.c_str(),
                     failure.c_str());
    }
    std::lock_guard lock(mutex_);
    // The state describes the last job handed over: only the last one updates it.
    if (jobs_.empty()) {
        state_ = failure.empty() ? JobState::Done : JobState::Failed;
        error_ = failure;
    } else if (!failure.empty()) {
        error_ = failure;
    }
}

} // namespace vz::engine
