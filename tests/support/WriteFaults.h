#pragma once
// Write functions for the code under test to write through: a counter, and
// one that fails as a filling disk does.
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <functional>
#include <memory>

namespace vz::testing {

using WriteFunction = std::function<ssize_t(int fd, const void* data, std::size_t size)>;

// Writes for real and counts the calls into *calls.
inline WriteFunction countingWrite(std::shared_ptr<int> calls) {
    return [calls](int fd, const void* data, std::size_t size) {
        ++*calls;
        return ::write(fd, data, size);
    };
}

// Writes for real until call number n (from 1). That call takes half its
// bytes when shortFirst is set (and fails outright otherwise); every call
// after it fails with err.
inline WriteFunction failingWrite(int n, int err, bool shortFirst) {
    auto calls = std::make_shared<int>(0);
    return [=](int fd, const void* data, std::size_t size) -> ssize_t {
        const int call = ++*calls;
        if (call < n) return ::write(fd, data, size);
        if (call == n && shortFirst && size > 1) return ::write(fd, data, size / 2);
        errno = err;
        return -1;
    };
}

} // namespace vz::testing
