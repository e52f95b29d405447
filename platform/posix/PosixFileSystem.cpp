#include "platform/posix/PosixFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/Failure.h"
#include "platform/posix/Paths.h"

namespace vz::platform::posix {

namespace {

vz::Failure errnoFailure(int err, const std::string& path) {
    switch (err) {
    case EACCES:
    case EPERM:
        return vz::Failure(codes::PermissionDenied, "Permission denied: " + path);
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return vz::Failure(codes::PathNotFound, "Path not found: " + path);
    default:
        return vz::Failure(codes::PathFileAccessError,
                           "Path/File access error: " + path + ": " + std::strerror(err));
    }
}

unsigned char lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

std::string withoutTrailingSeparators(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// The DOS attribute value Samba keeps in an extended attribute, when present.
// Its text form is "0x" followed by hex digits.
bool dosAttributes(const std::string& path, std::uint32_t& value) {
    char buf[256];
    const ssize_t n = ::lgetxattr(path.c_str(), "user.DOSATTRIB", buf, sizeof buf - 1);
    if (n <= 2) return false;
    buf[n] = '\0';
    if (buf[0] != '0' || (buf[1] != 'x' && buf[1] != 'X')) return false;
    char* end = nullptr;
    const unsigned long v = std::strtoul(buf + 2, &end, 16);
    if (end == buf + 2) return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

// followed receives the stat of what the path leads to (the link itself
// when it dangles).
std::uint32_t attributesOf(const std::string& path, const std::string& name, const struct stat& ls,
                           struct stat* followed = nullptr) {
    std::uint32_t a = 0;
    struct stat st = ls;
    if (S_ISLNK(ls.st_mode)) {
        a |= attr::ReparsePoint;
        if (::stat(path.c_str(), &st) != 0) st = ls;  // a dangling link stays a link
    }
    if (followed) *followed = st;
    if (S_ISDIR(st.st_mode)) a |= attr::Directory;
    else a |= attr::Archive;
    if (!name.empty() && name[0] == '.' && name != "." && name != "..") a |= attr::Hidden;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) a |= attr::ReadOnly;
    std::uint32_t dos = 0;
    if (dosAttributes(path, dos)) {
        // Samba's value speaks for the DOS bits; what the file is stays ours.
        a = (a & (attr::Directory | attr::ReparsePoint)) |
            (dos & ~static_cast<std::uint32_t>(attr::Directory | attr::ReparsePoint));
    }
    return a;
}

// Case-insensitive name order; names that differ only in case by their
// bytes, so the order never depends on the directory's own order.
void sortListing(std::vector<std::string>& names) {
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const auto less = [](char x, char y) {
            return lower(static_cast<unsigned char>(x)) < lower(static_cast<unsigned char>(y));
        };
        if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), less)) return true;
        if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), less)) return false;
        return a < b;
    });
}

// Whether a listed entry is (or leads to) a folder. A vanished entry or a
// dangling link is not.
bool isFolderEntry(int dfd, const dirent& e, const std::string& name) {
    if (e.d_type == DT_REG) return false;
    if (e.d_type == DT_DIR) return true;
    struct stat st{};
    return ::fstatat(dfd, name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
}

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

} // namespace

bool wildcardMatch(std::string_view mask, std::string_view name) {
    if (mask == "*.*" || mask == "*") return true;
    // Iterative match with backtracking on the last '*'.
    std::size_t m = 0, n = 0, starM = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == '?' || lower(static_cast<unsigned char>(mask[m])) ==
                                                      lower(static_cast<unsigned char>(name[n])))) {
            ++m;
            ++n;
        } else if (m < mask.size() && mask[m] == '*') {
            starM = m++;
            starN = n;
        } else if (starM != std::string_view::npos) {
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    // A trailing ".*" also matches a name without a dot, as the classic listing does.
    if (m + 2 == mask.size() && mask[m] == '.' && mask[m + 1] == '*') return true;
    return m == mask.size();
}

std::size_t PosixFileSystem::maxPathLength() const { return PATH_MAX; }
std::size_t PosixFileSystem::maxNameLength() const { return NAME_MAX + 1; }

std::uint32_t PosixFileSystem::attributes(const std::string& path) {
    if (path.empty()) throw vz::Failure(codes::PathNotFound, "Path not found");
    const std::string p = withoutTrailingSeparators(path);
    struct stat st{};
    if (::lstat(p.c_str(), &st) != 0) throw errnoFailure(errno, path);
    return attributesOf(p, nameOf(p), st);
}

