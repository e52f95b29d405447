#pragma once
// The drawing application, driven by member name through the automation
// interface: the running-instance check with its question, opening one
// drawing in a fresh instance, and printing it to the PDF writer.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Automation.h"
#include "platform/EngineContract.h"
#include "platform/KeyStore.h"
#include "platform/Ui.h"
#include "shell/ErrorReport.h"

namespace vz::exporting {

// The class, the application's name, the PDF writer and its key, and the
// print-job states are the engine's contract (platform/EngineContract.h).

// True when a running instance answers the application's name (compared
// exactly). Any failure answers false.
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
