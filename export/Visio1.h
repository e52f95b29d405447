#pragma once
// The drawing application, driven by member name through the automation
// interface: the running-instance check with its question, opening one
// drawing in a fresh instance, and printing it to the PDF writer.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Automation.h"
#include "platform/KeyStore.h"
#include "platform/Ui.h"
#include "shell/ErrorReport.h"

namespace vz::exporting {

inline constexpr std::string_view VisioClass = "Visio.Application";
// The name that identifies a running drawing application; compared exactly.
inline constexpr std::string_view VisioName = "Microsoft Visio";

// The virtual printer and its per-user key (under the current user).
inline constexpr std::string_view PdfWriterName = "Ombrelyn PDF Writer";
inline constexpr std::string_view PdfWriterKey = "Software\\Ombrelyn PDF Writer";

// Members the engine offers beyond the classic ones, to tell how the print job
// of the open drawing went: PrintJobState is one of these, PrintJobError the
// engine's own text when it failed.
namespace printjob {
inline constexpr std::int32_t None = 0;
inline constexpr std::int32_t Running = 1;
inline constexpr std::int32_t Done = 2;
inline constexpr std::int32_t Failed = 3;
} // namespace printjob

// True when a running instance answers the name "Microsoft Visio". Any
// failure answers false.
bool IsVisioRunning(platform::Automation& automation);

// With a running instance, asks whether to go on (Yes/No). True means that
// the export must not go on.
bool CheckVisioOpen(platform::Ui& ui, platform::Automation& automation);

// A new instance with the drawing open in it. No trap of its own: failures go
// to the caller. An instance whose open failed is told to quit before the
// failure goes on, so that no engine is left behind.
platform::ObjectRef OpenVisioDocument(platform::Ui& ui, platform::Automation& automation,
                                      const std::string& path);

// Names outputPath as the PDF writer's next output file and prints the
// application's active document to it. Reports each failing step and goes on
// with the next; when the output file could not be named it reports that and
// does not print. Answers whether the print job was handed over; callers may
// ignore it.
bool PrintPDFByAppAndFilename(shell::ErrorReporter& reporter, platform::KeyStore& keys,
                              const platform::ObjectRef& app, const std::string& outputPath);

// Failure of a member call on an application that is not there: code 91 for
// no object, 462 for one whose process has ended.
Failure NoObjectFailure();
Failure ServerGoneFailure();

} // namespace vz::exporting
