#pragma once
// Small shared routines: presence tests, file names, deletion and waiting.
#include <string>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Ui.h"
#include "rules/OutputName.h"

namespace vz::shell {

// True when the path's date and time can be read. Never fails.
bool PathExists(platform::FileSystem& fs, const std::string& path);

// True when the path's attributes can be read and include the folder bit.
// A trailing separator is accepted. Never fails.
bool FolderExists(platform::FileSystem& fs, const std::string& path);

// The text after the last separator; the whole path without one; "" when
// the path ends in one.
using rules::FileNameFromPath;

// Processes pending messages, deletes the file, falls back to a forced
// deletion; ignores every failure.
void RemoveFile(platform::Ui& ui, platform::FileSystem& fs, const std::string& path);

// Deletes a file, read-only or not. Throws Failure.
void ForceDeleteFile(platform::FileSystem& fs, const std::string& path);

// Returns when the seconds have passed on the clock, processing pending
// messages meanwhile, across midnight too. Waits in short blocking slices so
// it never spins a core.
void WaitSeconds(platform::Ui& ui, platform::Clock& clock, double seconds);

} // namespace vz::shell
