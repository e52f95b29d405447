#include "app/Wiring.h"

#include "platform/Failure.h"

namespace vz::app {

namespace {
class NoAutomation final : public platform::Automation {
public:
    platform::ObjectRef createObject(const std::string&) override {
        throw Failure(codes::CannotCreateObject, "ActiveX component can't create object");
    }
    platform::ObjectRef getObject(const std::string&) override {
        throw Failure(codes::CannotCreateObject, "ActiveX component can't create object");
    }
};
class NoPrinters final : public platform::Printers {
public:
    std::vector<std::string> installed() override { return {}; }
};
} // namespace

struct Engines::Impl {
    NoAutomation automation;
    NoPrinters printers;
};

Engines::Engines() : impl_(std::make_unique<Impl>()) {}
Engines::~Engines() = default;
platform::Automation& Engines::automation() { return impl_->automation; }
platform::Printers& Engines::printers() { return impl_->printers; }
void Engines::terminateAll() {}

struct Wiring::Impl {};

Wiring::Wiring(platform::Platform&, Form1&, filelist::FileList&, ErrorReporter&,
               platform::ProgressBar&, platform::ListViewControl&, platform::Cursor&)
    : impl_(std::make_unique<Impl>()) {}
Wiring::~Wiring() = default;

} // namespace vz::app
