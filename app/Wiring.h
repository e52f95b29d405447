#pragma once
// Binds the main window's events to the handlers of the file list and the
// export, and owns the drawing engines the program talks to.
#include <memory>

#include "app/Form1.h"
#include "filelist/FileList.h"
#include "platform/Controls.h"
#include "platform/Platform.h"
#include "shell/ErrorReport.h"

namespace vz::app {

// The engine processes: the automation client and the printer list.
class Engines {
public:
    // While a call waits for an engine (a big drawing takes a while to
    // open), the window keeps processing its messages.
    explicit Engines(platform::Ui& ui);
    ~Engines();
    platform::Automation& automation();
    platform::Printers& printers();
    // Ends every engine process this program started.
    void terminateAll();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class Wiring {
public:
    Wiring(platform::Platform& p, Form1& form, filelist::FileList& list, shell::ErrorReporter& reporter,
           platform::ProgressBar& progress, platform::ListViewControl& listView,
           platform::Cursor& cursor);
    ~Wiring();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vz::app
