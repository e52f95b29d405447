#include "export/Visio1.h"

#include "platform/Failure.h"
#include "shell/Procedures.h"

namespace vz::exporting {

using platform::Argument;
using platform::ObjectRef;
using platform::Variant;

Failure NoObjectFailure() {
    return Failure(codes::NoCurrentObject, "Object variable or With block variable not set");
}

Failure ServerGoneFailure() {
    return Failure(codes::ServerUnavailable,
                   "The remote server machine does not exist or is unavailable");
}

namespace {
// A member call on an application reference that may be empty, the way a
// late-bound call on an unset object variable fails.
platform::AutomationObject& on(const ObjectRef& object) {
    if (!object) throw NoObjectFailure();
    return *object;
}
} // namespace

bool IsVisioRunning(platform::Automation& automation) {
    bool answer = false;
    try {
        ObjectRef running = automation.getObject(std::string(contract::ApplicationClass));
        if (platform::asText(on(running).get("name")) == contract::ApplicationName) answer = true;
        // Released here, never closed: it belongs to the user.
    } catch (const std::exception&) {
        return false;
    }
    return answer;
}

bool CheckVisioOpen(platform::Ui& ui, platform::Automation& automation) {
    if (!IsVisioRunning(automation)) return false;
    const platform::Button b =
        ui.messageBox("Visio may be open. It is recommended that you close Visio first.\r\n\r\n"
                      "Would you like to proceed anyway?",
                      platform::style::YesNo);
    return b != platform::Button::Yes;
}

ObjectRef OpenVisioDocument(platform::Ui& ui, platform::Automation& automation,
                            const std::string& path) {
    ObjectRef app = automation.createObject(std::string(contract::ApplicationClass));
    ui.setMousePointer(platform::pointer::Hourglass);
    try {
        on(platform::asObject(on(app).get("Documents"))).call("Open", {Argument{"", path}});
    } catch (...) {
        // The caller never gets this instance, so nobody else would close it.
        try {
            app->call("Quit");
        } catch (...) {
        }
        throw;
    }
    ui.setMousePointer(platform::pointer::Hourglass);
    return app;
}

namespace {
// The routine's place in an error report and the lines its steps may name.
namespace procedures {
const shell::Procedure PrintPDFByAppAndFilename{
    "PrintPDFByAppAndFilename", "in VellumExport2021/08/31.Visio1.PrintPDFByAppAndFilename ",
    shell::lines::by2(100, 122)};
} // namespace procedures
} // namespace

bool PrintPDFByAppAndFilename(shell::ErrorReporter& reporter, platform::KeyStore& keys,
                              const ObjectRef& app, const std::string& outputPath) {
    platform::Ui& ui = reporter.ui();
    shell::Trap t(reporter, procedures::PrintPDFByAppAndFilename);
    platform::KeyHandle key = 0;
    std::string value;
    std::string saved;
    const std::string BypassOn = "1";

    // Registry results are not looked at, but for the output file: a print
    // that could not name it would land in whatever path the key still holds,
    // most likely the previous drawing's PDF. So that one is reported and the
    // print is left out.
    bool outputNamed = false;
    t.step(100, [&] {
        keys.createKey(platform::RootKey::CurrentUser, std::string(contract::PdfWriterKey),
                       platform::KeyAllAccessBasic, key);
    });
    t.step(102, [&] { value = outputPath; });
    // REG_SZ data carries its closing NUL.
    t.step(104, [&] {
        const long status =
            keys.setValue(key, std::string(contract::PdfWriterOutputFile), platform::regtype::String,
                          value + '\0');
        if (status != 0)
            throw Failure(codes::PathFileAccessError,
                          "The PDF writer's output file could not be set to " + value +
                              " (status " + std::to_string(status) + "); nothing was printed.");
        outputNamed = true;
    });
    t.step(106, [&] { value = BypassOn; });
    t.step(108, [&] {
        keys.setValue(key, std::string(contract::PdfWriterBypassSaveAs), platform::regtype::String,
                      value + '\0');
    });
    t.step(110, [&] { keys.closeKey(key); });
    t.step(112, [&] { saved = platform::asText(on(app).get("ActivePrinter")); });
    t.step(114, [&] { on(app).put("ActivePrinter", std::string(contract::PdfWriterPrinter)); });
    t.step(116, [&] { ui.setMousePointer(platform::pointer::Hourglass); });
    const bool handedOver = outputNamed && t.step(118, [&] {
        on(platform::asObject(on(app).get("ActiveDocument")))
            .call("PrintOut", {Argument{"PrintRange", std::int16_t{0}}});
    });
    t.step(120, [&] { ui.setMousePointer(platform::pointer::Hourglass); });
    t.step(122, [&] { on(app).put("ActivePrinter", saved); });
    return handedOver;
}

} // namespace vz::exporting
