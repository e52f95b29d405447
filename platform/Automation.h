#pragma once
// Late-bound automation objects: members are looked up by name at run time
// (case-insensitively), like the dispatch interface of an automation server.
// Every call may throw Failure; the description is the server's own text.
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace vz::platform {

class AutomationObject;
using ObjectRef = std::shared_ptr<AutomationObject>;

using Variant = std::variant<std::monostate, bool, std::int16_t, std::int32_t, double,
                             std::string, ObjectRef>;

struct Argument {
    std::string name;  // "" for a positional argument
    Variant value;
};

class AutomationObject {
public:
    virtual ~AutomationObject() = default;
    virtual Variant get(const std::string& member) = 0;
    virtual void put(const std::string& member, const Variant& value) = 0;
    virtual Variant call(const std::string& member, const std::vector<Argument>& args = {}) = 0;
};

class Automation {
public:
    virtual ~Automation() = default;
    // A new instance of the class. Throws Failure 429 when it cannot be made.
    virtual ObjectRef createObject(const std::string& className) = 0;
    // The running instance of the class. Throws Failure 429 when none runs.
    virtual ObjectRef getObject(const std::string& className) = 0;
};

// Helpers for the common shapes of a Variant.
inline ObjectRef asObject(const Variant& v) {
    if (auto p = std::get_if<ObjectRef>(&v)) return *p;
    return nullptr;
}
inline std::string asText(const Variant& v) {
    if (auto p = std::get_if<std::string>(&v)) return *p;
    return {};
}

} // namespace vz::platform
