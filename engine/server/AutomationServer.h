#pragma once
// One application instance of "Visio.Application" served over the automation
// wire protocol (platform/posix/AutomationWire.h).
//
// Objects and members (names match without regard to case):
//   Application (id 1): name (get) "Microsoft Visio"; Documents (get);
//     ActiveDocument (get; fails when no document is open); ActivePrinter
//     (get/put; put fails unless the name is exactly an installed printer;
//     until set it is the first installed printer, "" when there is none);
//     PrintJobState (get, i32: 0 no job, 1 running, 2 done, 3 failed);
//     PrintJobError (get, text of the last job's failure); Quit (call).
//   Documents: Open(path) (call; opens the drawing, makes it the active
//     document and returns it); Count (get).
//   Document: PrintOut (call; optional PrintRange, only 0 = all pages;
//     prints to the active printer in the background and returns once the job
//     is handed over); Name, FullName (get).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/render/Drawing.h"
#include "engine/server/PdfWriter.h"
#include "platform/posix/AutomationWire.h"
#include "platform/posix/PosixKeyStore.h"
#include "platform/posix/PosixPrinters.h"

namespace vz::engine {

inline constexpr const char* ApplicationClass = "Visio.Application";
inline constexpr const char* ApplicationName = "Microsoft Visio";

class Application {
public:
    using Opener = std::function<std::unique_ptr<Drawing>(const std::string&)>;
    explicit Application(Opener opener);

    platform::posix::wire::Reply handle(const platform::posix::wire::Request& request);
    bool quitRequested() const { return quit_; }
    // Returns once every job handed over has finished.
    void finishJobs() { queue_.waitIdle(); }

private:
    struct Document {
        std::string path;
        std::shared_ptr<const Drawing> drawing;
    };
    using Args = std::vector<std::pair<std::string, platform::posix::wire::Value>>;

    platform::posix::wire::Value application(platform::posix::wire::Op op, const std::string& member,
                                             const Args& args);
    platform::posix::wire::Value documents(platform::posix::wire::Op op, const std::string& member,
                                           const Args& args);
    platform::posix::wire::Value document(std::uint32_t id, platform::posix::wire::Op op,
                                          const std::string& member, const Args& args);
    platform::posix::wire::Value open(const Args& args);
    void printOut(const Document& doc, const Args& args);
    std::string activePrinter();

    Opener opener_;
    platform::posix::PosixPrinters printers_;
    platform::posix::PosixKeyStore keys_;
    std::map<std::uint32_t, Document> documents_;
    std::uint32_t nextId_ = 3;
    std::optional<std::uint32_t> active_;
    std::optional<std::string> printer_;
    bool quit_ = false;
    PrintQueue queue_;
};

struct ServerOptions {
    int connectionFd = -1;  // the creator's end, when started by a client
};

// Serves until Quit (or the last client of a created instance goes away, or
// SIGTERM/SIGINT), then waits for the jobs handed over. Returns the exit status.
int serve(const ServerOptions& options, Application& app);

} // namespace vz::engine
