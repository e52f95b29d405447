#pragma once
// What the program and the drawing engine agree on, spelled once: the
// automation class and its application's name, the PDF writer printer and its
// per-user key, the print-job states, the engine's failure codes, and the one
// table that turns a failure kind into a code, an exit status and a name,
// with the sentences for a drawing stopped from outside its reading.
// Both sides include it; it needs the standard library only.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vz::contract {

// The automation class the engine serves, and the name its application answers.
inline constexpr std::string_view ApplicationClass = "Visio.Application";
inline constexpr std::string_view ApplicationName = "Microsoft Visio";

// The virtual printer, and the key (under the current user) where the program
// names the next PDF and the engine reads it at PrintOut; the values are
// REG_SZ texts with their closing NUL.
inline constexpr std::string_view PdfWriterPrinter = "Ombrelyn PDF Writer";
inline constexpr std::string_view PdfWriterKey = "Software\\Ombrelyn PDF Writer";
inline constexpr std::string_view PdfWriterOutputFile = "OutputFile";
inline constexpr std::string_view PdfWriterBypassSaveAs = "BypassSaveAs";

// Application.PrintJobState (an i32): how the job handed over last went;
// PrintJobError holds the engine's own text when it failed.
enum class PrintJobState : std::int32_t { None = 0, Running = 1, Done = 2, Failed = 3 };

// Failure codes the engine's automation server answers with, besides the
// classic 438 (no such member) and 7 (out of memory). The program compares
// none of them; they let callers and tests tell the failures apart.
// Facility-style values keep them clear of the runtime's own codes.
namespace servercodes {
inline constexpr std::int32_t OpenMissing = static_cast<std::int32_t>(0x86DB0101u);
inline constexpr std::int32_t OpenUnreadable = static_cast<std::int32_t>(0x86DB0102u);
inline constexpr std::int32_t OpenNotADrawing = static_cast<std::int32_t>(0x86DB0103u);
inline constexpr std::int32_t OpenCorrupt = static_cast<std::int32_t>(0x86DB0104u);
inline constexpr std::int32_t OpenNoPages = static_cast<std::int32_t>(0x86DB0105u);
inline constexpr std::int32_t OpenTooLarge = static_cast<std::int32_t>(0x86DB0106u);
inline constexpr std::int32_t OpenTimedOut = static_cast<std::int32_t>(0x86DB0107u);
inline constexpr std::int32_t OpenOutOfMemory = static_cast<std::int32_t>(0x86DB0108u);
inline constexpr std::int32_t OpenCrashed = static_cast<std::int32_t>(0x86DB0109u);
inline constexpr std::int32_t OpenSystemLimit = static_cast<std::int32_t>(0x86DB010Au);
inline constexpr std::int32_t PrintFailed = static_cast<std::int32_t>(0x86DB0201u);
inline constexpr std::int32_t NoSuchPrinter = static_cast<std::int32_t>(0x86DB0202u);
inline constexpr std::int32_t PrinterNotReady = static_cast<std::int32_t>(0x86DB0203u);
inline constexpr std::int32_t NoActiveDocument = static_cast<std::int32_t>(0x86DB0301u);
inline constexpr std::int32_t BadArgument = static_cast<std::int32_t>(0x86DB0302u);
inline constexpr std::int32_t TooManyDocuments = static_cast<std::int32_t>(0x86DB0303u);
// Sent in place of the greeting to a connection the server will not take.
inline constexpr std::int32_t ServerBusy = static_cast<std::int32_t>(0x86DB0304u);
inline constexpr std::int32_t Internal = static_cast<std::int32_t>(0x86DB03FFu);
} // namespace servercodes

// Exit statuses of the engine's one-shot mode (vellumizer-engine --render).
namespace exitcode {
inline constexpr int Ok = 0;
// Not printed for a reason outside the drawing: the process rendering it was
// stopped from outside (a signal nobody here sent).
inline constexpr int Stopped = 1;
inline constexpr int Usage = 2;
inline constexpr int Missing = 3;
inline constexpr int Unreadable = 4;
inline constexpr int NotADrawing = 5;
inline constexpr int Corrupt = 6;
inline constexpr int NoPages = 7;
inline constexpr int TooLarge = 8;
inline constexpr int WriteFailed = 9;
inline constexpr int Internal = 10;
inline constexpr int TimedOut = 11;
inline constexpr int OutOfMemory = 12;
// Never the one-shot mode's own status: a parent that finds its child killed
// by a signal reports the drawing with it.
inline constexpr int Crashed = 13;
inline constexpr int SystemLimit = 14;
} // namespace exitcode

// Why a drawing gave no PDF. New kinds go at the end, with a row below.
enum class DrawingErrorKind {
    Missing,      // no such file
    Unreadable,   // exists but cannot be read (a folder, no permission, I/O error)
    NotADrawing,  // not a format we read (unsupported)
    Corrupt,      // looks like a drawing but cannot be parsed
    NoPages,      // parses to no printable page
    TooLarge,     // refused by the engine's bounds: absurd page size, image, part or structure
    WriteFailed,  // the PDF could not be written
    Internal,     // a fault of the engine itself
    TimedOut,     // stopped at the time limit
    OutOfMemory,  // ran out of memory under the engine's memory limit
    Crashed,      // the process rendering it was killed by a signal
    SystemLimit,  // the system refused a thread, a process or a file (its limits, not the drawing)
};

