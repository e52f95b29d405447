// Jobs run after PrintOut has returned: their outcome is kept for
// PrintJobState/PrintJobError, and a failed job leaves no file behind.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>

#include "engine/server/PdfWriter.h"
#include "platform/EngineContract.h"
#include "platform/posix/PosixKeyStore.h"
#include "tests/support/TempDir.h"
#include "tests/support/WriteFaults.h"

namespace vz::testing {
namespace {

using JobState = contract::PrintJobState;

// Writes a little, then waits for the test's go; fails when asked to.
class SlowDrawing final : public engine::Drawing {
public:
    // The fault the drawing raises once released: none, a TooLarge DrawingError, or
    // std::bad_alloc.
    enum class Fault { None, TooLarge, NoMemory };
    explicit SlowDrawing(Fault fault) : fault_(fault) {}
    int pageCount() const override { return 1; }
    // Writes partial bytes before blocking, so the sink already holds data while the job runs. A
    // failure after that must still leave no output file. The final bytes are written only when no
    // fault is set.
    void printToPdf(engine::PdfSink& out) const override {
        write(out, "%PDF-1.4 partial");
        std::unique_lock lock(mutex_);
        // The predicate covers spurious wake-ups and a release made before printing starts. In the
        // second test go_ is already true, so the wait returns at once.
        released_.wait(lock, [&] { return go_; });
        if (fault_ == Fault::TooLarge)
            throw engine::DrawingError(engine::DrawingErrorKind::TooLarge, "page 2 is absurdly large");
        if (fault_ == Fault::NoMemory) throw std::bad_alloc();
        write(out, "\n%%EOF\n");
    }
    void release() {
        // Setting go_ under the mutex keeps the update from slipping between the waiter's
        // predicate check and its sleep.
        std::lock_guard lock(mutex_);
        go_ = true;
        released_.notify_all();
    }

private:
    static void write(engine::PdfSink& out, const std::string& bytes) {
        out.write(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    }

    Fault fault_;
    // mutable because printToPdf is const yet must lock and wait.
    mutable std::mutex mutex_;
    mutable std::condition_variable released_;
    bool go_ = false;
};

// The writer's key names out as the next PDF, the way the program sets it.
void nameOutput(platform::KeyStore& keys, const std::string& out) {
    platform::KeyHandle key = 0;
    keys.createKey(platform::RootKey::CurrentUser, std::string(contract::PdfWriterKey), platform::KeyAllAccessBasic,
                   key);
    // The length argument keeps the trailing NUL; a plain "1\0" literal would stop at the NUL and
    // store only "1". Both values are stored with their terminating NUL.
    keys.setValue(key, "BypassSaveAs", platform::regtype::String, std::string("1\0", 2));
    keys.setValue(key, "OutputFile", platform::regtype::String, out + '\0');
    keys.closeKey(key);
}

TEST(PrintQueue, KeepsTheLastJobsOutcomeAndCleansUpFailures) {
    TempDir dir;
    platform::posix::PosixKeyStore keys(dir / "config");
    const std::string out = dir.mkdir("out") + "/a.pdf";
    nameOutput(keys, out);

    // A queue that has run nothing reports None.
    engine::PrintQueue queue;
    EXPECT_EQ(queue.state(), JobState::None);
    const struct {
        SlowDrawing::Fault fault;
        const char* error;  // what PrintJobError says, "" for a job done
    } jobs[] = {
        {SlowDrawing::Fault::None, ""},
        {SlowDrawing::Fault::TooLarge, "page 2 is absurdly large"},
        // Named as the one-shot names it, never as the exception's own text.
        {SlowDrawing::Fault::NoMemory, "The drawing \"in.vsdx\" needs more memory than the engine may use"},
    };
    for (const auto& job : jobs) {
        const bool fail = *job.error != '\0';
        SCOPED_TRACE(fail ? job.error : "good job");
        // Removing the file first lets the existence checks reflect only the current job, not the
        // previous row's output.
        std::filesystem::remove(out);
        auto drawing = std::make_shared<SlowDrawing>(job.fault);
        queue.submit(drawing, "in.vsdx", engine::preparePdfTarget(keys));
        // Still Running here, because the drawing is blocked in printToPdf until release.
        EXPECT_EQ(queue.state(), JobState::Running);
        EXPECT_FALSE(std::filesystem::exists(out)) << "the file appears only when complete";
        drawing->release();
        queue.waitIdle();
        EXPECT_EQ(queue.state(), fail ? JobState::Failed : JobState::Done);
        // Only a prefix is compared, so the error may carry more text after the expected message.
        if (fail) EXPECT_EQ(queue.lastError().substr(0, std::strlen(job.error)), job.error);
        else EXPECT_EQ(queue.lastError(), "");
        EXPECT_EQ(std::filesystem::exists(out), !fail);
        // Only the output itself, never a temporary file.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "out"), {}), fail ? 0 : 1);
    }
}

TEST(PrintQueue, AFailedWriteKeepsTheOlderPdfAndSaysWhy) {
    TempDir dir;
    platform::posix::PosixKeyStore keys(dir / "config");
    const std::string older = "%PDF-1.4 yesterday's\n";
    const std::string out = dir.write("out/a.pdf", older);
    nameOutput(keys, out);
    engine::PrintQueue queue;
    auto drawing = std::make_shared<SlowDrawing>(SlowDrawing::Fault::None);
    // Released before submit, so the job runs straight through. The failure comes only from the
    // target's writes, which are made to fail with ENOSPC.
    drawing->release();
    queue.submit(drawing, "in.vsdx", engine::preparePdfTarget(keys, failingWrite(2, ENOSPC, true)));
    queue.waitIdle();
    EXPECT_EQ(queue.state(), JobState::Failed);
    EXPECT_NE(queue.lastError().find(std::strerror(ENOSPC)), std::string::npos) << queue.lastError();
    EXPECT_NE(queue.lastError().find(out), std::string::npos) << queue.lastError();
    // The older PDF is byte-for-byte unchanged, and the listing shows nothing but it.
    EXPECT_EQ(readFile(out), older);
    EXPECT_EQ(listFolder(dir / "out"), std::vector<std::string>{"a.pdf"});
}

} // namespace
} // namespace vz::testing
