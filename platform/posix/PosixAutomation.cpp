#include "platform/posix/PosixAutomation.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <mutex>

#include "platform/Failure.h"
#include "platform/posix/AutomationWire.h"
#include "platform/posix/RunningObjects.h"

extern char** environ;

namespace vz::platform::posix {

namespace {

constexpr const char* ApplicationClass = "Visio.Application";
using Clock = std::chrono::steady_clock;

std::string describeStatus(int status) {
    if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("was killed by signal ") + std::to_string(WTERMSIG(status)) + " (" +
                                    ::strsignal(WTERMSIG(status)) + ")";
    return "ended";
}

struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset(int f = -1) {
        if (fd >= 0) ::close(fd);
        fd = f;
    }
    int release() {
        const int f = fd;
        fd = -1;
        return f;
    }
};

} // namespace

// The engines started here, shared with the sessions (which may outlive the
// PosixAutomation) and the reaper thread. Every waitpid goes through it, so a
// pid is never signalled after it has been reaped (and possibly reused).
struct PosixAutomation::Shared {
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::map<pid_t, int> running;   // started and not reaped
    std::map<pid_t, int> statuses;  // reaped, with their wait status (kept for messages)

    void add(pid_t pid) {
        std::lock_guard lock(mutex);
        running[pid] = 0;
    }
    bool owns(pid_t pid) const {
        std::lock_guard lock(mutex);
        return running.count(pid) != 0;
    }
    // True once the process has ended and been reaped.
    bool reap(pid_t pid) {
        std::lock_guard lock(mutex);
        return reapLocked(pid);
    }
    bool reapLocked(pid_t pid) {
        if (!running.count(pid)) return true;
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == 0 || (r < 0 && errno == EINTR)) return false;
        running.erase(pid);
        statuses[pid] = r == pid ? status : 0;
        if (statuses.size() > 256) statuses.erase(statuses.begin());
        return true;
    }
    void reapAll() {
        std::lock_guard lock(mutex);
        for (auto it = running.begin(); it != running.end();) {
            const pid_t pid = (it++)->first;
            reapLocked(pid);
        }
    }
    void kill(pid_t pid) {
        std::lock_guard lock(mutex);
        if (running.count(pid)) ::kill(pid, SIGKILL);
    }
    // Waits up to grace for the process to end; then kills and reaps it.
    void endWithin(pid_t pid, std::chrono::milliseconds grace) {
        const auto deadline = Clock::now() + grace;
        while (!reap(pid)) {
            if (Clock::now() >= deadline) {
                kill(pid);
                while (!reap(pid)) ::usleep(1'000);
                return;
            }
            ::usleep(1'000);
        }
    }
    std::string statusText(pid_t pid) {
        std::lock_guard lock(mutex);
        const auto it = statuses.find(pid);
        return it == statuses.end() ? std::string() : describeStatus(it->second);
    }
};

namespace {

// One connection to one engine; all objects of that engine share it.
class Session {
public:
    Session(int fd, pid_t pid, bool owned, std::shared_ptr<PosixAutomation::Shared> shared,
            PosixAutomation::Options options)
        : fd_(fd), pid_(pid), owned_(owned), shared_(std::move(shared)), options_(std::move(options)) {}
    ~Session() { ::close(fd_); }

    wire::Value roundTrip(const wire::Request& request) {
        std::lock_guard lock(mutex_);
        if (!gone_.empty()) throw Failure(codes::ServerUnavailable, gone_);
        // Only opening parses the drawing; printing runs after the call returns.
        const auto timeout =
            wire::equalsIgnoreCase(request.member, "Open") ? options_.openTimeout : options_.callTimeout;
        const auto deadline = Clock::now() + timeout;
        wire::Io io = wire::sendFrame(fd_, wire::encode(request), deadline);
        std::string payload;
        if (io == wire::Io::Ok) io = wire::receiveFrame(fd_, payload, deadline);
        std::optional<wire::Reply> reply;
        if (io == wire::Io::Ok) {
            reply = wire::decodeReply(payload);
            if (!reply) io = wire::Io::Failed;
        }
        if (io != wire::Io::Ok) {
            if (io == wire::Io::TimedOut) {
                if (owned_) shared_->kill(pid_);
                gone_ = "The drawing application did not answer " + request.member + " within " +
                        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()) +
                        " seconds" + (owned_ ? "; its engine process " + std::to_string(pid_) + " was stopped" : "");
            } else {
                gone_ = "The drawing application's engine (process " + std::to_string(pid_) + ") " +
                        ended() + " during " + request.member;
                if (io == wire::Io::Failed && owned_) shared_->kill(pid_);
            }
            throw Failure(codes::ServerUnavailable, gone_);
        }
        if (!reply->ok) throw Failure(reply->code, reply->description);
        if (request.object == wire::ApplicationId && wire::equalsIgnoreCase(request.member, "Quit")) {
            gone_ = "The drawing application has quit";
            awaitEnd();
        }
        return reply->value;
    }

private:
    // Words for a connection that broke: how the engine ended when we know.
    std::string ended() {
        if (!owned_) return "stopped answering";
        for (int i = 0; i < 20 && !shared_->reap(pid_); ++i) ::usleep(5'000);
        const std::string status = shared_->statusText(pid_);
        return status.empty() ? "stopped answering" : status;
    }

    // The connection closes the moment the engine ends; only then is the
    // process reaped (ours) or taken as gone (someone else's).
    void awaitEnd() {
        const auto deadline = Clock::now() + options_.quitGrace;
        char byte;
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) == 0) break;
            const ssize_t n = ::recv(fd_, &byte, 1, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
        }
        if (owned_) {
            const auto left = std::max(std::chrono::milliseconds(100),
                                       std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
            shared_->endWithin(pid_, left);
        }
    }

    std::mutex mutex_;
    int fd_;
    pid_t pid_;
    bool owned_;
    std::shared_ptr<PosixAutomation::Shared> shared_;
    PosixAutomation::Options options_;
    std::string gone_;
};

class RemoteObject final : public AutomationObject, public std::enable_shared_from_this<RemoteObject> {
public:
    RemoteObject(std::shared_ptr<Session> session, std::uint32_t id) : session_(std::move(session)), id_(id) {}

    Variant get(const std::string& member) override { return send(wire::Op::Get, member, {}); }
    void put(const std::string& member, const Variant& value) override {
        send(wire::Op::Put, member, {Argument{"", value}});
    }
    Variant call(const std::string& member, const std::vector<Argument>& args) override {
        return send(wire::Op::Call, member, args);
    }

private:
    Variant send(wire::Op op, const std::string& member, const std::vector<Argument>& args) {
        if (member.empty() || member.size() > wire::MaxMember || args.size() > wire::MaxArgs)
            throw Failure(codes::InvalidProcedureCall, "Invalid procedure call or argument");
        wire::Request request;
        request.op = op;
        request.object = id_;
        request.member = member;
        for (const auto& a : args) request.args.emplace_back(a.name, toWire(a.value));
        return fromWire(session_->roundTrip(request));
    }

    wire::Value toWire(const Variant& v) const {
        return std::visit(
            [&](const auto& x) -> wire::Value {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, ObjectRef>) {
                    const auto* remote = dynamic_cast<const RemoteObject*>(x.get());
                    if (!x) return std::monostate{};
                    if (!remote || remote->session_ != session_)
                        throw Failure(codes::InvalidProcedureCall,
                                      "Invalid procedure call or argument: an object of another application");
                    return wire::ObjectId{remote->id_};
                } else {
                    return x;
                }
            },
            v);
    }

    Variant fromWire(const wire::Value& v) const {
        return std::visit(
            [&](const auto& x) -> Variant {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, wire::ObjectId>) {
                    return ObjectRef(std::make_shared<RemoteObject>(session_, x.id));
                } else {
                    return x;
                }
            },
            v);
    }

    std::shared_ptr<Session> session_;
    std::uint32_t id_;
};

