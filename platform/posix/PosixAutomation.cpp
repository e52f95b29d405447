/*
 * Connects automation objects to engine server processes. createObject starts an engine and waits
 * for its greeting; getObject tries each registered running instance until one greets correctly.
 * Either way one Session wraps the connection, and every RemoteObject on it holds that session
 * plus an object id, turning get, put and call into one request sent through Session::roundTrip.
 * That call runs one request at a time, and after a time-out, hang-up or protocol error it records
 * a reason so each later call fails at once with the same ServerUnavailable text. Object ids in
 * replies become new RemoteObjects on the same session, and EngineProcesses is shared so sessions
 * can outlive PosixAutomation.
 */
#include "platform/posix/PosixAutomation.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>

#include "platform/EngineContract.h"
#include "platform/Failure.h"
#include "platform/posix/AutomationWire.h"
#include "platform/posix/EngineProcesses.h"
#include "platform/posix/ProgramFiles.h"
#include "platform/posix/RunningObjects.h"
#include "platform/posix/UniqueFd.h"

namespace vz::platform::posix {

namespace {

const std::string ApplicationClass(contract::ApplicationClass);
using Clock = std::chrono::steady_clock;

// One connection to one engine; all objects of that engine share it.
class Session {
public:
    // owned says whether this client started the process; only owned engines are killed, reaped or
    // asked how they ended.
    Session(UniqueFd fd, pid_t pid, bool owned, std::shared_ptr<EngineProcesses> engines,
            PosixAutomation::Options options)
        : fd_(std::move(fd)), pid_(pid), owned_(owned), engines_(std::move(engines)), options_(std::move(options)) {}

    wire::Value roundTrip(const wire::Request& request) {
        // A call made from inside whileWaiting on the same engine would wait
        // for itself: refuse it instead.
        std::unique_lock lock(mutex_, std::try_to_lock);
        // try_to_lock also means a second thread calling at the same moment is refused rather than
        // queued.
        if (!lock.owns_lock())
            throw Failure(codes::AutomationError, "The drawing application is busy with another call.");
        // Once gone_ is set, the socket is never touched again.
        if (!gone_.empty()) throw Failure(codes::ServerUnavailable, gone_);
        // Only opening parses the drawing; printing runs after the call returns.
        const auto timeout =
            wire::equalsIgnoreCase(request.member, "Open") ? options_.openTimeout : options_.callTimeout;
        // One deadline covers the send, the wait and the reply: 30,000 ms by default, 300,000 ms
        // for Open.
        const auto deadline = Clock::now() + timeout;
        frames::Io io = frames::sendFrame(fd_.get(), wire::encode(request), deadline);
        std::string payload;
        // awaitReply returns on readiness or at the deadline; receiveFrame then still reads a
        // reply that is already waiting.
        if (io == frames::Io::Ok && options_.whileWaiting) awaitReply(deadline);
        if (io == frames::Io::Ok) io = frames::receiveFrame(fd_.get(), payload, deadline);
        std::optional<wire::Reply> reply;
        if (io == frames::Io::Ok) {
            reply = wire::decodeReply(payload);
            // An undecodable reply is treated like a broken stream.
            if (!reply) io = frames::Io::Failed;
        }
        if (io != frames::Io::Ok) {
            if (io == frames::Io::TimedOut) {
                // The session is finished either way; only an engine this client started is
                // stopped. The text reads, for example, "did not answer Open within 300 seconds".
                if (owned_) engines_->kill(pid_);
                gone_ = "The drawing application did not answer " + request.member + " within " +
                        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()) +
                        " seconds" + (owned_ ? "; its engine process " + std::to_string(pid_) + " was stopped" : "");
            } else {
                gone_ = "The drawing application's engine (process " + std::to_string(pid_) + ") " +
                        ended() + " during " + request.member;
                // A Closed stream means the engine ended by itself, so only Failed leads to a
                // kill.
                if (io == frames::Io::Failed && owned_) engines_->kill(pid_);
            }
            throw Failure(codes::ServerUnavailable, gone_);
        }
        // A failure the server reports leaves the session usable: gone_ stays empty.
        if (!reply->ok) throw Failure(reply->code, reply->description);
        // After Quit on the application object, every later call fails with this text.
        if (request.object == wire::ApplicationId && wire::equalsIgnoreCase(request.member, "Quit")) {
            gone_ = "The drawing application has quit";
            awaitEnd();
        }
        return reply->value;
    }

private:
    // Lets the caller's window work while the engine is busy with the call.
    void awaitReply(Clock::time_point deadline) {
        // whileWaiting runs between slices: with 100 ms left, poll waits 40, 40, then 20 ms.
        constexpr auto Slice = std::chrono::milliseconds(40);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return;
            pollfd p{fd_.get(), POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(std::min(left, Slice).count()));
            if (ready != 0) return;  // an answer, a hang-up or an error: receiveFrame tells which
            try {
                options_.whileWaiting();
            } catch (...) {
                // The answer will never be read: this connection is finished.
                gone_ = "The call was abandoned by the program";
                if (owned_) engines_->kill(pid_);
                // The exception reaches the caller unchanged, and gone_ blocks further calls.
                throw;
            }
        }
    }

