// The one place where a failure becomes what the user reads: every mode gets
// the same kind and sentence for the same exception.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <new>
#include <stdexcept>
#include <system_error>

#include "engine/Drawing.h"
#include "engine/Outcome.h"

namespace vz::engine {
namespace {

// Runs fail and, inside the catch, asks failureOutcome to turn whatever is in flight into an
// outcome for /d/Floor.vsd. failureOutcome is given only the path, so it reads the current
// exception itself. A fail that does not throw yields a default outcome.
DrawingOutcome outcomeOf(const std::function<void()>& fail) {
    try {
        fail();
    } catch (...) {
        return failureOutcome("/d/Floor.vsd");
    }
    return {};
}

// The rows cover the engine's own error, memory exhaustion, EAGAIN and EMFILE system errors, a
// standard library exception and a thrown int. Each must yield one kind and a sentence containing
// the row's text.
TEST(Outcome, EachFailureHasOneKindAndSentence) {
    using Kind = DrawingErrorKind;
    struct Row {
        const char* rule;
        std::function<void()> fail;
        Kind kind;
        const char* says;
    } rows[] = {
        {"the engine's own kind and sentence stand",
         [] { throw DrawingError(Kind::Corrupt, "The drawing \"/d/Floor.vsd\" is damaged."); }, Kind::Corrupt,
         "The drawing \"/d/Floor.vsd\" is damaged."},
        {"an exhausted allocation is out of memory", [] { throw std::bad_alloc(); }, Kind::OutOfMemory,
         "The drawing \"/d/Floor.vsd\" needs more memory than the engine may use"},
        {"no thread to be had is the system's limit, not the drawing",
         [] { throw std::system_error(EAGAIN, std::generic_category(), "thread"); }, Kind::SystemLimit,
         "the system refused the engine a thread"},
        {"no file to be had is the system's limit",
         [] { throw std::system_error(EMFILE, std::generic_category(), "open"); }, Kind::SystemLimit,
         "the system refused the engine a file"},
        {"anything else is the engine's own fault", [] { throw std::out_of_range("vector::at"); }, Kind::Internal,
         "The drawing \"/d/Floor.vsd\" could not be printed: vector::at."},
        {"even what is no exception", [] { throw 42; }, Kind::Internal, "could not be printed"},
    };
    // Each row's fault is thrown afresh, and the outcome must be Failed with the row's kind.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        const DrawingOutcome o = outcomeOf(row.fail);
        EXPECT_EQ(o.status, DrawingOutcome::Status::Failed);
        EXPECT_EQ(o.kind, row.kind);
        EXPECT_NE(o.message.find(row.says), std::string::npos) << o.message;
    }
}

} // namespace
} // namespace vz::engine