Failure cannotCreate(const std::string& why) {
    return Failure(codes::CannotCreateObject, "ActiveX component can't create object: " + why);
}

// Reads the server's greeting; false when it does not come in time or is not
// the application class.
bool readHello(int fd, Clock::time_point deadline, wire::Hello& hello) {
    std::string payload;
    if (wire::receiveFrame(fd, payload, deadline) != wire::Io::Ok) return false;
    const auto h = wire::decodeHello(payload);
    if (!h || h->version != wire::Version || h->className != ApplicationClass) return false;
    hello = *h;
    return true;
}

std::string folderOfExecutable() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string path(buf, static_cast<std::size_t>(n));
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

} // namespace

PosixAutomation::PosixAutomation() : PosixAutomation(Options{}) {}

PosixAutomation::PosixAutomation(Options options)
    : options_(std::move(options)), shared_(std::make_shared<Shared>()) {
    // Engines that end on their own (their last client gone) are reaped here,
    // so none lingers as a zombie.
    reaper_ = std::thread([shared = shared_] {
        std::unique_lock lock(shared->mutex);
        while (!shared->stopping) {
            shared->wake.wait_for(lock, std::chrono::milliseconds(250));
            lock.unlock();
            shared->reapAll();
            lock.lock();
        }
    });
}

