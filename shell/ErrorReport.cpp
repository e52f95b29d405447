#include "shell/ErrorReport.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#ifndef VZ_SUPPORT_ADDRESS
#define VZ_SUPPORT_ADDRESS "support-address-not-configured@example.invalid"
#endif

namespace vz::shell {

std::string_view supportAddress() { return VZ_SUPPORT_ADDRESS; }

std::string buildErrorMessage(std::string_view description, std::string_view location, int line,
                              std::string_view address) {
    std::string text;
    text.reserve(description.size() + location.size() + address.size() + 64);
    text += description;
    text += "\r\n";
    text += location;
    text += "at line ";
    // Lines are small positive numbers; the classic report prints no sign.
    text += std::to_string(line < 0 ? -static_cast<long long>(line) : line);
    text += "\r\r";
    text += "Please email screenshot of this message to ";
    text += address;
    return text;
}

void ErrorReporter::report(const Failure& failure, const Procedure& procedure, int line) {
    ui_.messageBox(buildErrorMessage(failure.description(), procedure.location, line, address_),
                   platform::style::Exclamation, std::string(ErrorTitle));
}

Failure asFailure(const std::exception& e) {
    if (dynamic_cast<const std::bad_alloc*>(&e)) return Failure(codes::OutOfMemory, "Out of memory");
    return Failure(codes::InvalidProcedureCall, e.what());
}

void Trap::enter(int line) {
    // A report would name a line the procedure does not have: a slip in the
    // program, not a failure to report, so stop in every build.
    if (!procedure_.hasLine(line)) {
        std::fprintf(stderr, "vellumizer: step on line %d, which %.*s does not have\n", line,
                     static_cast<int>(procedure_.name.size()), procedure_.name.data());
        std::abort();
    }
    line_ = line;
}

void Trap::handle(const Failure& failure) {
    if (override_ && override_(failure, *this)) return;
    reporter_.report(failure, procedure_, line_);
}

} // namespace vz::shell
