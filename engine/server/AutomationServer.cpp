#include "engine/server/AutomationServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/Failure.h"
#include "platform/posix/RunningObjects.h"

namespace vz::engine {

namespace wire = platform::posix::wire;
namespace sc = platform::posix::servercodes;
using wire::equalsIgnoreCase;

namespace {

constexpr std::uint32_t DocumentsId = 2;

// Termination signals: the main loop learns of them through a pipe and ends
// cleanly; while a drawing is being parsed (which cannot be interrupted) the
// handler itself withdraws the entry and ends the process at once.
int signalPipe[2] = {-1, -1};
std::atomic<bool> parsing{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read from a signal handler");
char entryPath[sizeof(sockaddr_un::sun_path)] = {};

extern "C" void onTerminate(int signal) {
    if (parsing) {
        if (entryPath[0]) ::unlink(entryPath);
        ::_exit(128 + signal);
    }
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

struct Parsing {
    Parsing() { parsing = true; }
    ~Parsing() { parsing = false; }
};
constexpr std::size_t MaxDocuments = 256;
constexpr std::size_t MaxConnections = 32;

struct ServerFailure {
    std::int32_t code;
    std::string description;
};

[[noreturn]] void fail(std::int32_t code, std::string description) {
    throw ServerFailure{code, std::move(description)};
}

[[noreturn]] void noMember(const std::string& object, const std::string& member) {
    fail(codes::ObjectDoesNotSupport, "Object doesn't support this property or method: " + object + "." + member);
}

std::int32_t codeFor(DrawingErrorKind kind) {
    switch (kind) {
    case DrawingErrorKind::Missing: return sc::OpenMissing;
    case DrawingErrorKind::Unreadable: return sc::OpenUnreadable;
    case DrawingErrorKind::NotADrawing: return sc::OpenNotADrawing;
    case DrawingErrorKind::Corrupt: return sc::OpenCorrupt;
    case DrawingErrorKind::NoPages: return sc::OpenNoPages;
    case DrawingErrorKind::TooLarge: return sc::OpenTooLarge;
    case DrawingErrorKind::WriteFailed: return sc::PrintFailed;
    }
    return sc::Internal;
}

std::string fileName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A method without parameters may also arrive as a read: late-bound callers
// write it without parentheses.
void expectNoArgs(const std::string& member, const std::vector<std::pair<std::string, wire::Value>>& args) {
    if (!args.empty()) fail(sc::BadArgument, member + " takes no arguments");
}

} // namespace

Application::Application(Opener opener) : opener_(std::move(opener)) {}

wire::Reply Application::handle(const wire::Request& request) {
    wire::Reply reply;
    try {
        if (quit_) fail(codes::ServerUnavailable, "The drawing application is quitting");
        if (request.object == wire::ApplicationId) reply.value = application(request.op, request.member, request.args);
        else if (request.object == DocumentsId) reply.value = documents(request.op, request.member, request.args);
        else reply.value = document(request.object, request.op, request.member, request.args);
    } catch (const ServerFailure& f) {
        reply = wire::Reply{false, {}, f.code, f.description};
    } catch (const std::bad_alloc&) {
        reply = wire::Reply{false, {}, codes::OutOfMemory, "Out of memory"};
    } catch (const std::exception& e) {
        reply = wire::Reply{false, {}, sc::Internal, std::string("Internal failure: ") + e.what()};
    }
    return reply;
}

wire::Value Application::application(wire::Op op, const std::string& member, const Args& args) {
    const bool read = op == wire::Op::Get;
    if (equalsIgnoreCase(member, "name") && read) return std::string(ApplicationName);
    if (equalsIgnoreCase(member, "Documents") && read) return wire::ObjectId{DocumentsId};
    if (equalsIgnoreCase(member, "ActiveDocument") && read) {
        if (!active_) fail(sc::NoActiveDocument, "There is no active document");
        return wire::ObjectId{*active_};
    }
    if (equalsIgnoreCase(member, "ActivePrinter")) {
        if (read) return activePrinter();
        if (op != wire::Op::Put || args.size() != 1 || !std::holds_alternative<std::string>(args[0].second))
            fail(sc::BadArgument, "ActivePrinter must be set to a printer name");
        const std::string& name = std::get<std::string>(args[0].second);
        std::optional<std::string> driver;
        try {
            driver = printers_.driverOf(name);
        } catch (const Failure& f) {
            fail(sc::NoSuchPrinter, "Cannot read the installed printers: " + f.description());
        }
        if (!driver) fail(sc::NoSuchPrinter, "The printer \"" + name + "\" is not installed");
        printer_ = name;
        return {};
    }
    if (equalsIgnoreCase(member, "PrintJobState") && read) return static_cast<std::int32_t>(queue_.state());
    if (equalsIgnoreCase(member, "PrintJobError") && read) return queue_.lastError();
    if (equalsIgnoreCase(member, "Quit") && op != wire::Op::Put) {
        expectNoArgs("Quit", args);
        quit_ = true;
        return {};
    }
    noMember("Application", member);
}

wire::Value Application::documents(wire::Op op, const std::string& member, const Args& args) {
    if (equalsIgnoreCase(member, "Open") && op == wire::Op::Call) return open(args);
    if (equalsIgnoreCase(member, "Count") && op == wire::Op::Get)
        return static_cast<std::int32_t>(documents_.size());
    noMember("Documents", member);
}

wire::Value Application::open(const Args& args) {
    if (args.size() != 1 || !std::holds_alternative<std::string>(args[0].second))
        fail(sc::BadArgument, "Documents.Open takes the drawing's path as its one argument");
    if (documents_.size() >= MaxDocuments) fail(sc::TooManyDocuments, "Too many documents are open");
    const std::string& path = std::get<std::string>(args[0].second);
    // A NUL would silently cut the path short and open another file.
    if (path.find('\0') != std::string::npos) fail(sc::BadArgument, "Documents.Open: the path contains a NUL character");
    // Parsing while a job renders would run the two libraries side by side on
    // two threads; one job at a time keeps them apart.
    queue_.waitIdle();
    std::unique_ptr<Drawing> drawing;
    try {
        Parsing parsingNow;
        drawing = opener_(path);
    } catch (const DrawingError& e) {
        fail(codeFor(e.kind()), e.what());
    } catch (const std::bad_alloc&) {
        fail(sc::OpenTooLarge, "The drawing " + path + " is too large to open");
    } catch (const std::exception& e) {
        fail(sc::OpenCorrupt, "The drawing " + path + " cannot be opened: " + e.what());
    }
    if (!drawing) fail(sc::Internal, "The drawing " + path + " could not be opened");
    const std::uint32_t id = nextId_++;
    documents_[id] = Document{path, std::shared_ptr<const Drawing>(std::move(drawing))};
    active_ = id;
    return wire::ObjectId{id};
}

wire::Value Application::document(std::uint32_t id, wire::Op op, const std::string& member, const Args& args) {
    const auto it = documents_.find(id);
    if (it == documents_.end()) fail(sc::BadArgument, "No such object");
    const Document& doc = it->second;
    if (equalsIgnoreCase(member, "PrintOut") && op != wire::Op::Put) {
        printOut(doc, args);
        return {};
    }
    if (equalsIgnoreCase(member, "FullName") && op == wire::Op::Get) return doc.path;
    if (equalsIgnoreCase(member, "Name") && op == wire::Op::Get) return fileName(doc.path);
    noMember("Document", member);
}

std::string Application::activePrinter() {
    if (printer_) return *printer_;
    try {
        const auto all = printers_.installed();
        return all.empty() ? std::string() : all.front();
    } catch (const Failure& f) {
        fail(sc::NoSuchPrinter, "Cannot read the installed printers: " + f.description());
    }
}

void Application::printOut(const Document& doc, const Args& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto& [name, value] = args[i];
        if (!(name.empty() ? i == 0 : equalsIgnoreCase(name, "PrintRange")))
            fail(sc::BadArgument, "PrintOut has no argument " + (name.empty() ? "at that position" : name));
        double range = -1;
        if (auto s = std::get_if<std::int16_t>(&value)) range = *s;
        else if (auto l = std::get_if<std::int32_t>(&value)) range = *l;
        else if (auto d = std::get_if<double>(&value)) range = *d;
        if (range != 0)
            fail(sc::BadArgument, "PrintOut supports only PrintRange 0 (all pages)");
    }
    const std::string printer = activePrinter();
    if (printer.empty()) fail(sc::NoSuchPrinter, "No printer is installed");
    std::optional<std::string> driver;
    try {
        driver = printers_.driverOf(printer);
    } catch (const Failure& f) {
        fail(sc::NoSuchPrinter, "Cannot read the installed printers: " + f.description());
    }
    if (!driver) fail(sc::NoSuchPrinter, "The printer \"" + printer + "\" is no longer installed");
    if (*driver != platform::posix::PdfWriterDriver)
        fail(sc::PrinterNotReady, "The printer \"" + printer + "\" has no output device here; only \"" +
                                      platform::posix::PdfWriterPrinter + "\" can print");
    PdfTarget target;
    try {
        target = preparePdfTarget(keys_);
    } catch (const PrintSetupError& e) {
        fail(sc::PrinterNotReady, e.what());
    }
    queue_.submit(doc.drawing, std::move(target));
}

// ---- transport ----

namespace {

struct Connection {
    int fd = -1;
    wire::FrameReader reader;
};

bool sendHello(int fd) {
    wire::Hello hello;
    hello.pid = static_cast<std::uint32_t>(::getpid());
    hello.className = ApplicationClass;
    return wire::sendFrame(fd, wire::encode(hello), std::chrono::steady_clock::now() + std::chrono::seconds(5)) ==
           wire::Io::Ok;
}

} // namespace

int serve(const ServerOptions& options, Application& app) {
    ::signal(SIGPIPE, SIG_IGN);
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("vellumizer-engine: pipe");
        return 1;
    }
    struct sigaction action{};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
    const int sigFd = signalPipe[0];

