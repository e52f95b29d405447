#pragma once
// Everything the logic reaches the world through, handed around as one bundle.
#include "platform/Automation.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/FileSystem.h"
#include "platform/KeyStore.h"
#include "platform/Printers.h"
#include "platform/SettingsStore.h"
#include "platform/Shell.h"
#include "platform/Ui.h"

namespace vz::platform {

struct Platform {
    Ui& ui;
    Clock& clock;
    Random& random;
    SettingsStore& settings;
    FileSystem& fs;
    Shell& shell;
    Printers& printers;
    KeyStore& keys;
    Automation& automation;
    Dialogs& dialogs;
};

} // namespace vz::platform
