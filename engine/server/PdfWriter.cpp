/*
 * Sets up where a print job's PDF goes, from the writer's per-user key, and runs jobs on one
 * background thread. preparePdfTarget reads BypassSaveAs and OutputFile through readText, checks
 * the path and returns a PdfFile. submit queues that file with its drawing, and the worker thread
 * prints the queued jobs in order with the mutex released. state_ and error_ describe the job
 * submitted last. waitIdle and the destructor both wait until the queue drains, because stopping
 * ends the worker only once no job is left.
 */
#include "engine/server/PdfWriter.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <system_error>

#include "engine/Outcome.h"
#include "platform/Failure.h"
#include "platform/posix/Paths.h"

namespace vz::engine {

namespace {

using contract::PrintJobState;

const std::string WriterName(contract::PdfWriterPrinter);
const std::string WriterKey(contract::PdfWriterKey);

// A REG_SZ holds its text up to the closing NUL.
std::optional<std::string> readText(platform::KeyStore& keys, std::string_view name) {
    std::optional<platform::KeyValue> v;
    try {
        // A failing query becomes a PrintSetupError; a value that is not there comes back empty
        // and is reported as not set.
        v = keys.queryValue(platform::RootKey::CurrentUser, WriterKey, std::string(name));
    } catch (const Failure& f) {
        throw PrintSetupError(WriterName + ": cannot read its settings: " + f.description());
    }
    if (!v) return std::nullopt;
    std::string text = v->data;
    // Data of the two bytes "1\0" becomes "1"; data with no NUL is kept whole.
    if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    return text;
}

} // namespace

PdfFile preparePdfTarget(platform::KeyStore& keys, platform::posix::AtomicFile::WriteFunction write) {
    const std::string bypassName(contract::PdfWriterBypassSaveAs), outputName(contract::PdfWriterOutputFile);
    const auto bypass = readText(keys, bypassName);
    // Anything other than exactly "1" is refused, including "0", "true" or a missing value.
    if (!bypass || *bypass != "1")
        throw PrintSetupError(WriterName + ": \"" + bypassName + "\" is " +
                              (bypass ? "\"" + *bypass + "\"" : std::string("not set")) +
                              ", but the drawing engine cannot show a save dialog; set it to \"1\" "
                              "and \"" + outputName + "\" to the PDF's full path. Nothing was printed.");
    const auto output = readText(keys, outputName);
    // Data that is only a NUL truncates to empty, so it counts as unset.
    if (!output || output->empty())
        throw PrintSetupError(WriterName + ": no output file is set (\"" + outputName + "\" of HKEY_CURRENT_USER\\" +
                              WriterKey + " is missing or empty). Nothing was printed.");
    const std::string& path = *output;
    // The path is known to be non-empty here, so front and back are valid: "/tmp/a.pdf" passes,
    // while "a.pdf" and "/tmp/" are refused.
    if (path.front() != '/' || path.back() == '/')
        throw PrintSetupError(WriterName + ": the output file \"" + path +
                              "\" is not a full path to a file. Nothing was printed.");
    struct stat st{};
    // A stat that fails, for example because the PDF does not exist yet, is fine; only an existing
    // folder is refused.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw PrintSetupError(WriterName + ": the output file \"" + path + "\" is a folder. Nothing was printed.");
    try {
        return PdfFile(path, std::move(write));
    } catch (const std::system_error& e) {
        throw PrintSetupError(WriterName + ": cannot write the PDF \"" + path + "\" into the folder \"" +
                              platform::posix::folderOf(path) + "\": " + std::strerror(e.code().value()) +
                              ". Nothing was printed.");
    }
}

// worker_ is the last member declared, so the mutex, queue and flags are all constructed before
// the thread starts using them.
PrintQueue::PrintQueue() : worker_([this] { work(); }) {}

PrintQueue::~PrintQueue() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so the worker's wait predicate cannot miss it; join then returns only
        // after the worker has emptied the queue.
        stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

void PrintQueue::submit(std::shared_ptr<const Drawing> drawing, std::string input, PdfFile target) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(Job{std::move(drawing), std::move(input), std::move(target)});
        // The state becomes Running at once, even while an earlier job is still printing.
        state_ = PrintJobState::Running;
        error_.clear();
    }
    changed_.notify_all();
}

PrintJobState PrintQueue::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::string PrintQueue::lastError() const {
    std::lock_guard lock(mutex_);
    return error_;
}

void PrintQueue::waitIdle() {
    std::unique_lock lock(mutex_);
    // busy_ covers a job already popped but not yet finished; testing jobs_ alone would return
    // while that job is still writing.
    changed_.wait(lock, [&] { return jobs_.empty() && !busy_; });
}

void PrintQueue::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Jobs handed over before stopping still run: a quit waits for them.
        changed_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        // Reached only when stopping_ is set and the queue is empty.
        if (jobs_.empty()) return;
        {
            // Gone before the job counts as finished, and with it any file it left unfinished.
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            busy_ = true;
            // Printing runs unlocked, so submit, state and lastError do not block behind a long
            // job.
            lock.unlock();
            run(job);
        }
        lock.lock();
        busy_ = false;
        // Wakes waitIdle, which is waiting for busy_ to clear.
        changed_.notify_all();
    }
}

void PrintQueue::run(Job& job) {
    std::string failure;
    try {
        job.target.print(*job.drawing);
    } catch (...) {
        // Named as the one-shot names it: out of memory, not "std::bad_alloc".
        failure = failureOutcome(job.input).message;
    }
    if (!failure.empty())
        std::fprintf(stderr, "vellumizer-engine: print job for %s failed: %s\n", job.target.path().c_str(),
                     failure.c_str());
    std::lock_guard lock(mutex_);
    // The state describes the last job handed over: only the last one updates it.
    if (jobs_.empty()) {
        state_ = failure.empty() ? PrintJobState::Done : PrintJobState::Failed;
        error_ = failure;
    } else if (!failure.empty()) {
        error_ = failure;
    }
}

} // namespace vz::engine
