/*
 * Hashes a list of files on up to `threads` threads. Each thread pulls the next index from one
 * shared atomic counter, so each path is digested exactly once, and each result lands in its own
 * slot in input order.
 */
#include "batch/Digests.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

namespace vz::batch {

std::vector<std::optional<platform::posix::FileDigest>> digestFiles(const std::vector<std::string>& paths,
                                                                    unsigned threads) {
    std::vector<std::optional<platform::posix::FileDigest>> digests(paths.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i; (i = next++) < paths.size();) digests[i] = platform::posix::digestFile(paths[i]);
    };
    std::vector<std::thread> helpers;
    // At least one thread, and at most one per eight paths plus one: 20 paths with 8 threads asked
    // gives min(8, 20/8+1) = 3.
    const unsigned wanted = std::min<unsigned>(std::max(1u, threads), static_cast<unsigned>(paths.size() / 8 + 1));
    for (unsigned i = 1; i < wanted; ++i) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer threads: the same digests, later
        }
    }
    // The calling thread works too, so the digests are finished even when no helper could be
    // started.
    work();
    for (std::thread& t : helpers) t.join();
    return digests;
}

} // namespace vz::batch
