// The application object in this process: members found by name whatever
// their case, each only for the kinds of request it answers, and every
// failure a code with a description.
#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "engine/server/Application.h"
#include "platform/EngineContract.h"
#include "platform/Failure.h"
#include "platform/testing/FakePrinters.h"
#include "platform/testing/MemoryKeyStore.h"

namespace vz::engine {
namespace {

namespace wire = platform::posix::wire;
namespace sc = contract::servercodes;

// The application with its printers and key store in memory.
struct Fixture {
    platform::testing::FakePrinters printers;
    platform::testing::MemoryKeyStore keys;
    // Members are initialised in declaration order, so printers and keys already exist when app is
    // built with references to them; moving app above them would hand it unconstructed objects.
    Application app;
    explicit Fixture(Application::Opener opener) : app(std::move(opener), printers, keys) {}
};

// A drawing that needs no file: one page, and printing writes nothing. Opens through it succeed
// without any parsing.
class OnePageDrawing final : public Drawing {
public:
    int pageCount() const override { return 1; }
    void printToPdf(PdfSink&) const override {}
};

// An arg left at its default std::monostate means no argument, so args stays empty. Any other
// value becomes a single unnamed argument. For example, request(1, Op::Call, "Quit",
// std::int32_t{1}) carries one argument, which is what Quit refuses with BadArgument.
wire::Request request(std::uint32_t object, wire::Op op, const std::string& member, wire::Value arg = {}) {
    wire::Request r;
    r.object = object;
    r.op = op;
    r.member = member;
    if (!std::holds_alternative<std::monostate>(arg)) r.args.emplace_back("", std::move(arg));
    return r;
}

TEST(Application, MembersAnswerByNameAndKindOfRequest) {
    // The opener fails by path: a path containing "missing" throws a Missing DrawingError, and one
    // containing "hungry" throws std::bad_alloc. Every other path opens a one-page drawing. The
    // two failing rows below rely on these substrings.
    Fixture world([](const std::string& path) -> std::unique_ptr<Drawing> {
        if (path.find("missing") != std::string::npos) throw DrawingError(DrawingErrorKind::Missing, "no " + path);
        if (path.find("hungry") != std::string::npos) throw std::bad_alloc();
        return std::make_unique<OnePageDrawing>();
    });
    world.printers.names = {"Ombrelyn PDF Writer", "Plotter"};
    // The second printer's driver is "plotter". A put of that lowercase string is refused, so
    // ActivePrinter matches installed names exactly and never driver names.
    world.printers.drivers = {{"Ombrelyn PDF Writer", "pdf-writer"}, {"Plotter", "plotter"}};
    Application& app = world.app;
    using Op = wire::Op;
    struct Row {
        const char* rule;
        wire::Request request;
        // A zero code means the reply must be ok and equal value. value stays monostate for
        // successes that return nothing, such as the ActivePrinter put or Quit.
        std::int32_t code;  // 0: success with the value below
        wire::Value value = {};
    };
    // The rows run in order against one application, so each row sees the state left by the rows
    // before it. The put of "Plotter" changes the next get. Object 1 is the application and 2 the
    // collection. The successful open still gets id 3 after two failed opens, so failed opens use
    // up no id. Id 9 was never handed out. Quit comes last, so every later request gets
    // ServerUnavailable.
    const Row rows[] = {
        {"a name in any case", request(1, Op::Get, "NAME"), 0, std::string(contract::ApplicationName)},
        {"a read-only member refuses a put", request(1, Op::Put, "name", std::string("x")), codes::ObjectDoesNotSupport},
        {"an unknown member", request(1, Op::Get, "Nonsense"), codes::ObjectDoesNotSupport},
        {"the collection", request(1, Op::Get, "documents"), 0, wire::ObjectId{2}},
        {"no document yet", request(1, Op::Get, "ActiveDocument"), sc::NoActiveDocument},
        {"no job yet", request(1, Op::Get, "PrintJobState"), 0, std::int32_t{0}},
        {"the first installed printer", request(1, Op::Get, "ActivePrinter"), 0, std::string("Ombrelyn PDF Writer")},
        {"a printer not installed", request(1, Op::Put, "ActivePrinter", std::string("plotter")), sc::NoSuchPrinter},
        {"an installed printer", request(1, Op::Put, "ActivePrinter", std::string("Plotter")), 0},
        {"the printer set", request(1, Op::Get, "ActivePrinter"), 0, std::string("Plotter")},
        {"the printer is set, not called", request(1, Op::Call, "ActivePrinter"), sc::BadArgument},
        {"Quit takes no arguments", request(1, Op::Call, "Quit", std::int32_t{1}), sc::BadArgument},
        {"Open is a method", request(2, Op::Get, "Open"), codes::ObjectDoesNotSupport},
        {"a failed open has the kind's code", request(2, Op::Call, "Open", std::string("/d/missing.vsd")),
         contract::infoOf(DrawingErrorKind::Missing).code},
        {"memory running out under the cap is not the drawing's size",
         request(2, Op::Call, "Open", std::string("/d/hungry.vsd")), contract::infoOf(DrawingErrorKind::OutOfMemory).code},
        {"an open drawing", request(2, Op::Call, "open", std::string("/d/Floor.vsd")), 0, wire::ObjectId{3}},
        {"its name", request(3, Op::Get, "Name"), 0, std::string("Floor.vsd")},
        {"its full name", request(3, Op::Get, "FULLNAME"), 0, std::string("/d/Floor.vsd")},
        {"names are read-only", request(3, Op::Put, "Name", std::string("x")), codes::ObjectDoesNotSupport},
        {"counted", request(2, Op::Get, "Count"), 0, std::int32_t{1}},
        {"a printer without an output device here", request(3, Op::Call, "PrintOut"), sc::PrinterNotReady},
        {"an object never handed out", request(9, Op::Get, "Name"), sc::BadArgument},
        {"Quit read without parentheses", request(1, Op::Get, "quit"), 0},
        {"nothing after Quit", request(1, Op::Get, "name"), codes::ServerUnavailable},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        const wire::Reply reply = app.handle(row.request);
        // Streaming the description shows what the server said whenever ok disagrees with the
        // expected code.
        EXPECT_EQ(reply.ok, row.code == 0) << reply.description;
        if (row.code == 0) {
            EXPECT_EQ(reply.value, row.value);
        } else {
            EXPECT_EQ(reply.code, row.code) << reply.description;
        }
        // Checks both directions: every failure carries a description, and every success has an
        // empty one.
        EXPECT_EQ(reply.description.empty(), reply.ok) << "a failure says what failed";
    }
}

// A long-running server outlives any number of documents: each is closed when
// its client says so or goes, and the active document is always one still open.
TEST(Application, DocumentsCloseWhenAskedOrWhenTheirClientGoes) {
    Fixture world([](const std::string&) { return std::make_unique<OnePageDrawing>(); });
    Application& app = world.app;
    using Op = wire::Op;
    const auto ok = [&](const wire::Request& r, Application::ClientId client) {
        const wire::Reply reply = app.handle(r, client);
        EXPECT_TRUE(reply.ok) << r.member << ": " << reply.description;
        return reply.value;
    };
    const auto open = [&](const std::string& path, Application::ClientId client) {
        // std::get throws if the reply holds anything but an ObjectId, so a failed open ends the
        // test at that call.
        return std::get<wire::ObjectId>(ok(request(2, Op::Call, "Open", path), client)).id;
    };
    const auto active = [&] { return app.handle(request(1, Op::Get, "ActiveDocument")); };
    // Count is asked as client 0, which owns no documents, so the count covers documents of all
    // clients.
    const auto count = [&] { return std::get<std::int32_t>(ok(request(2, Op::Get, "Count"), 0)); };

    // 300 opens by one client is far past its share of 8 documents. The loop can only keep opening
    // if each close frees its place. Odd passes close with a Get, so close also works read without
    // parentheses.
    for (int i = 0; i < 300; ++i) {
        const std::uint32_t id = open("/d/" + std::to_string(i) + ".vsd", 1);
        ok(request(id, i % 2 ? Op::Get : Op::Call, "close"), 1);
        ASSERT_FALSE(app.handle(request(id, Op::Get, "Name")).ok) << "a closed document still answers";
    }
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(active().code, sc::NoActiveDocument);

    // a and c belong to client 1 and b to client 2. c is opened last, so it is active until
    // closed.
    const std::uint32_t a = open("/d/a.vsd", 1), b = open("/d/b.vsd", 2), c = open("/d/c.vsd", 1);
    EXPECT_EQ(app.handle(request(c, Op::Call, "Close", std::int32_t{1})).code, sc::BadArgument)
        << "Close takes no arguments";
    ok(request(c, Op::Call, "Close"), 1);
    EXPECT_EQ(active().value, wire::Value(wire::ObjectId{b})) << "the latest opened left is active";
    ok(request(a, Op::Call, "Close"), 1);
    EXPECT_EQ(active().value, wire::Value(wire::ObjectId{b})) << "closing another keeps the active one";

    const std::uint32_t d = open("/d/d.vsd", 1);
    // Client 1 still owns only d, since a and c are already closed. Dropping the client closes d,
    // leaving b as the single open and active document.
    app.clientGone(1);
    EXPECT_EQ(count(), 1);
    EXPECT_FALSE(app.handle(request(d, Op::Get, "Name")).ok);
    EXPECT_EQ(active().value, wire::Value(wire::ObjectId{b})) << "another client's document stays";
    app.clientGone(2);
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(active().code, sc::NoActiveDocument);
}

// Each connection holds a share of the documents: one that keeps opening is
// refused at its share, and the others can still open theirs.
TEST(Application, AClientHoldsItsShareOfTheDocumentsOnly) {
    Fixture world([](const std::string&) { return std::make_unique<OnePageDrawing>(); });
    Application& app = world.app;
    const auto open = [&](Application::ClientId client) { return app.handle(request(2, wire::Op::Call, "Open", "/d/x.vsd"), client); };
    std::vector<std::uint32_t> held;
    // Opens as client 1 until the first refusal. The same path is accepted every time, so the
    // share counts documents, not distinct files.
    for (wire::Reply r = open(1); r.ok; r = open(1)) held.push_back(std::get<wire::ObjectId>(r.value).id);
    EXPECT_EQ(held.size(), 8u);
    EXPECT_EQ(open(1).code, sc::TooManyDocuments);
    EXPECT_TRUE(open(2).ok) << "another connection is not locked out";
    EXPECT_TRUE(app.handle(request(held.front(), wire::Op::Call, "Close"), 1).ok);
    EXPECT_TRUE(open(1).ok) << "a closed document frees its place";
}

} // namespace
} // namespace vz::engine
