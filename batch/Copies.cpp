/*
 * Puts a drawing's already rendered PDF at a second name. It either hard links it through
 * AtomicFile::linkInPlace, or streams the bytes into an AtomicFile that is committed only after
 * the whole source has been read.
 */
#include "batch/Copies.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "platform/posix/AtomicFile.h"
#include "platform/posix/UniqueFd.h"

namespace vz::batch {

namespace {

// Wraps an errno value and a sentence into std::system_error, so callers see the system's reason.
[[noreturn]] void fail(int err, const std::string& what) { throw std::system_error(err, std::generic_category(), what); }

} // namespace

// Any read or write error throws before commit, so the new file is never put in place half
// written.
void copyOutput(const std::string& from, const std::string& to, bool hardLink) {
    if (hardLink) return platform::posix::AtomicFile::linkInPlace(from, to);
    const platform::posix::UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) fail(errno, "cannot read " + from);
    platform::posix::AtomicFile out(to);
    // A 1 MiB buffer on the heap; each read fills as much of it as it can.
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        // A read interrupted by a signal is simply retried.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(errno, "cannot read " + from);
        if (n == 0) break;
        if (!out.write(buffer.data(), static_cast<std::size_t>(n))) fail(out.error(), "cannot write " + to);
    }
    out.commit();
}

} // namespace vz::batch
