#include "engine/server/AutomationServer.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/EngineContract.h"
#include "platform/Failure.h"
#include "platform/posix/RunningObjects.h"

namespace vz::engine {

namespace wire = platform::posix::wire;
namespace frames = platform::posix::frames;
using platform::posix::UniqueFd;

namespace {

constexpr std::size_t MaxConnections = 32;
// No one client (a process) may take all the connections and lock the others out.
constexpr std::size_t MaxConnectionsPerClient = 8;
constexpr auto SendLimit = std::chrono::seconds(5);
// Once termination is asked for, how often the watcher checks for a parse that began meanwhile.
constexpr int ParseCheckMs = 50;

sigset_t terminationSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, sig);
    return set;
}

struct Connection {
    UniqueFd fd;
    frames::FrameReader reader;
    bool closing = false;
    pid_t client = 0;  // the process at the other end, 0 when unknown
    Application::ClientId id = 0;  // whose documents are whose
};

pid_t clientOf(int fd) {
    ucred cred{};
    socklen_t size = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 ? cred.pid : 0;
}

bool sendHello(int fd) {
    wire::Hello hello;
    hello.pid = static_cast<std::uint32_t>(::getpid());
    hello.className = std::string(contract::ApplicationClass);
    return frames::sendFrame(fd, wire::encode(hello), std::chrono::steady_clock::now() + SendLimit) == frames::Io::Ok;
}

// In place of the greeting, so the client can tell a busy instance from a dead one.
void sendBusy(int fd, const std::string& why) {
    const wire::Reply refusal{false, {}, contract::servercodes::ServerBusy,
                              "The drawing application (process " + std::to_string(::getpid()) + ") is busy: " + why};
    frames::sendFrame(fd, wire::encode(refusal), std::chrono::steady_clock::now() + SendLimit);
}

void signalEvent(int fd) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
}

// One serving run: the loop over the connections, and a watcher thread that
// takes the termination signals.
class Server {
public:
    Server(const ServerOptions& options, Application& app, TerminationSignals& signals)
        : options_(options), app_(app), signals_(signals) {}

    int run() {
        ::signal(SIGPIPE, SIG_IGN);
        terminate_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        stopWatching_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!terminate_ || !stopWatching_) {
            std::perror("vellumizer-engine: eventfd");
            return 1;
        }
        try {
            registration_ = std::make_unique<platform::posix::RotRegistration>(std::string(contract::ApplicationClass));
            entryPath_ = registration_->path();
        } catch (const Failure& f) {
            std::fprintf(stderr, "vellumizer-engine: %s\n", f.description().c_str());
            // A created instance still serves its creator; a stand-alone one is useless.
            if (!created()) return 1;
        }
        // Started once the entry's path is known, which the watcher only reads.
        watcher_ = std::thread([this] { watchSignals(); });
        const int status = serveConnections();
        if (registration_) registration_->withdraw();
        app_.finishJobs();
        connections_.clear();
        signalEvent(stopWatching_.get());
        watcher_.join();
        return status;
    }

