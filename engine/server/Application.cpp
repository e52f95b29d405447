/*
 * Answers automation requests for the application, its Documents collection and each open
 * document. handle picks one of three static member tables by object id, and dispatch finds the
 * member and runs it. Any failure is thrown as a ServerFailure and turned into a failure reply in
 * handle. Documents live in a map keyed by ids from nextId_, each tagged with the client that
 * opened it, and active_ tracks the current one. Open waits for the print queue and flags parsing,
 * while PrintOut checks its arguments and the printer before handing the shared drawing to the
 * queue.
 */
#include "engine/server/Application.h"

#include <algorithm>
#include <new>

#include "engine/Outcome.h"
#include "platform/EngineContract.h"
#include "platform/Failure.h"
#include "platform/posix/Paths.h"
#include "platform/posix/PosixPrinters.h"  // PdfWriterDriver

namespace vz::engine {

namespace wire = platform::posix::wire;
namespace sc = contract::servercodes;
using wire::equalsIgnoreCase;

namespace {

// Fixed id of the Documents collection; document ids are taken from nextId_, which starts at 3, so
// they never collide with it or with the application's id.
constexpr std::uint32_t DocumentsId = 2;
// A limit on the total across every client, checked before the per-client share.
constexpr std::size_t MaxDocuments = 256;
// A connection's share: the server's 32 connections each holding theirs fill
// it, so no one client can take every document and lock the others out.
constexpr std::size_t MaxDocumentsPerClient = 8;

// Each Op gets its own bit, so a member's mask tests membership with &; for example ForGet |
// ForCall accepts Get and Call, and a Put is refused in dispatch.
constexpr unsigned bit(wire::Op op) { return 1u << static_cast<unsigned>(op); }
constexpr unsigned ForGet = bit(wire::Op::Get), ForPut = bit(wire::Op::Put), ForCall = bit(wire::Op::Call);

// Thrown by fail and caught only in handle, which copies code and description into the reply.
struct ServerFailure {
    std::int32_t code;
    std::string description;
};

[[noreturn]] void fail(std::int32_t code, std::string description) {
    throw ServerFailure{code, std::move(description)};
}

// A method without parameters may also arrive as a read.
void expectNoArgs(std::string_view member, const std::vector<std::pair<std::string, wire::Value>>& args) {
    if (!args.empty()) fail(sc::BadArgument, std::string(member) + " takes no arguments");
}

// Sets the flag for as long as it lives and clears it in the destructor, so the flag is false
// again even when the opener throws; the flag is atomic because another thread reads it through
// parsing().
class ParsingNow {
public:
    explicit ParsingNow(std::atomic<bool>& flag) : flag_(flag) { flag_ = true; }
    ~ParsingNow() { flag_ = false; }
    ParsingNow(const ParsingNow&) = delete;
    ParsingNow& operator=(const ParsingNow&) = delete;

private:
    std::atomic<bool>& flag_;
};

} // namespace

Application::Application(Opener opener, platform::Printers& printers, platform::KeyStore& keys)
    : opener_(std::move(opener)), printers_(printers), keys_(keys) {}

const Application::Members& Application::applicationMembers() {
    // Built once on first use; the lambdas capture nothing, so they convert to the plain function
    // pointer in Member::run.
    static const Members members = {
        {"name", ForGet, [](Application&, const Call&) -> Value { return std::string(contract::ApplicationName); }},
        {"Documents", ForGet, [](Application&, const Call&) -> Value { return wire::ObjectId{DocumentsId}; }},
        {"ActiveDocument", ForGet,
         [](Application& app, const Call&) -> Value {
             if (!app.active_) fail(sc::NoActiveDocument, "There is no active document");
             return wire::ObjectId{*app.active_};
         }},
        {"ActivePrinter", ForGet | ForPut | ForCall,
         [](Application& app, const Call& call) -> Value {
             // A Put or a Call both reach setActivePrinter, which accepts only a Put, so a Call
             // fails with BadArgument.
             if (call.op == wire::Op::Get) return app.activePrinter();
             app.setActivePrinter(call);
             return {};
         }},
        {"PrintJobState", ForGet,
         [](Application& app, const Call&) -> Value { return static_cast<std::int32_t>(app.queue_.state()); }},
        {"PrintJobError", ForGet, [](Application& app, const Call&) -> Value { return app.queue_.lastError(); }},
        {"Quit", ForGet | ForCall,
         [](Application& app, const Call& call) -> Value {
             expectNoArgs("Quit", call.args);
             // From now on handle refuses every request, and quitRequested tells the serving loop
             // to stop.
             app.quit_ = true;
             return {};
         }},
    };
    return members;
}

const Application::Members& Application::documentsMembers() {
    static const Members members = {
        {"Open", ForCall, [](Application& app, const Call& call) -> Value { return app.open(call.args, call.client); }},
        {"Count", ForGet,
         [](Application& app, const Call&) -> Value { return static_cast<std::int32_t>(app.documents_.size()); }},
    };
    return members;
}

const Application::Members& Application::documentMembers() {
    static const Members members = {
        {"PrintOut", ForGet | ForCall,
         [](Application& app, const Call& call) -> Value {
             // document is never null here, because handle uses this table only after finding the
             // document in documents_.
             app.printOut(*call.document, call.args);
             return {};
         }},
        {"FullName", ForGet, [](Application&, const Call& call) -> Value { return call.document->path; }},
        {"Name", ForGet,
         [](Application&, const Call& call) -> Value { return platform::posix::nameOf(call.document->path); }},
        {"Close", ForGet | ForCall,
         [](Application& app, const Call& call) -> Value {
             expectNoArgs("Close", call.args);
             app.close(call.id);
             return {};
         }},
    };
    return members;
}

wire::Reply Application::handle(const wire::Request& request, ClientId client) {
    wire::Reply reply;
    try {
        // Checked before routing, so after Quit even reads fail.
        if (quit_) fail(codes::ServerUnavailable, "The drawing application is quitting");
        if (request.object == wire::ApplicationId) {
            reply.value = dispatch(applicationMembers(), "Application", request.member,
                                   Call{request.op, request.args, nullptr, 0, client});
        } else if (request.object == DocumentsId) {
            reply.value = dispatch(documentsMembers(), "Documents", request.member,
                                   Call{request.op, request.args, nullptr, 0, client});
        } else {
            // Every id other than the application and Documents ids is looked up here, so the id
            // of a closed document gets "No such object".
            const auto it = documents_.find(request.object);
            if (it == documents_.end()) fail(sc::BadArgument, "No such object");
            reply.value = dispatch(documentMembers(), "Document", request.member,
                                   Call{request.op, request.args, &it->second, it->first, client});
        }
    } catch (const ServerFailure& f) {
        reply = wire::Reply{false, {}, f.code, f.description};
    } catch (const std::bad_alloc&) {
        reply = wire::Reply{false, {}, codes::OutOfMemory, "Out of memory"};
    } catch (const std::exception& e) {
        reply = wire::Reply{false, {}, sc::Internal, std::string("Internal failure: ") + e.what()};
    }
    return reply;
}

wire::Value Application::dispatch(const Members& members, std::string_view object, const std::string& member,
                                  const Call& call) {
    const auto it = std::find_if(members.begin(), members.end(),
                                 [&](const Member& m) { return equalsIgnoreCase(m.name, member); });
    // An unknown member and a known member asked with an unsupported op give the same error; for
    // example a Put on Count fails.
    if (it == members.end() || !(it->ops & bit(call.op)))
        fail(codes::ObjectDoesNotSupport,
             "Object doesn't support this property or method: " + std::string(object) + "." + member);
    return it->run(*this, call);
}

wire::Value Application::open(const Args& args, ClientId client) {
    // The argument's name is not checked, only that there is exactly one and it is text.
    if (args.size() != 1 || !std::holds_alternative<std::string>(args[0].second))
        fail(sc::BadArgument, "Documents.Open takes the drawing's path as its one argument");
    if (documents_.size() >= MaxDocuments) fail(sc::TooManyDocuments, "Too many documents are open");
    // Counts only this client's documents; a client with 8 open is refused a ninth, whatever the
    // others hold.
    if (std::count_if(documents_.begin(), documents_.end(), [&](const auto& d) { return d.second.owner == client; }) >=
        static_cast<std::ptrdiff_t>(MaxDocumentsPerClient))
        fail(sc::TooManyDocuments, "This connection already has " + std::to_string(MaxDocumentsPerClient) +
                                       " documents open, the most one connection may; close one first");
    const std::string& path = std::get<std::string>(args[0].second);
    // A NUL would silently cut the path short and open another file.
    if (path.find('\0') != std::string::npos) fail(sc::BadArgument, "Documents.Open: the path contains a NUL character");
    // Parsing while a job renders would run the two libraries side by side on
    // two threads; one job at a time keeps them apart.
    queue_.waitIdle();
    std::unique_ptr<Drawing> drawing;
    try {
        ParsingNow parsingNow(parsing_);
        drawing = opener_(path);
    } catch (...) {
        // Any exception from the opener is reported with the code and message that failureOutcome
        // gives for this path, not the exception's own text.
        const DrawingOutcome failed = failureOutcome(path);
        fail(contract::infoOf(*failed.kind).code, failed.message);
    }
    if (!drawing) fail(sc::Internal, "The drawing " + path + " could not be opened");
    // Post-increment, so ids grow and are never reused; close relies on that.
    const std::uint32_t id = nextId_++;
    // The drawing becomes shared so that a print job can keep it after the document closes.
    documents_[id] = Document{path, std::shared_ptr<const Drawing>(std::move(drawing)), client};
    active_ = id;
    return wire::ObjectId{id};
}

// A job the document handed over holds its own reference to the drawing.
void Application::close(std::uint32_t id) {
    documents_.erase(id);
    // Example: documents 3, 4 and 5 with 5 active; closing 5 makes 4 active, while closing 3
    // leaves 5 active.
    if (active_ != id) return;
    // Ids only grow, so the last one left is the one opened most recently.
    active_ = documents_.empty() ? std::nullopt : std::optional<std::uint32_t>(documents_.rbegin()->first);
}

void Application::clientGone(ClientId client) {
    // Ids are gathered first because close erases from documents_, which would break the loop over
    // it.
    std::vector<std::uint32_t> owned;
    for (const auto& [id, doc] : documents_)
        if (doc.owner == client) owned.push_back(id);
    for (const std::uint32_t id : owned) close(id);
}

void Application::setActivePrinter(const Call& call) {
    // Only a Put with a single text argument may change the printer.
    if (call.op != wire::Op::Put || call.args.size() != 1 ||
        !std::holds_alternative<std::string>(call.args[0].second))
        fail(sc::BadArgument, "ActivePrinter must be set to a printer name");
    const std::string& name = std::get<std::string>(call.args[0].second);
    std::optional<std::string> driver;
    try {
        // A missing printer comes back empty, while failing to read the list throws Failure, and
        // each gets its own message.
        driver = printers_.driverOf(name);
    } catch (const Failure& f) {
        fail(sc::NoSuchPrinter, "Cannot read the installed printers: " + f.description());
    }
    if (!driver) fail(sc::NoSuchPrinter, "The printer \"" + name + "\" is not installed");
    // Stored only once the name is known to be installed; it is not rechecked until a PrintOut.
    printer_ = name;
}

std::string Application::activePrinter() {
    // Without an explicit choice the list is read again on each call, so the default follows
    // installs and removals.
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
        // An unnamed argument is allowed only in first position, and the only named one is
        // PrintRange, in any case; for example Copies:=1 fails, and so does a second unnamed
        // argument.
        if (!(name.empty() ? i == 0 : equalsIgnoreCase(name, "PrintRange")))
            fail(sc::BadArgument, "PrintOut has no argument " + (name.empty() ? "at that position" : name));
        // Starts at -1 so that a value that is not a number fails below; 0 is accepted as i16, i32
        // or double.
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
    // Checked again because the printer may have been removed since it was chosen.
    if (!driver) fail(sc::NoSuchPrinter, "The printer \"" + printer + "\" is no longer installed");
    // Only a printer using the PDF writer driver produces output; any other installed printer is
    // refused as not ready.
    if (*driver != platform::posix::PdfWriterDriver)
        fail(sc::PrinterNotReady, "The printer \"" + printer + "\" has no output device here; only \"" +
                                      std::string(contract::PdfWriterPrinter) + "\" can print");
    std::optional<PdfFile> target;
    // Held in an optional because the PdfFile can only be built inside the try.
    try {
        target.emplace(preparePdfTarget(keys_));
    } catch (const PrintSetupError& e) {
        fail(sc::PrinterNotReady, e.what());
    }
    // Hands the job the document's shared drawing, so closing the document later does not cut the
    // job short.
    queue_.submit(doc.drawing, doc.path, std::move(*target));
}

} // namespace vz::engine
