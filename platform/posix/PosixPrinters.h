#pragma once
// The printers installed for this user: $XDG_CONFIG_HOME/vellumizer/printers.conf,
// one value per printer in the section "Printers" (name -> driver). Shared by
// the program (which lists them) and the drawing engine (which prints).
// Names are exact: two names differing only in letter case are different
// printers to callers, but the store keeps at most one of them.
#include <optional>
#include <string>
#include <vector>

#include "platform/Printers.h"

namespace vz::platform::posix {

// The driver of the PDF writer printer (contract::PdfWriterPrinter), the one
// the drawing engine prints with.
inline constexpr const char* PdfWriterDriver = "pdf-writer";

class PosixPrinters final : public Printers {
public:
    // configRoot "" means configHome() at each call.
    explicit PosixPrinters(std::string configRoot = {}) : root_(std::move(configRoot)) {}

    // In the store's order (names sorted without regard to case).
    std::vector<std::string> installed() override;
    // The driver of the printer with exactly this name, nullopt when none.
    std::optional<std::string> driverOf(const std::string& name);
    // Adds or replaces the printer (a name differing only in case is replaced).
    // Returns false when it was already installed as asked. Throws Failure.
    bool install(const std::string& name, const std::string& driver);
    void remove(const std::string& name);

    std::string file() const;

private:
    std::string root_;
};

} // namespace vz::platform::posix
