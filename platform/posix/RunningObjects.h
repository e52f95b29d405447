#pragma once
// The per-user running-object table of automation servers. Each live server
// registers by binding a Unix socket named "<class>@<pid>.sock" in the
// user's private runtime folder; the socket is both the entry and the way in.
// Entries whose process is gone are skipped and removed by whoever finds them.
#include <sys/types.h>

#include <string>
#include <vector>

namespace vz::platform::posix {

// $XDG_RUNTIME_DIR/vellumizer, or /tmp/vellumizer-<uid> when that variable is
// unset; created with mode 0700. Throws Failure when the folder cannot be made
// or is not private to this user (another owner, a link, group or other access).
std::string runtimeFolder();

// A server's entry; removed when the registration ends.
class RotRegistration {
public:
    // Binds and listens, then publishes the entry. Throws Failure.
    explicit RotRegistration(const std::string& className);
    ~RotRegistration();
    RotRegistration(const RotRegistration&) = delete;
    RotRegistration& operator=(const RotRegistration&) = delete;

    int listenFd() const { return fd_; }
    const std::string& path() const { return path_; }
    // Removes the entry and stops listening (idempotent).
    void withdraw();

private:
    std::string path_;
    int fd_ = -1;
};

struct RotEntry {
    std::string socketPath;
    pid_t pid = 0;
};

// Entries of the class, oldest registration first. Throws Failure when the
// runtime folder is not usable.
std::vector<RotEntry> rotEntries(const std::string& className);

// A connected socket to the entry's server, or -1 when it is dead; a dead
// entry is removed.
int rotConnect(const RotEntry& entry);

} // namespace vz::platform::posix
