#pragma once
// The printers installed for this user: $XDG_CONFIG_HOME/vellumizer/printers.conf,
// one value per printer in the section "Printers" (name -> driver), read
// together with the list every user of the installation shares (the data
// folder's printers.conf, see ProgramFiles.h), which installing the program
// fills, so a new user finds the PDF writer at once. Shared by the program
// (which lists them) and the drawing engine (which prints).
// Names are exact: two names differing only in letter case are different
// printers to callers, but each store keeps at most one of them.
#include <optional>
#include <string>
#include <vector>

#include "platform/Printers.h"
#include "platform/posix/ProgramFiles.h"
#include "platform/posix/RecordFile.h"

namespace vz::platform::posix {

// The driver of the PDF writer printer (contract::PdfWriterPrinter), the one
// the drawing engine prints with.
inline constexpr const char* PdfWriterDriver = "pdf-writer";

class PosixPrinters final : public Printers {
public:
    // configRoot "" means configHome() at each call. The shared list is only
    // read here; a missing one lists nothing.
    explicit PosixPrinters(std::string configRoot = {}, std::string systemList = systemPrinterList())
        : root_(std::move(configRoot)), systemList_(std::move(systemList)) {}

    // Both lists', names sorted without regard to case; a name in both once.
    std::vector<std::string> installed() override;
    // The driver of the printer with exactly this name (the user's own entry
    // first), nullopt when none.
    std::optional<std::string> driverOf(const std::string& name) override;
    // Adds or replaces the printer in the user's list (a name differing only
    // in case is replaced). Returns false when it was already there as asked.
    // Throws Failure.
    bool install(const std::string& name, const std::string& driver);
    // From the user's list; the shared list stays as installed.
    void remove(const std::string& name);

    // The user's list.
    std::string file() const;
    const std::string& systemList() const { return systemList_; }

private:
    std::string root_;
    std::string systemList_;
    RecordCache cache_;
};

} // namespace vz::platform::posix
