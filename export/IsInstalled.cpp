/*
 * Runs the start-up checks for the drawing application and the PDF writer printer. The application
 * check creates an automation instance only to see whether one can be made, then tells it to quit.
 * The printer check compares the installed printer names with the contract's printer name.
 */
#include "export/IsInstalled.h"

#include "export/Visio1.h"

namespace vz::exporting {

VisioCheck CheckVisioInstalled(platform::Ui& ui, platform::Automation& automation) {
    platform::ObjectRef app;
    try {
        // Any exception here leaves app empty, so a failing creation and an empty reference both
        // lead to the Missing answer.
        app = automation.createObject(std::string(contract::ApplicationClass));
    } catch (const std::exception&) {
    }
    if (!app) {
        ui.messageBox("Visio is not installed on this computer. You need to have it installed "
                      "to use this software without error.",
                      platform::style::OkOnly);
        return VisioCheck::Missing;
    }
    try {
        // The probe instance has served its purpose; a failing quit is ignored so that the answer
        // stays Installed.
        app->call("Quit");
    } catch (const std::exception&) {
    }
    return VisioCheck::Installed;
}

std::string PdfWriterInstructions() {
    const std::string name(contract::PdfWriterPrinter);
    return name + " is not installed. Please follow these instructions:\r\n"
                  "\r\n"
                  "1) Go to Control Panel -> Printers and Faxes to add a local printer.\r\n"
                  "2) Choose ''CPW2: (" +
           name +
           ")'' on Select a Printer Port dialog box, click Next.\r\n"
           "3) Choose a Postscript printer (e.g. HP Color LaserJet PS), click Next.\r\n"
           "4) Enter " +
           name + " as Printer name, click Next -> Finish.";
}

void CheckPdfWriterInstalled(platform::Ui& ui, platform::Printers& printers) {
    // Exact, case-sensitive comparison; the first match returns without any message.
    for (const std::string& device : printers.installed())
        if (device == contract::PdfWriterPrinter) return;
    ui.messageBox(PdfWriterInstructions(), platform::style::OkOnly);
}

} // namespace vz::exporting
