/*
 * Keeps the running-object table as socket files in a private per-user folder. A registration
 * binds a listening socket under a hidden per-process name, then renames it to its public
 * "<class>@<pid>.sock" entry. Clients list the folder, keep only sockets owned by this user whose
 * names parse, order them by modification time and connect to them. A dead process or a refused
 * connection removes the entry, so stale entries are cleaned up by whichever client meets them.
 */
#include "platform/posix/RunningObjects.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "platform/Failure.h"

namespace vz::platform::posix {

namespace {

// EACCES and EPERM become PermissionDenied, any other errno a path access error; err 0 leaves the
// system message off.
Failure folderFailure(const std::string& what, const std::string& path, int err) {
    return Failure(err == EACCES || err == EPERM ? codes::PermissionDenied : codes::PathFileAccessError,
                   what + " " + path + (err ? std::string(": ") + std::strerror(err) : std::string()));
}

// Creates the folder when missing and insists that it is ours alone.
void ensurePrivateFolder(const std::string& path) {
    // An existing path is accepted here and judged by the lstat check below.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        throw folderFailure("Cannot create the runtime folder", path, errno);
    struct stat st{};
    // lstat rather than stat, so a symbolic link to a folder fails the S_ISDIR test instead of
    // being followed.
    if (::lstat(path.c_str(), &st) != 0) throw folderFailure("Cannot inspect the runtime folder", path, errno);
    // Any group or other permission bit is refused; for example, mode 0750 fails.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
        throw Failure(codes::PermissionDenied,
                      "The runtime folder " + path + " is not a private folder of this user");
}

bool fillAddress(sockaddr_un& addr, const std::string& path) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The path and its terminating NUL must both fit in sun_path.
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

std::string entryPrefix(const std::string& className) { return className + "@"; }

// No '/' can reach the socket path and no '@' can appear in the class, so the prefix up to '@'
// splits an entry name without ambiguity.
bool validClassName(const std::string& className) {
    return !className.empty() && className.size() <= 100 &&
           std::all_of(className.begin(), className.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-';
           });
}

} // namespace

std::string runtimeFolder() {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    std::string folder;
    if (xdg && xdg[0] == '/') {
        folder = std::string(xdg) + "/vellumizer";
    } else {
        folder = "/tmp/vellumizer-" + std::to_string(::getuid());
    }
    ensurePrivateFolder(folder);
    return folder;
}

RotRegistration::RotRegistration(const std::string& className) {
    if (!validClassName(className))
        throw Failure(codes::InvalidProcedureCall, "Invalid class name " + className);
    const std::string folder = runtimeFolder();
    const std::string pid = std::to_string(::getpid());
    const std::string temp = folder + "/.bind-" + pid + ".sock";
    const std::string final = folder + "/" + entryPrefix(className) + pid + ".sock";
    sockaddr_un addr{};
    // Both names are checked before anything is created. addr ends up holding temp, the name that
    // bind uses.
    if (!fillAddress(addr, final) || !fillAddress(addr, temp))
        throw Failure(codes::PathFileAccessError, "The runtime folder path " + folder + " is too long for a socket");

    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) throw folderFailure("Cannot create a socket in", folder, errno);
    ::unlink(temp.c_str());
    // Bind under a hidden name and publish by rename once listening, so that
    // nobody finds the entry while it still refuses connections.
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0 ||
        ::rename(temp.c_str(), final.c_str()) != 0) {
        // errno is saved before close and unlink can overwrite it.
        const int err = errno;
        ::close(fd_);
        fd_ = -1;
        ::unlink(temp.c_str());
        throw folderFailure("Cannot register the server in", folder, err);
    }
    path_ = final;
}

RotRegistration::~RotRegistration() { withdraw(); }

void RotRegistration::withdraw() {
    if (fd_ < 0) return;
    ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
}

std::vector<RotEntry> rotEntries(const std::string& className) {
    if (!validClassName(className)) return {};
    const std::string folder = runtimeFolder();
    const std::string prefix = entryPrefix(className);
    std::vector<std::tuple<timespec, pid_t, std::string>> found;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) throw folderFailure("Cannot list the runtime folder", folder, errno);
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() <= prefix.size() + 5 || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - 5, 5, ".sock") != 0)
            continue;
        const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - 5);
        // At most nine digits, so stol and the cast to pid_t cannot overflow.
        if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string path = folder + "/" + name;
        struct stat st{};
        // Skips anything that is not a socket of this user, including symbolic links, since lstat
        // does not follow them.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::getuid()) continue;
        found.emplace_back(st.st_mtim, static_cast<pid_t>(std::stol(digits)), path);
    }
    ::closedir(dir);
    // Orders by modification time to the nanosecond, then by pid when the times tie.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        const timespec& x = std::get<0>(a);
        const timespec& y = std::get<0>(b);
        if (x.tv_sec != y.tv_sec) return x.tv_sec < y.tv_sec;
        if (x.tv_nsec != y.tv_nsec) return x.tv_nsec < y.tv_nsec;
        return std::get<1>(a) < std::get<1>(b);
    });
    std::vector<RotEntry> entries;
    for (auto& [time, pid, path] : found) entries.push_back(RotEntry{std::move(path), pid});
    return entries;
}

int rotConnect(const RotEntry& entry) {
    if (entry.pid <= 0) return -1;
    // Signal 0 only probes. ESRCH alone means the process is gone; EPERM means it exists under
    // another user, so a connect is still tried.
    if (::kill(entry.pid, 0) != 0 && errno == ESRCH) {
        ::unlink(entry.socketPath.c_str());
        return -1;
    }
    sockaddr_un addr{};
    if (!fillAddress(addr, entry.socketPath)) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        const int err = errno;
        ::close(fd);
        // Entries are published only while listening, so a refusal means the
        // server is gone (its pid may since belong to another process).
        if (err == ECONNREFUSED) ::unlink(entry.socketPath.c_str());
        return -1;
    }
    return fd;
}

} // namespace vz::platform::posix
