#pragma once
// The automation objects of one application instance: what each member does.
// The serving loop (engine/server/AutomationServer.h) hands it requests.
//
// Objects and members (names match without regard to case):
//   Application (id 1): name (get) contract::ApplicationName; Documents (get);
//     ActiveDocument (get; fails when no document is open); ActivePrinter
//     (get/put; put fails unless the name is exactly an installed printer;
//     until set it is the first installed printer, "" when there is none);
//     PrintJobState (get, i32 contract::PrintJobState); PrintJobError (get,
//     text of the last job's failure); Quit (call).
//   Documents (id 2): Open(path) (call; opens the drawing, makes it the active
//     document and returns it); Count (get).
//   Document: PrintOut (call; optional PrintRange, only 0 = all pages; prints
//     to the active printer in the background and returns once the job is
//     handed over); Name, FullName (get); Close (call; the document is gone,
//     a job it handed over still finishes).
// A document belongs to the client (connection) that opened it and is closed
// when that client goes. When the active document closes, the most recently
// opened document left becomes the active one.
// A method without parameters may also arrive as a read: late-bound callers
// write it without parentheses.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/Drawing.h"
#include "engine/server/PdfWriter.h"
#include "platform/KeyStore.h"
#include "platform/Printers.h"
#include "platform/posix/AutomationWire.h"

namespace vz::engine {

class Application {
public:
    using Opener = std::function<std::unique_ptr<Drawing>(const std::string&)>;
    // Who sent a request: each connection is one client.
    using ClientId = std::uint64_t;
    // printers and keys must outlive the application.
    Application(Opener opener, platform::Printers& printers, platform::KeyStore& keys);

    // Never throws: a failure is a failure reply.
    platform::posix::wire::Reply handle(const platform::posix::wire::Request& request, ClientId client = 0);
    // Closes the documents the client opened.
    void clientGone(ClientId client);
    bool quitRequested() const { return quit_; }
    // True while a drawing is being parsed, which cannot be interrupted.
    bool parsing() const { return parsing_; }
    // Returns once every job handed over has finished.
    void finishJobs() { queue_.waitIdle(); }

private:
    using Value = platform::posix::wire::Value;
    using Args = std::vector<std::pair<std::string, Value>>;
    struct Document {
        std::string path;
        std::shared_ptr<const Drawing> drawing;
        ClientId owner = 0;
    };
    struct Call {
        platform::posix::wire::Op op;
        const Args& args;
        const Document* document;  // the document called, for its members
        std::uint32_t id = 0;      // its object id
        ClientId client = 0;
    };
    // One member: its name, the kinds of request it answers (a bit per wire
    // Op), and what it does.
    struct Member {
        std::string_view name;
        unsigned ops;
        Value (*run)(Application&, const Call&);
    };
    using Members = std::vector<Member>;
    static const Members& applicationMembers();
    static const Members& documentsMembers();
    static const Members& documentMembers();

    Value dispatch(const Members& members, std::string_view object, const std::string& member, const Call& call);
    Value open(const Args& args, ClientId client);
    void close(std::uint32_t id);
    void setActivePrinter(const Call& call);
    void printOut(const Document& doc, const Args& args);
    std::string activePrinter();

    Opener opener_;
    platform::Printers& printers_;
    platform::KeyStore& keys_;
    std::map<std::uint32_t, Document> documents_;
    std::uint32_t nextId_ = 3;
    std::optional<std::uint32_t> active_;
    std::optional<std::string> printer_;
    bool quit_ = false;
    std::atomic<bool> parsing_{false};
    PrintQueue queue_;
};

} // namespace vz::engine
