#include "platform/posix/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/posix/Paths.h"

namespace vz::platform::posix {

namespace {

constexpr int NameAttempts = 6;

std::string randomTag() {
    thread_local std::mt19937_64 rng{std::random_device{}()};
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(rng()));
    return buf;
}

constexpr std::size_t MaxNameKept = 200;
constexpr std::string_view PartTag = ".part-";
constexpr std::size_t TagDigits = 16;

// ".NAME.part-<random>" beside the target, cut to stay within 255 bytes.
std::string hiddenPrefix(const std::string& target) {
    return "." + nameOf(target).substr(0, MaxNameKept) + std::string(PartTag);
}

// Whether name is one hiddenName() makes, whatever the target.
bool isHiddenName(std::string_view name) {
    const std::size_t fixed = 1 + PartTag.size() + TagDigits;
    if (name.size() <= fixed || name.size() > fixed + MaxNameKept || name.front() != '.') return false;
    const std::string_view digits = name.substr(name.size() - TagDigits);
    return name.substr(name.size() - TagDigits - PartTag.size(), PartTag.size()) == PartTag &&
           digits.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Holds the file locked while it is written, so removeStale() leaves it be.
// Where the file system keeps no locks, the remover cannot lock it either and
// leaves it too.
void holdLock(int fd) {
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

std::string hiddenName(const std::string& folder, const std::string& target) {
    return folder + "/" + hiddenPrefix(target) + randomTag();
}

[[noreturn]] void fail(int err, const std::string& what) {
    throw std::system_error(err, std::generic_category(), what);
}

// How open reports a file system (or kernel) without unnamed files.
bool noUnnamedFiles(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL; }

ssize_t plainWrite(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }

int plainSync(int fd) { return ::fsync(fd); }

std::atomic<bool> syncFolderOnCommit{true};

// 0, or errno. A folder we may write in but not read (mode -wx), or one whose
// file system flushes no folders, has nothing more to give: that is done.
int flushFolder(const std::string& folder, const AtomicFile::SyncFunction& sync) {
    const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return errno == EACCES ? 0 : errno;
    while (sync(dir.get()) != 0) {
        if (errno == EINTR) continue;
        return errno == EINVAL ? 0 : errno;
    }
    return 0;
}

} // namespace

AtomicFile::AtomicFile(std::string target) : AtomicFile(std::move(target), Options{}) {}

AtomicFile::AtomicFile(std::string target, Options options)
    : target_(std::move(target)),
      write_(options.write ? std::move(options.write) : WriteFunction(plainWrite)),
      sync_(options.sync ? std::move(options.sync) : SyncFunction(plainSync)),
      buffer_(options.buffer) {
    pending_.reserve(buffer_);
    const std::string folder = folderOf(target_);
    if (!options.named) {
        fd_.reset(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, options.mode));
        if (fd_) {
            // Locked before it ever gets a name, in commit().
            holdLock(fd_.get());
            return;
        }
        if (!noUnnamedFiles(errno)) fail(errno, "cannot create a file in " + folder);
    }
    for (int attempt = 1;; ++attempt) {
        std::string temp = hiddenName(folder, target_);
        fd_.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, options.mode));
        if (fd_) {
            holdLock(fd_.get());
            // A remover may have taken the name between the create and the
            // lock (it found it unlocked); then it is gone, and a fresh name
            // is taken.
            struct stat st{};
            if (::fstat(fd_.get(), &st) == 0 && st.st_nlink > 0) {
                temp_ = std::move(temp);
                return;
            }
            errno = EEXIST;
        }
        if (errno != EEXIST || attempt == NameAttempts) fail(errno, "cannot create a file in " + folder);
    }
}

AtomicFile::~AtomicFile() {
    if (!done_) discard();
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : target_(std::move(other.target_)),
      write_(std::move(other.write_)),
      sync_(std::move(other.sync_)),
      fd_(std::move(other.fd_)),
      temp_(std::exchange(other.temp_, {})),
      pending_(std::move(other.pending_)),
      buffer_(other.buffer_),
      error_(other.error_),
      done_(std::exchange(other.done_, true)) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
    if (this != &other) {
        if (!done_) discard();
        target_ = std::move(other.target_);
        write_ = std::move(other.write_);
        sync_ = std::move(other.sync_);
        fd_ = std::move(other.fd_);
        temp_ = std::exchange(other.temp_, {});
        pending_ = std::move(other.pending_);
        buffer_ = other.buffer_;
        error_ = other.error_;
        done_ = std::exchange(other.done_, true);
    }
    return *this;
}