private:
    bool created() const { return options_.connectionFd >= 0; }

    int serveConnections() {
        if (created()) {
            if (!sendHello(options_.connectionFd)) return 1;
            connections_.push_back(
                Connection{UniqueFd(options_.connectionFd), {}, false, clientOf(options_.connectionFd), nextId_++});
        }
        while (!app_.quitRequested()) {
            std::vector<pollfd> fds;
            fds.push_back(pollfd{terminate_.get(), POLLIN, 0});
            fds.push_back(pollfd{registration_ ? registration_->listenFd() : -1, POLLIN, 0});
            for (const auto& c : connections_) fds.push_back(pollfd{c.fd.get(), POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                std::perror("vellumizer-engine: poll");
                break;
            }
            if (fds[0].revents & POLLIN) break;
            // accept() may add a connection, which was not polled: only the polled ones are served.
            const std::size_t polled = connections_.size();
            if (fds[1].revents & POLLIN) accept();
            for (std::size_t i = 0; i < polled && !terminated_; ++i)
                if (fds[i + 2].revents) serve(connections_[i]);
            // A client that goes takes its documents with it, as a process's
            // references are released when it ends.
            std::erase_if(connections_, [this](const Connection& c) {
                if (c.closing) app_.clientGone(c.id);
                return c.closing;
            });
            // A created instance lives while someone holds it, like an automation
            // server whose last reference is released.
            if (created() && connections_.empty()) break;
        }
        return 0;
    }

    void accept() {
        UniqueFd fd(::accept4(registration_->listenFd(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!fd) return;
        const pid_t client = clientOf(fd.get());
        const auto held = std::count_if(connections_.begin(), connections_.end(),
                                        [&](const Connection& c) { return client != 0 && c.client == client; });
        if (connections_.size() >= MaxConnections)
            sendBusy(fd.get(), "it serves " + std::to_string(MaxConnections) + " connections, the most it takes.");
        else if (static_cast<std::size_t>(held) >= MaxConnectionsPerClient)
            sendBusy(fd.get(), "process " + std::to_string(client) + " already holds " +
                                   std::to_string(MaxConnectionsPerClient) + " connections to it, the most one client may.");
        else if (sendHello(fd.get()))
            connections_.push_back(Connection{std::move(fd), {}, false, client, nextId_++});
    }

    // Reads what the connection sent and answers each whole request in order.
    void serve(Connection& c) {
        char buf[65536];
        const ssize_t n = ::recv(c.fd.get(), buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR && errno != EWOULDBLOCK)) {
            c.closing = true;
            return;
        }
        if (n < 0) return;
        c.reader.append(buf, static_cast<std::size_t>(n));
        while (auto payload = c.reader.next()) {
            const auto request = wire::decodeRequest(*payload);
            if (!request) {
                c.closing = true;
                return;
            }
            const wire::Reply reply = app_.handle(*request, c.id);
            if (frames::sendFrame(c.fd.get(), wire::encode(reply), std::chrono::steady_clock::now() + SendLimit) !=
                frames::Io::Ok) {
                c.closing = true;
                return;
            }
            if (app_.quitRequested() || terminated_) return;
        }
        if (c.reader.broken()) c.closing = true;
    }

    // Idle, the loop is told and ends cleanly; in the middle of a parse (now,
    // or one that begins before the loop has heard), the entry is withdrawn
    // and the process ends at once.
    void watchSignals() {
        for (;;) {
            pollfd fds[2] = {{signals_.fd(), POLLIN, 0}, {stopWatching_.get(), POLLIN, 0}};
            ::poll(fds, 2, terminated_ ? ParseCheckMs : -1);
            if (fds[1].revents & POLLIN) return;
            if (const int sig = signals_.take(); sig != 0 && !terminated_) {
                terminated_ = sig;
                signalEvent(terminate_.get());
            }
            if (terminated_ && app_.parsing()) {
                if (!entryPath_.empty()) ::unlink(entryPath_.c_str());
                ::_exit(128 + terminated_);
            }
        }
    }

    const ServerOptions& options_;
    Application& app_;
    TerminationSignals& signals_;
    std::unique_ptr<platform::posix::RotRegistration> registration_;
    std::string entryPath_;
    UniqueFd terminate_;      // eventfd: watcher -> loop, a termination signal came
    UniqueFd stopWatching_;   // eventfd: loop -> watcher, the serving is over
    std::atomic<int> terminated_{0};
    std::vector<Connection> connections_;
    Application::ClientId nextId_ = 1;
    std::thread watcher_;
};

} // namespace

TerminationSignals::TerminationSignals() {
    const sigset_t set = terminationSet();
    if (const int rc = ::pthread_sigmask(SIG_BLOCK, &set, nullptr); rc != 0)
        throw std::system_error(rc, std::generic_category(), "cannot block the termination signals");
    fd_.reset(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!fd_) throw std::system_error(errno, std::generic_category(), "cannot receive the termination signals");
}

int TerminationSignals::take() {
    signalfd_siginfo info{};
    const ssize_t n = ::read(fd_.get(), &info, sizeof info);
    return n == static_cast<ssize_t>(sizeof info) ? static_cast<int>(info.ssi_signo) : 0;
}

int serve(const ServerOptions& options, Application& app, TerminationSignals& signals) {
    return Server(options, app, signals).run();
}

} // namespace vz::engine