    // Words for a connection that broke: how the engine ended when we know.
    std::string ended() {
        if (!owned_) return "stopped answering";
        // Gives an engine that is just exiting up to 100 ms to be reaped, so howEnded can report
        // its status.
        engines_->waitFor(pid_, std::chrono::milliseconds(100));
        const std::string status = engines_->howEnded(pid_);
        return status.empty() ? "stopped answering" : status;
    }

    // The connection closes the moment the engine ends; only then is the
    // process reaped (ours) or taken as gone (someone else's).
    void awaitEnd() {
        // Reads and discards any bytes until end of stream, an error or the end of quitGrace.
        const auto deadline = Clock::now() + options_.quitGrace;
        char byte;
        for (;;) {
            pollfd p{fd_.get(), POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            // poll returning 0 means the grace ran out.
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) == 0) break;
            const ssize_t n = ::recv(fd_.get(), &byte, 1, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
        }
        if (owned_) {
            // endWithin always gets at least 100 ms, even when the grace is used up; with a 10,000
            // ms grace and end of stream after 2,000 ms it gets about 8,000.
            const auto left = std::max(std::chrono::milliseconds(100),
                                       std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
            engines_->endWithin(pid_, left);
        }
    }

    // Held for the whole round trip, so at most one request is in flight per connection.
    std::mutex mutex_;
    UniqueFd fd_;
    pid_t pid_;
    bool owned_;
    std::shared_ptr<EngineProcesses> engines_;
    PosixAutomation::Options options_;
    // Empty while the connection is usable; otherwise the text every later call throws.
    std::string gone_;
};

class RemoteObject final : public AutomationObject, public std::enable_shared_from_this<RemoteObject> {
public:
    RemoteObject(std::shared_ptr<Session> session, std::uint32_t id) : session_(std::move(session)), id_(id) {}