bool AtomicFile::write(const void* data, std::size_t size) {
    if (error_) return false;
    if (done_) {
        error_ = EBADF;
        return false;
    }
    const char* p = static_cast<const char*>(data);
    if (pending_.size() + size < buffer_) {
        pending_.append(p, size);
        return true;
    }
    if (!flush()) return false;
    if (size < buffer_) {
        pending_.append(p, size);
        return true;
    }
    return writeOut(p, size);
}

bool AtomicFile::flush() {
    const bool ok = writeOut(pending_.data(), pending_.size());
    pending_.clear();
    return ok;
}

bool AtomicFile::writeOut(const char* p, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write_(fd_.get(), p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that takes nothing would only repeat itself.
            error_ = n < 0 ? errno : EIO;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void AtomicFile::commit() {
    const auto failWith = [&](int err) {
        discard();
        fail(err, "cannot write " + target_);
    };
    if (done_) fail(EBADF, "cannot write " + target_ + " twice");
    if (!error_) flush();
    if (error_) failWith(error_);
    if (sync_(fd_.get()) != 0) failWith(errno);
    // An unnamed file needs its descriptor to get a name, so it is named first.
    if (temp_.empty()) temp_ = linkHidden();
    // Renamed while still open, so the hidden name is locked for as long as it
    // exists. The data is on disk (fsync), so the close has nothing left to
    // fail on that matters.
    if (::rename(temp_.c_str(), target_.c_str()) != 0) failWith(errno);
    fd_.reset();
    temp_.clear();
    done_ = true;
    // Without this the rename may be lost to a power loss while its writer
    // already told of the file: the new name lives in the folder.
    if (syncFolderOnCommit)
        if (const int err = flushFolder(folderOf(target_), sync_)) fail(err, "cannot write " + target_);
}

int AtomicFile::syncFolder(const std::string& folder) noexcept { return flushFolder(folder, plainSync); }

void AtomicFile::setFolderSyncOnCommit(bool on) noexcept { syncFolderOnCommit = on; }

bool AtomicFile::folderSyncOnCommit() noexcept { return syncFolderOnCommit; }

std::string AtomicFile::linkHidden() {
    const std::string folder = folderOf(target_);
    const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
    for (int attempt = 1;; ++attempt) {
        std::string hidden = hiddenName(folder, target_);
        int rc = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW);
        // Without /proc, the descriptor itself, where we are allowed to (CAP_DAC_READ_SEARCH).
        if (rc != 0 && errno == ENOENT) rc = ::linkat(fd_.get(), "", AT_FDCWD, hidden.c_str(), AT_EMPTY_PATH);
        if (rc == 0) return hidden;
        if (errno != EEXIST || attempt == NameAttempts) {
            const int err = errno;
            discard();
            fail(err, "cannot write " + target_);
        }
    }
}

void AtomicFile::removeLeftovers(const std::string& target) noexcept {
    const std::string folder = folderOf(target);
    const std::string prefix = hiddenPrefix(target);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name.size() == prefix.size() + 16 && name.starts_with(prefix)) ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

void AtomicFile::linkInPlace(const std::string& from, const std::string& target) {
    const std::string temp = hiddenName(folderOf(target), target);
    if (::link(from.c_str(), temp.c_str()) != 0) fail(errno, "cannot link " + from);
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        fail(err, "cannot put " + target + " in place");
    }
}

std::size_t AtomicFile::removeStale(const std::string& folder) noexcept {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    std::size_t removed = 0;
    const uid_t me = ::geteuid();
    while (const dirent* entry = ::readdir(dir)) {
        if (!isHiddenName(entry->d_name)) continue;
        // Never through a link, never blocking on a FIFO.
        UniqueFd fd(::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat st{}, now{};
        if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != me) continue;
        // Held by a live writer, or on a file system without locks: left alone.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        // Still the same file under the name: a writer that just put it in
        // place has renamed it away.
        if (::fstatat(::dirfd(dir), entry->d_name, &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != st.st_dev ||
            now.st_ino != st.st_ino)
            continue;
        // Removed while locked: a writer that created it just now blocks in
        // its own lock until this is done, then sees the name gone.
        if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

void AtomicFile::discard() noexcept {
    fd_.reset();
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    done_ = true;
}

} // namespace vz::platform::posix
