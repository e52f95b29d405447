#pragma once
// A temporary folder removed with everything in it, and helpers for tests
// that touch real files.
#include <cstdint>
#include <string>
#include <vector>

namespace vz::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // Writes a file (parents created); returns its path.
    std::string write(const std::string& relative, const std::string& content = "x") const;
    std::string mkdir(const std::string& relative) const;

private:
    std::string path_;
};

// Sets an environment variable for the scope, restoring the old value.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();

private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

std::string readFile(const std::string& path);
// Names in the folder, sorted.
std::vector<std::string> listFolder(const std::string& folder);

// Gives a real file the attribute value through the DOS attribute extended
// attribute (user.DOSATTRIB) that the POSIX back-end reads; false where the
// file system keeps no user extended attributes.
bool setDosAttributes(const std::string& path, std::uint32_t value);
// True when the file system under the folder keeps user extended attributes.
bool userXattrsWork(const std::string& folder);

// The shared test material folder, or "" when it is not beside the clone.
std::string sharedDir();

} // namespace vz::testing
