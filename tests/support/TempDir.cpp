/*
 * Test helpers for real files. A unique folder is made with mkdtemp and removed recursively by the
 * destructor, even after tests have taken permissions away. ScopedEnv saves and restores one
 * environment variable. The DOS attribute helpers store the value as hexadecimal text in the
 * user.DOSATTRIB extended attribute.
 */
#include "tests/support/TempDir.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace vz::testing {

TempDir::TempDir() {
    // mkdtemp replaces the XXXXXX in place, so it needs the string's writable buffer.
    std::string tmpl = (fs::temp_directory_path() / "vz-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Make everything removable again first (tests take permissions away).
    for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Symlinks are skipped because changing permissions would follow them to their targets.
        if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    // The iterator does not visit the root folder itself, so it is opened up separately.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    // Every error is captured in ec, so the destructor never throws.
    fs::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& relative, const std::string& content) const {
    const fs::path p = fs::path(path_) / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
}

std::string TempDir::mkdir(const std::string& relative) const {
    const fs::path p = fs::path(path_) / relative;
    fs::create_directories(p);
    return p.string();
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // Records whether the variable existed, so the destructor can unset it rather than leave it
    // set to an empty value.
    if (const char* v = std::getenv(name)) {
        had_ = true;
        old_ = v;
    }
    ::setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (had_) ::setenv(name_.c_str(), old_.c_str(), 1);
    else ::unsetenv(name_.c_str());
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> listFolder(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // Sorted because directory iteration order is unspecified.
    std::sort(names.begin(), names.end());
    return names;
}

std::string sharedDir() {
    const fs::path p = VZ_SHARED_DIR;
    // Yields "" when the compiled-in folder has no corpus subfolder.
    return fs::exists(p / "corpus") ? p.string() : std::string();
}

bool setDosAttributes(const std::string& path, std::uint32_t value) {
    char text[16];
    // For example, 0x20 becomes "0x20" with n = 4, and the terminating NUL is not stored.
    const int n = std::snprintf(text, sizeof text, "0x%x", value);
    return ::lsetxattr(path.c_str(), "user.DOSATTRIB", text, static_cast<std::size_t>(n), 0) == 0;
}

bool userXattrsWork(const std::string& folder) {
    const std::string probe = folder + "/.xattr-probe";
    if (std::FILE* f = std::fopen(probe.c_str(), "w")) std::fclose(f);
    const bool ok = setDosAttributes(probe, 0x20);
    // The probe file is removed whether or not setting the attribute worked.
    std::remove(probe.c_str());
    return ok;
}

} // namespace vz::testing