    Variant get(const std::string& member) override { return send(wire::Op::Get, member, {}); }
    void put(const std::string& member, const Variant& value) override {
        // The value travels as a single argument with an empty name.
        send(wire::Op::Put, member, {Argument{"", value}});
    }
    Variant call(const std::string& member, const std::vector<Argument>& args) override {
        return send(wire::Op::Call, member, args);
    }

private:
    Variant send(wire::Op op, const std::string& member, const std::vector<Argument>& args) {
        // Limits are checked before anything is encoded or sent.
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
                // An object argument must come from this same session; a null reference travels as
                // an empty value.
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
                    // Each returned id gets a fresh wrapper, so two wrappers may stand for one
                    // server object, both using the same session.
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
// the application class. A server that takes no more connections answers
// with a refusal instead, whose text goes to busy.
bool readHello(int fd, Clock::time_point deadline, wire::Hello& hello, std::string* busy = nullptr) {
    std::string payload;
    // The refusal text is only read when the payload is not a greeting.
    if (frames::receiveFrame(fd, payload, deadline) != frames::Io::Ok) return false;
    const auto h = wire::decodeHello(payload);
    if (!h && busy) {
        if (const auto refusal = wire::decodeReply(payload); refusal && !refusal->ok) *busy = refusal->description;
    }
    // The class name must match exactly here, while callers compare class names ignoring case.
    if (!h || h->version != wire::Version || h->className != ApplicationClass) return false;
    hello = *h;
    return true;
}

} // namespace

PosixAutomation::PosixAutomation() : PosixAutomation(Options{}) {}

PosixAutomation::PosixAutomation(Options options)
    : options_(std::move(options)), engines_(std::make_shared<EngineProcesses>()) {}

// Engines reached through getObject but not started here are not killed.
PosixAutomation::~PosixAutomation() { terminateAll(); }

std::string PosixAutomation::enginePath() const {
    return options_.enginePath.empty() ? posix::enginePath() : options_.enginePath;
}

std::vector<pid_t> PosixAutomation::children() const { return engines_->running(); }

void PosixAutomation::terminateAll() { engines_->terminateAll(); }

ObjectRef PosixAutomation::createObject(const std::string& className) {
    if (!wire::equalsIgnoreCase(className, ApplicationClass))
        throw cannotCreate("the class " + className + " is not available");
    const std::string engine = enginePath();
    // Reports why the engine cannot run, for example ENOENT, before any process is started.
    if (::access(engine.c_str(), X_OK) != 0)
        throw cannotCreate("the drawing engine " + engine + " cannot be run: " + std::strerror(errno));
    EngineProcesses::Started started;
    try {
        started = engines_->start(engine);
    } catch (const std::system_error& e) {
        throw cannotCreate("the drawing engine " + engine + " cannot be started: " +
                           std::strerror(e.code().value()));
    }
    const pid_t pid = started.pid;
    wire::Hello hello;
    if (!readHello(started.connection.get(), Clock::now() + options_.startTimeout, hello) ||
        hello.pid != static_cast<std::uint32_t>(pid)) {
        // Ends the failed engine with no grace so its exit status can be added to the message.
        engines_->endWithin(pid, std::chrono::milliseconds(0));
        const std::string status = engines_->howEnded(pid);
        throw cannotCreate("the drawing engine " + engine + " did not start" +
                           (status.empty() ? std::string() : " (it " + status + ")"));
    }
    auto session = std::make_shared<Session>(std::move(started.connection), pid, true, engines_, options_);
    return std::make_shared<RemoteObject>(std::move(session), wire::ApplicationId);
}

ObjectRef PosixAutomation::getObject(const std::string& className) {
    if (!wire::equalsIgnoreCase(className, ApplicationClass))
        throw cannotCreate("the class " + className + " is not available");
    std::vector<RotEntry> entries;
    try {
        // A failure reading the registry becomes error 429 with its own text.
        entries = rotEntries(ApplicationClass);
    } catch (const Failure& f) {
        throw cannotCreate(f.description());
    }
    std::string busy;
    for (const auto& entry : entries) {
        UniqueFd fd(rotConnect(entry));
        if (!fd) continue;
        wire::Hello hello;
        // Each entry gets 3 seconds to greet; entries that cannot be reached or do not greet are
        // skipped.
        if (!readHello(fd.get(), Clock::now() + std::chrono::seconds(3), hello, &busy)) continue;
        const auto pid = static_cast<pid_t>(hello.pid);
        // An instance this client started itself stays owned, so a time-out still stops it.
        auto session = std::make_shared<Session>(std::move(fd), pid, engines_->owns(pid), engines_, options_);
        return std::make_shared<RemoteObject>(std::move(session), wire::ApplicationId);
    }
    // busy holds the refusal text from the last entry that refused.
    throw cannotCreate(busy.empty() ? "no running " + ApplicationClass + " was found" : busy);
}

} // namespace vz::platform::posix
