#pragma once
// The PDF writer printer: where a job goes (read from the writer's per-user
// key at the time of the job) and the queue that runs jobs in the background,
// so PrintOut returns once the job is handed over.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/Drawing.h"
#include "engine/render/PdfFile.h"
#include "platform/EngineContract.h"
#include "platform/KeyStore.h"

namespace vz::engine {

// Thrown when a job cannot be set up; the text names the reason.
class PrintSetupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads "OutputFile" and "BypassSaveAs" and reserves the PDF file in the
// output's folder. Only BypassSaveAs = "1" is accepted: a server cannot show a
// save dialog, so any other value fails the job instead of guessing a name.
// write: where the PDF's bytes go (::write when empty); tests inject failures.
// Throws PrintSetupError.
PdfFile preparePdfTarget(platform::KeyStore& keys, platform::posix::AtomicFile::WriteFunction write = {});

class PrintQueue {
public:
    PrintQueue();
    ~PrintQueue();  // waits for every job handed over
    PrintQueue(const PrintQueue&) = delete;
    PrintQueue& operator=(const PrintQueue&) = delete;

    // input: the drawing's path, as a failure's sentence names it.
    void submit(std::shared_ptr<const Drawing> drawing, std::string input, PdfFile target);
    // The state and failure text of the job submitted last.
    contract::PrintJobState state() const;
    std::string lastError() const;
    // Returns when no job is queued or running.
    void waitIdle();

private:
    struct Job {
        std::shared_ptr<const Drawing> drawing;
        std::string input;
        PdfFile target;
    };
    void work();
    void run(Job& job);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    bool busy_ = false;
    bool stopping_ = false;
    contract::PrintJobState state_ = contract::PrintJobState::None;
    std::string error_;
    std::thread worker_;
};

} // namespace vz::engine