PosixAutomation::~PosixAutomation() {
    terminateAll();
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
    }
    shared_->wake.notify_all();
    reaper_.join();
}

std::string PosixAutomation::enginePath() const {
    if (!options_.enginePath.empty()) return options_.enginePath;
    if (const char* env = std::getenv("VZ_ENGINE"); env && *env) return env;
    return folderOfExecutable() + "/vellumizer-engine";
}

std::vector<pid_t> PosixAutomation::children() const {
    std::lock_guard lock(shared_->mutex);
    std::vector<pid_t> pids;
    for (const auto& [pid, unused] : shared_->running) pids.push_back(pid);
    return pids;
}

void PosixAutomation::terminateAll() {
    for (const pid_t pid : children()) {
        shared_->kill(pid);
        while (!shared_->reap(pid)) ::usleep(2'000);
    }
}

ObjectRef PosixAutomation::createObject(const std::string& className) {
    if (!wire::equalsIgnoreCase(className, ApplicationClass))
        throw cannotCreate("the class " + className + " is not available");
    const std::string engine = enginePath();
    if (::access(engine.c_str(), X_OK) != 0)
        throw cannotCreate("the drawing engine " + engine + " cannot be run: " + std::strerror(errno));

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        throw cannotCreate(std::string("no socket for the drawing engine: ") + std::strerror(errno));
    Fd ours(pair[0]), theirs(pair[1]);
    // dup2 onto itself would keep close-on-exec set; keep the child's end off 3.
    if (theirs.fd == 3) theirs.reset(::fcntl(3, F_DUPFD_CLOEXEC, 10));
    if (theirs.fd < 0) throw cannotCreate("no socket for the drawing engine");

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, theirs.fd, 3);
    // The engine gets its connection and the standard error stream, nothing of ours else.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::string a0 = engine, a1 = "--server", a2 = "--connection-fd", a3 = "3";
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
    pid_t pid = 0;
    int rc;
    {
        // Registered under the lock, so the reaper cannot miss or race the new child.
        std::lock_guard lock(shared_->mutex);
        rc = ::posix_spawn(&pid, engine.c_str(), &actions, &attr, argv, environ);
        if (rc == 0) shared_->running[pid] = 0;
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    theirs.reset();
    if (rc != 0) throw cannotCreate("the drawing engine " + engine + " cannot be started: " + std::strerror(rc));

    wire::Hello hello;
    if (!readHello(ours.fd, Clock::now() + options_.startTimeout, hello) ||
        hello.pid != static_cast<std::uint32_t>(pid)) {
        shared_->kill(pid);
        while (!shared_->reap(pid)) ::usleep(2'000);
        const std::string status = shared_->statusText(pid);
        throw cannotCreate("the drawing engine " + engine + " did not start" +
                           (status.empty() ? std::string() : " (it " + status + ")"));
    }
    auto session = std::make_shared<Session>(ours.release(), pid, true, shared_, options_);
    return std::make_shared<RemoteObject>(std::move(session), wire::ApplicationId);
}

ObjectRef PosixAutomation::getObject(const std::string& className) {
    if (!wire::equalsIgnoreCase(className, ApplicationClass))
        throw cannotCreate("the class " + className + " is not available");
    std::vector<RotEntry> entries;
    try {
        entries = rotEntries(ApplicationClass);
    } catch (const Failure& f) {
        throw cannotCreate(f.description());
    }
    for (const auto& entry : entries) {
        Fd fd(rotConnect(entry));
        if (fd.fd < 0) continue;
        wire::Hello hello;
        if (!readHello(fd.fd, Clock::now() + std::chrono::seconds(3), hello)) continue;
        const auto pid = static_cast<pid_t>(hello.pid);
        auto session = std::make_shared<Session>(fd.release(), pid, shared_->owns(pid), shared_, options_);
        return std::make_shared<RemoteObject>(std::move(session), wire::ApplicationId);
    }
    throw cannotCreate("no running " + std::string(ApplicationClass) + " was found");
}

} // namespace vz::platform::posix
