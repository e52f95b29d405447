/*
 * Wraps file system and window calls: presence tests that never throw, a deletion that falls back
 * to a forced one and swallows failures, and a wait that keeps window messages flowing.
 */
#include "shell/MainRoutines.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/Failure.h"

namespace vz::shell {

bool PathExists(platform::FileSystem& fs, const std::string& path) {
    try {
        // Any path whose time can be read counts, folders too.
        fs.fileDateTime(path);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool FolderExists(platform::FileSystem& fs, const std::string& path) {
    try {
        // Only the Directory bit is tested; other bits are ignored.
        return (fs.attributes(path) & platform::attr::Directory) != 0;
    } catch (const std::exception&) {
        return false;
    }
}

void RemoveFile(platform::Ui& ui, platform::FileSystem& fs, const std::string& path) {
    // Pending messages are handled before the file is touched.
    ui.processPendingMessages();
    try {
        fs.deleteFile(path);
    } catch (const std::exception&) {
        try {
            // Both failures are swallowed, so the file may still be there afterwards.
            ForceDeleteFile(fs, path);
        } catch (const std::exception&) {
        }
    }
}

void ForceDeleteFile(platform::FileSystem& fs, const std::string& path) { fs.forceDeleteFile(path); }

void WaitSeconds(platform::Ui& ui, platform::Clock& clock, double seconds) {
    constexpr double Day = 86400.0;
    const double start = clock.secondsSinceMidnight();
    for (;;) {
        const double now = clock.secondsSinceMidnight();
        // Handles a wait across midnight: a start at 86399.5 and a reading of 0.5 give 1.0
        // elapsed. This holds only for waits under a day.
        const double elapsed = now < start ? now + Day - start : now - start;
        // A zero or negative wait returns at once, as does a NaN one, because the negated test
        // fails for NaN.
        if (!(elapsed < seconds)) return;
        // Block for at most what is left (and at most a short slice) so the
        // wait neither spins nor oversleeps.
        const double left = seconds - elapsed;
        // Example: 0.0123 s left gives ceil(12.3) = 13 ms; 5 s left is clamped to 20 ms; 0.0001 s
        // left gives 1 ms.
        const auto slice = std::chrono::milliseconds(
            std::clamp(static_cast<long>(std::ceil(left * 1000.0)), 1L, 20L));
        ui.waitForMessages(slice);
    }
}

} // namespace vz::shell
