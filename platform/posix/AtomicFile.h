#pragma once
// A file that appears complete under its name or not at all.
//
// It is written as an unnamed file in the target's folder (O_TMPFILE), so a
// process that dies mid-write leaves nothing behind; commit() flushes it to
// disk, links it under a fresh hidden name and renames that over the target,
// so an existing file of that name is replaced in one step, or left untouched
// by any failure. Then the folder is flushed too, so that the new name, not
// only the bytes, outlasts a power loss; a process whose files are made
// lasting in groups by whoever tells of them leaves that out (below). Where
// the file system has no unnamed files, a hidden named file
// (".NAME.part-<random>") stands in, removed on every failure path.
//
// The writer holds an exclusive flock on its file from creation until the
// file is in place, so a hidden name nobody holds locked is a leftover of a
// writer that died (the kernel drops a dead process's locks): removeStale()
// removes exactly those.
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/posix/UniqueFd.h"

namespace vz::platform::posix {

class AtomicFile {
public:
    using WriteFunction = std::function<ssize_t(int fd, const void* data, std::size_t size)>;
    // As fsync: 0, or -1 with errno.
    using SyncFunction = std::function<int(int fd)>;
    struct Options {
        mode_t mode = 0666;   // less the umask
        WriteFunction write{};  // ::write when empty; tests inject failures here
        bool named = false;   // a hidden named file even where unnamed ones work (tests)
        // Bytes gathered before they go to the file: a PDF library hands over
        // a few bytes at a time, and a system call each cost more than the
        // rest of the writing. 0: every write goes straight to the file.
        std::size_t buffer = 64 * 1024;
        SyncFunction sync{};  // ::fsync when empty, for the file and its folder; tests watch or fail it here
    };

    // Starts the file that is to replace target. Throws std::system_error
    // (errno) when target's folder refuses a new file.
    explicit AtomicFile(std::string target);
    AtomicFile(std::string target, Options options);
    ~AtomicFile();  // discards the file unless committed
    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&& other) noexcept;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    const std::string& target() const { return target_; }
    // The hidden name of a named stand-in; "" for an unnamed file.
    const std::string& tempPath() const { return temp_; }

    // Appends the bytes; they may be gathered and written later, so a failure
    // can show at a later write or only at commit(). False once a write has
    // failed: the file is then spoilt and later bytes are dropped.
    bool write(const void* data, std::size_t size);
    bool write(std::string_view bytes) { return write(bytes.data(), bytes.size()); }
    // errno of the first failed write; 0 while none has failed.
    int error() const { return error_; }

    // Flushes the file to disk, closes it and puts it in place of the target,
    // then flushes the folder (unless this process leaves that to another).
    // Throws std::system_error (errno, the first failed write's included);
    // then the target is as it was and nothing of this file is left, but for
    // a folder that fails to flush: the file is in place then, and only
    // whether its name outlasts a power loss is in doubt.
    void commit();
    // Drops the file: nothing of it is left. The destructor does it too.
    void discard() noexcept;

    // Removes the hidden names a writer of target killed mid-commit (or on a
    // file system without unnamed files, mid-write) left beside it; for a
    // caller that knows no writer of target is still alive. Never fails.
    static void removeLeftovers(const std::string& target) noexcept;
    // Removes, in folder, every hidden name of ours (".NAME.part-" and 16 hex
    // digits) that is a regular file of this user that no live writer holds
    // locked; safe while other writers work in the folder. Returns how many
    // went. Never fails: what cannot be checked or removed is left.
    static std::size_t removeStale(const std::string& folder) noexcept;
    // A hard link to the file at from, put in place of target in one step
    // (under a hidden name first, which removeStale() finds if this process
    // dies between the two). Throws std::system_error (errno); the target is
    // then as it was.
    static void linkInPlace(const std::string& from, const std::string& target);

    // Flushes the folder's entries to disk: the names committed in it outlast
    // a power loss. 0, or errno. A folder that cannot be opened for reading
    // or a file system that cannot flush folders (EINVAL) counts as done:
    // there is nothing more to be had there.
    static int syncFolder(const std::string& folder) noexcept;
    // Whether commit() flushes the folder, for this process and the children
    // it forks from now on. On unless turned off by a process that flushes
    // its children's folders itself, once for many files, before it tells
    // anyone they are written (the batch command's workers).
    static void setFolderSyncOnCommit(bool on) noexcept;
    static bool folderSyncOnCommit() noexcept;

private:
    std::string linkHidden();
    bool writeOut(const char* data, std::size_t size);
    bool flush();

    std::string target_;
    WriteFunction write_;
    SyncFunction sync_;
    UniqueFd fd_;
    std::string temp_;
    std::string pending_;
    std::size_t buffer_ = 0;
    int error_ = 0;
    bool done_ = false;
};

} // namespace vz::platform::posix