    std::unique_ptr<platform::posix::RotRegistration> registration;
    try {
        registration = std::make_unique<platform::posix::RotRegistration>(ApplicationClass);
    } catch (const Failure& f) {
        std::fprintf(stderr, "vellumizer-engine: %s\n", f.description().c_str());
        // A created instance still serves its creator; a stand-alone one is useless.
        if (options.connectionFd < 0) return 1;
    }
    if (registration && registration->path().size() < sizeof entryPath) {
        // Written before any parse can start, so the handler never sees it half-made.
        std::memcpy(entryPath, registration->path().c_str(), registration->path().size() + 1);
    }

    std::vector<Connection> connections;
    const bool created = options.connectionFd >= 0;
    if (created) {
        if (sendHello(options.connectionFd)) connections.push_back(Connection{options.connectionFd, {}});
        else return 1;
    }

    bool running = true;
    while (running && !app.quitRequested()) {
        std::vector<pollfd> fds;
        fds.push_back(pollfd{sigFd, POLLIN, 0});
        fds.push_back(pollfd{registration ? registration->listenFd() : -1, POLLIN, 0});
        for (const auto& c : connections) fds.push_back(pollfd{c.fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            std::perror("vellumizer-engine: poll");
            break;
        }
        if (fds[0].revents & POLLIN) break;
        if (fds[1].revents & POLLIN) {
            const int fd = ::accept4(registration->listenFd(), nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                if (connections.size() < MaxConnections && sendHello(fd)) connections.push_back(Connection{fd, {}});
                else ::close(fd);
            }
        }
        std::vector<int> closing;
        for (std::size_t i = 0; i < connections.size(); ++i) {
            if (!fds[i + 2].revents) continue;
            Connection& c = connections[i];
            char buf[65536];
            const ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR && errno != EWOULDBLOCK)) {
                closing.push_back(c.fd);
                continue;
            }
            if (n < 0) continue;
            c.reader.append(buf, static_cast<std::size_t>(n));
            while (auto payload = c.reader.next()) {
                const auto request = wire::decodeRequest(*payload);
                if (!request) {
                    closing.push_back(c.fd);
                    break;
                }
                const wire::Reply reply = app.handle(*request);
                if (wire::sendFrame(c.fd, wire::encode(reply),
                                    std::chrono::steady_clock::now() + std::chrono::seconds(5)) != wire::Io::Ok) {
                    closing.push_back(c.fd);
                    break;
                }
                if (app.quitRequested()) break;
            }
            if (c.reader.broken()) closing.push_back(c.fd);
        }
        for (int fd : closing) {
            for (auto it = connections.begin(); it != connections.end(); ++it) {
                if (it->fd == fd) {
                    ::close(fd);
                    connections.erase(it);
                    break;
                }
            }
        }
        // A created instance lives while someone holds it, like an automation
        // server whose last reference is released.
        if (created && connections.empty()) running = false;
    }

    if (registration) {
        entryPath[0] = '\0';
        registration->withdraw();
    }
    app.finishJobs();
    for (const auto& c : connections) ::close(c.fd);
    return 0;
}

} // namespace vz::engine