struct DrawingErrorInfo {
    DrawingErrorKind kind;
    std::string_view name;  // one word for reports and logs
    std::int32_t code;      // the automation server's failure code
    int exitStatus;         // the one-shot mode's exit status
};

inline constexpr std::array<DrawingErrorInfo, 12> DrawingErrors{{
    {DrawingErrorKind::Missing, "missing", servercodes::OpenMissing, exitcode::Missing},
    {DrawingErrorKind::Unreadable, "unreadable", servercodes::OpenUnreadable, exitcode::Unreadable},
    {DrawingErrorKind::NotADrawing, "not-a-drawing", servercodes::OpenNotADrawing, exitcode::NotADrawing},
    {DrawingErrorKind::Corrupt, "corrupt", servercodes::OpenCorrupt, exitcode::Corrupt},
    {DrawingErrorKind::NoPages, "no-pages", servercodes::OpenNoPages, exitcode::NoPages},
    {DrawingErrorKind::TooLarge, "too-large", servercodes::OpenTooLarge, exitcode::TooLarge},
    {DrawingErrorKind::WriteFailed, "write-failed", servercodes::PrintFailed, exitcode::WriteFailed},
    {DrawingErrorKind::Internal, "internal", servercodes::Internal, exitcode::Internal},
    {DrawingErrorKind::TimedOut, "timed-out", servercodes::OpenTimedOut, exitcode::TimedOut},
    {DrawingErrorKind::OutOfMemory, "out-of-memory", servercodes::OpenOutOfMemory, exitcode::OutOfMemory},
    {DrawingErrorKind::Crashed, "crashed", servercodes::OpenCrashed, exitcode::Crashed},
    {DrawingErrorKind::SystemLimit, "system-limit", servercodes::OpenSystemLimit, exitcode::SystemLimit},
}};

constexpr const DrawingErrorInfo& infoOf(DrawingErrorKind kind) {
    return DrawingErrors[static_cast<std::size_t>(kind)];
}

// The kind whose one word this is (a report's "kind"), nullopt for none.
constexpr std::optional<DrawingErrorKind> kindNamed(std::string_view name) {
    for (const DrawingErrorInfo& row : DrawingErrors)
        if (row.name == name) return row.kind;
    return std::nullopt;
}

// Each row sits at its kind's place, so infoOf is a plain index.
constexpr bool rowsInKindOrder() {
    for (std::size_t i = 0; i < DrawingErrors.size(); ++i)
        if (static_cast<std::size_t>(DrawingErrors[i].kind) != i) return false;
    return true;
}
static_assert(rowsInKindOrder(), "DrawingErrors rows must follow DrawingErrorKind's order");

// A path as every sentence shows it: in double quotes.
inline std::string quoted(std::string_view path) { return "\"" + std::string(path) + "\""; }

// "The drawing "X" could not be printed: reason." -- a failure the drawing's
// own kind does not name (a fault of the engine, a worker lost).
inline std::string notPrintedSentence(std::string_view path, std::string_view reason) {
    const bool closed = !reason.empty() && reason.back() == '.';
    return "The drawing " + quoted(path) + " could not be printed: " + std::string(reason) + (closed ? "" : ".");
}

// The sentences for the ends that come from outside the drawing's reading:
// whoever stops the work (the engine itself, or a parent watching a child)
// says it the same way.
inline std::string timedOutSentence(std::string_view path, long long seconds) {
    return "The drawing " + quoted(path) + " took longer than " + std::to_string(seconds) +
           " seconds to print and was stopped.";
}
// limitBytes: the memory cap in force, ~0 when there is none.
inline std::string outOfMemorySentence(std::string_view path, unsigned long long limitBytes) {
    const std::string cap = limitBytes == ~0ull ? "" : " (" + std::to_string(limitBytes >> 20) + " MB)";
    return "The drawing " + quoted(path) + " needs more memory than the engine may use" + cap +
           " and was stopped.";
}
// what: "a thread", "a process", "a file"; reason: the system's words.
inline std::string systemLimitSentence(std::string_view path, std::string_view what, std::string_view reason) {
    return "The drawing " + quoted(path) + " could not be printed: the system refused the engine " + std::string(what) +
           " (" + std::string(reason) + "); its limits on processes or open files (ulimit -u, ulimit -n) may be too low.";
}
// A warning on a written PDF.
inline std::string missingGlyphsSentence(std::string_view path, int characters) {
    return "The drawing " + quoted(path) + " was printed, but " + std::to_string(characters) +
           (characters == 1 ? " character has" : " characters have") + " no font here and print as boxes.";
}
inline std::string inkLeftOutSentence(std::string_view path, int objects) {
    return "The drawing " + quoted(path) + " was printed without its " + std::to_string(objects) +
           (objects == 1 ? " handwriting (ink) object" : " handwriting (ink) objects") +
           ": handwriting cannot be drawn yet.";
}
inline std::string crashedSentence(std::string_view path, int signal) {
    return "The drawing " + quoted(path) + " made the engine crash (signal " + std::to_string(signal) + ").";
}

} // namespace vz::contract
