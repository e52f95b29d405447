#pragma once
// Where the running program finds its own files. In the build tree they all
// lie beside the binaries; an installed tree keeps the binaries in bin/ and
// the data (skin, pointers, samples, the system-wide printer list) in
// share/vellumizer/. Both are found from the binary's own location, so a tree
// installed into a staging folder or moved to ~/.local works as well.
#include <functional>
#include <string>

namespace vz::platform::posix {

// The installed data folder as seen from the folder of the binaries
// ("../share/vellumizer" for the usual layout).
extern const char* const InstalledDataFromBin;
inline constexpr const char* EngineName = "vellumizer-engine";
inline constexpr const char* SystemPrinterListName = "printers.conf";

// The folder holding the running binary.
std::string runningProgramFolder();

// binFolder joined with relative, "." and ".." resolved by name:
// ("/usr/bin", "../share/x") -> "/usr/share/x".
std::string joinResolved(const std::string& binFolder, const std::string& relative);

// The data folder of binaries in binFolder: the installed one when that
// folder exists, else binFolder itself (the build tree).
std::string dataFolderFor(const std::string& binFolder,
                          const std::function<bool(const std::string&)>& isFolder);

// The data folder of the running program.
std::string programDataFolder();

// The drawing engine: $VZ_ENGINE when set, else the engine beside the
// running program (both layouts keep it there).
std::string enginePath();

// The printer list every user of this installation shares ("" data folder:
// the running program's).
std::string systemPrinterList(const std::string& dataFolder = {});

} // namespace vz::platform::posix
