// Jobs run after PrintOut has returned: their outcome is kept for
// PrintJobState/PrintJobError, and a failed job leaves no file behind.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "engine/server/PdfWriter.h"
#include "platform/posix/PosixKeyStore.h"
#include "tests/support/TempDir.h"

namespace vz::testing {
namespace {

using engine::JobState;

// Writes a little, then waits for the test's go; fails when asked to.
class SlowDrawing final : public engine::Drawing {
public:
    explicit SlowDrawing(bool fail) : fail_(fail) {}
    int pageCount() const override { return 1; }
    void printToPdf(const std::string& outputPath) const override {
        std::ofstream(outputPath) << "%PDF-1.4 partial";
        std::unique_lock lock(mutex_);
        released_.wait(lock, [&] { return go_; });
        if (fail_) throw engine::DrawingError(engine::DrawingErrorKind::TooLarge, "page 2 is absurdly large");
        std::ofstream(outputPath, std::ios::app) << "\n%%EOF\n";
    }
    void release() {
        std::lock_guard lock(mutex_);
        go_ = true;
        released_.notify_all();
    }

private:
    bool fail_;
    mutable std::mutex mutex_;
    mutable std::condition_variable released_;
    bool go_ = false;
};

TEST(PrintQueue, KeepsTheLastJobsOutcomeAndCleansUpFailures) {
    TempDir dir;
    platform::posix::PosixKeyStore keys(dir / "config");
    platform::KeyHandle key = 0;
    keys.createKey(platform::RootKey::CurrentUser, engine::PdfWriterKey, platform::KeyAllAccessBasic, key);
    keys.setValue(key, "BypassSaveAs", platform::regtype::String, std::string("1\0", 2));
    const std::string out = dir.mkdir("out") + "/a.pdf";
    keys.setValue(key, "OutputFile", platform::regtype::String, out + '\0');

    engine::PrintQueue queue;
    EXPECT_EQ(queue.state(), JobState::None);
    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "failing job" : "good job");
        std::filesystem::remove(out);
        auto drawing = std::make_shared<SlowDrawing>(fail);
        queue.submit(drawing, engine::preparePdfTarget(keys));
        EXPECT_EQ(queue.state(), JobState::Running);
        EXPECT_FALSE(std::filesystem::exists(out)) << "the file appears only when complete";
        drawing->release();
        queue.waitIdle();
        EXPECT_EQ(queue.state(), fail ? JobState::Failed : JobState::Done);
        EXPECT_EQ(queue.lastError(), fail ? "page 2 is absurdly large" : "");
        EXPECT_EQ(std::filesystem::exists(out), !fail);
        // Only the output itself, never a temporary file.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "out"), {}), fail ? 0 : 1);
    }
}

} // namespace
} // namespace vz::testing