std::int64_t PosixFileSystem::fileDateTime(const std::string& path) {
    struct stat st{};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        throw vz::Failure(codes::FileNotFound, "File not found: " + path);
    return static_cast<std::int64_t>(st.st_mtime);
}

std::vector<std::string> PosixFileSystem::list(const std::string& pattern, std::uint32_t filter) {
    const auto slash = pattern.rfind('/');
    std::string folder = slash == std::string::npos ? std::string(".") : pattern.substr(0, slash);
    if (folder.empty()) folder.assign(1, '/');  // (assigning "/" trips a false -Wrestrict in g++ 12)
    const std::string mask = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    std::vector<std::string> names;
    if (mask.empty()) return names;

    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) {
        if (errno == ENOENT || errno == ENOTDIR) return names;
        throw errnoFailure(errno, folder);
    }
    const std::string prefix = folder == "/" ? "/" : folder + "/";
    const int dfd = ::dirfd(dir.get());
    while (const dirent* e = ::readdir(dir.get())) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (!wildcardMatch(mask, name)) continue;
        if ((filter & (attr::Hidden | attr::System)) == (attr::Hidden | attr::System)) {
            // With hidden and system files admitted only "is it a folder"
            // decides, and the entry's type mostly answers without a call.
            if (!isFolderEntry(dfd, *e, name)) names.push_back(name);
            else if (filter & attr::Directory) names.push_back(name);
            continue;
        }
        struct stat st{};
        const std::string full = prefix + name;
        // Relative to the open folder: no second walk down the path.
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // vanished meanwhile
        const std::uint32_t a = attributesOf(full, name, st);
        if ((a & attr::Directory) && !(filter & attr::Directory)) continue;
        if ((a & attr::Hidden) && !(filter & attr::Hidden)) continue;
        if ((a & attr::System) && !(filter & attr::System)) continue;
        names.push_back(name);
    }
    // Listings come in name order, as on the file systems the program came from.
    sortListing(names);
    return names;
}

FolderObject PosixFileSystem::folder(const std::string& path) {
    if (path.empty()) throw vz::Failure(codes::PathNotFound, "Path not found");
    const std::string p = withoutTrailingSeparators(path);
    struct stat ls{};
    if (::lstat(p.c_str(), &ls) != 0) throw errnoFailure(errno, path);
    // The identity is the folder's own, reached through any links.
    struct stat st{};
    const std::uint32_t a = attributesOf(p, nameOf(p), ls, &st);
    if (!(a & attr::Directory)) throw vz::Failure(codes::PathNotFound, "Path not found: " + path);
    FolderObject f{a, p == "/"};
    f.volume = static_cast<std::uint64_t>(st.st_dev);
    f.fileId = static_cast<std::uint64_t>(st.st_ino);
    return f;
}

std::vector<std::string> PosixFileSystem::subFolders(const std::string& path) {
    const std::string p = withoutTrailingSeparators(path);
    std::unique_ptr<DIR, DirCloser> dir(::opendir(p.c_str()));
    if (!dir) throw errnoFailure(errno, path);
    const std::string prefix = p == "/" ? "/" : p + "/";
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir.get())) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        bool isDir = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat st{};
            isDir = ::stat((prefix + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        if (isDir) names.push_back(name);
    }
    sortListing(names);
    return names;
}

bool PosixFileSystem::canOpenExistingFile(const std::string& path) {
    if (path.empty()) return false;
    // Opening with no data access needs exactly what reading the file's
    // status needs (search permission along the path), so one stat answers.
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

void PosixFileSystem::deleteFile(const std::string& path) {
    struct stat st{};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0)
        throw vz::Failure(codes::FileNotFound, "File not found: " + path);
    if (S_ISDIR(st.st_mode)) throw vz::Failure(codes::PathFileAccessError, "Path/File access error: " + path);
    // A plain deletion leaves read-only files alone, as on the original platform.
    if (!S_ISLNK(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        throw vz::Failure(codes::PathFileAccessError, "Path/File access error: " + path);
    if (::unlink(path.c_str()) != 0) throw errnoFailure(errno, path);
}

void PosixFileSystem::forceDeleteFile(const std::string& path) {
    struct stat st{};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0)
        throw vz::Failure(codes::FileNotFound, "File not found: " + path);
    if (S_ISDIR(st.st_mode)) throw vz::Failure(codes::FileNotFound, "File not found: " + path);
    if (::unlink(path.c_str()) != 0) throw errnoFailure(errno, path);
}

} // namespace vz::platform::posix
