#pragma once
// The start-up checks for the drawing application and the PDF writer printer.
#include <string>

#include "platform/Automation.h"
#include "platform/Printers.h"
#include "platform/Ui.h"

namespace vz::exporting {

enum class VisioCheck { Installed, Missing };

// Creates an instance and tells it to quit again. When none can be created it
// shows the "not installed" message and answers Missing: the caller then ends
// the program at once. Never fails.
VisioCheck CheckVisioInstalled(platform::Ui& ui, platform::Automation& automation);

// Looks for the printer "Ombrelyn PDF Writer" (exact, case-sensitive) among
// the installed printers and shows the installation instructions when it is
// missing. A failure reading the printers goes to the caller.
void CheckPdfWriterInstalled(platform::Ui& ui, platform::Printers& printers);

// The instructions shown when the printer is missing.
std::string PdfWriterInstructions();

} // namespace vz::exporting
