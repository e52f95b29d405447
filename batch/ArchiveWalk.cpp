/*
 * Walks a folder tree breadth-first from its root and sorts each folder's names, so found files
 * and skipped entries come out in the same order on every run. walkArchive trims trailing slashes
 * and hands a Walk the rules and an empty WalkedTree. run seeds a queue with the root, and list
 * reads one folder and passes each name to entry. entry then counts the entry, records it as
 * skipped with a reason and a sentence, queues it as a folder, or takes it as a file. One set of
 * device/inode pairs lives for the whole walk, so a folder reached again through a link is
 * reported instead of walked twice.
 */
#include "batch/ArchiveWalk.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <set>

#include "rules/DrawingFiles.h"

namespace vz::batch {

namespace {

using Identity = std::pair<std::uint64_t, std::uint64_t>;

// What open() and opendir() take: one byte is the terminating NUL.
constexpr std::size_t PathLimit = PATH_MAX - 1;

// Device and inode, widened to 64 bits; this pair is what seen_ and the fence compare.
Identity identityOf(const struct stat& st) { return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}; }

// {"*"} alone takes every file; otherwise the name's extension must be non-empty and equal one
// entry exactly, so a name without an extension is only taken under "*".
bool wanted(const std::string& name, const std::vector<std::string>& extensions) {
    if (extensions.size() == 1 && extensions[0] == "*") return true;
    const std::string ext = rules::extensionOf(name);
    return !ext.empty() && std::find(extensions.begin(), extensions.end(), ext) != extensions.end();
}

// Deleter for unique_ptr, so the DIR handle is closed on every way out of list, early returns
// included.
struct DirClose {
    void operator()(DIR* d) const { ::closedir(d); }
};

// Holds references to the rules and the output tree, so it must not outlive either; walkArchive
// uses it as a temporary.
class Walk {
public:
    Walk(const WalkRules& rules, WalkedTree& out) : rules_(rules), out_(out) {}

    void run(const std::string& root) {
        struct stat st {};
        // The root's identity is recorded first, so a link below it that leads back to the root is
        // reported as AlreadyWalked rather than walking the whole tree again. If stat fails, the
        // root is still listed, and list reports what it cannot read.
        if (::stat(root.c_str(), &st) == 0) seen_.insert(identityOf(st));
        // Each queued folder carries its path as walked and its path below the root; the root's
        // relative part is empty, so its children's relative paths are just their names.
        std::deque<std::pair<std::string, std::string>> folders{{root, ""}};  // path, relative
        while (!folders.empty()) {
            // Taken by value before pop_front destroys the front element; list appends to the same
            // deque.
            auto [path, relative] = std::move(folders.front());
            folders.pop_front();
            list(path, relative, folders);
        }
    }

private:
    void skip(const std::string& path, SkipReason reason, std::string message) {
        out_.skipped.push_back({path, reason, std::move(message)});
    }

    // Reads every name first, closes the handle, sorts the names bytewise so the order does not
    // depend on the file system's listing, and only then examines them. Sub-folders are appended
    // to the queue, not entered, so only one directory handle is ever open.
    void list(const std::string& folder, const std::string& relative,
              std::deque<std::pair<std::string, std::string>>& folders) {
        std::unique_ptr<DIR, DirClose> dir(::opendir(folder.c_str()));
        if (!dir) {
            skip(folder, SkipReason::UnreadableFolder, "the folder cannot be read: " + std::string(std::strerror(errno)));
            return;
        }
        std::vector<std::string> names;
        for (;;) {
            // readdir returns null both at the end and on an error; only a reset errno tells the
            // two apart.
            errno = 0;
            const dirent* e = ::readdir(dir.get());
            if (!e) {
                // A read error partway through records the folder as skipped, but the names read
                // up to then are still walked.
                if (errno != 0)
                    skip(folder, SkipReason::UnreadableFolder,
                         "the folder could not be read to its end: " + std::string(std::strerror(errno)));
                break;
            }
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        dir.reset();
        std::sort(names.begin(), names.end());
        // For root "/" this gives "/a", not "//a"; walkArchive keeps a lone "/" for this case.
        const std::string prefix = folder == "/" ? folder : folder + "/";
        // Example: folder "site/b" with relative "b" and name "x.vsd" gives path "site/b/x.vsd"
        // and relative "b/x.vsd".
        for (const std::string& name : names) entry(prefix + name, relative.empty() ? name : relative + "/" + name, name, folders);
    }

    // The order of checks matters. lstat comes first so a link is seen as one. Every skip is
    // preceded by an exclusion test, so an entry --exclude names is only counted, never reported.
    // A queued folder is listed later in breadth-first order.
    void entry(const std::string& path, const std::string& relative, const std::string& name,
               std::deque<std::pair<std::string, std::string>>& folders) {
        struct stat st {};
        const bool lstatOk = ::lstat(path.c_str(), &st) == 0;
        // Saved at once: the exclusion test and the building of strings below may change errno
        // before the message is built.
        const int lstatError = errno;
        // With PATH_MAX 4096 the limit is 4095, so a 4100-byte path is skipped as PathTooLong
        // unless excluded. st here is from lstat, so a link to a folder does not count as a folder
        // for folder-only patterns.
        if (path.size() > PathLimit) {
            if (rules_.excludes.excludes(relative, lstatOk && S_ISDIR(st.st_mode))) return ++out_.excluded, void();
            return skip(path, SkipReason::PathTooLong,
                        "the path is " + std::to_string(path.size()) + " bytes long, past the system's limit of " +
                            std::to_string(PathLimit) + ": no program can open it by its path");
        }
        if (!lstatOk) {
            // An entry that cannot be examined is matched as a file, so a folder-only pattern
            // never excludes it.
            if (rules_.excludes.excludes(relative, false)) return ++out_.excluded, void();
            return skip(path, SkipReason::Unreadable, "it cannot be examined: " + std::string(std::strerror(lstatError)));
        }
        const bool link = S_ISLNK(st.st_mode);
        // stat follows the link and overwrites st with the target's details. ENOENT or ENOTDIR
        // means nothing is at the end; ELOOP means the chain loops.
        if (link && ::stat(path.c_str(), &st) != 0) {
            const int err = errno;
            if (rules_.excludes.excludes(relative, false)) return ++out_.excluded, void();
            if (err == ENOENT || err == ENOTDIR) return skip(path, SkipReason::DanglingLink, "a symbolic link to nothing");
            if (err == ELOOP) return skip(path, SkipReason::LinkLoop, "a symbolic link that leads back to itself");
            return skip(path, SkipReason::Unreadable,
                        "a symbolic link whose target cannot be examined: " + std::string(std::strerror(err)));
        }
        // After following a link, st describes the target, so a link to a folder is walked like a
        // folder.
        const bool folder = S_ISDIR(st.st_mode);
        if (rules_.excludes.excludes(relative, folder)) return ++out_.excluded, void();
        const bool hidden = !rules_.hidden && name.front() == '.';
        if (folder) {
            if (hidden) return skip(path, SkipReason::Hidden, "a hidden folder (--hidden walks it)");
            // Compared before the seen_ insert, so the output folder is never recorded and is
            // refused by whichever path reaches it.
            if (rules_.fence && identityOf(st) == *rules_.fence)
                return skip(path, SkipReason::OutputFolder, "the run's own output folder");
            // insert reports false when this device/inode was queued already. The first path in
            // sorted breadth-first order wins; later ones are skipped, with a note when the later
            // one is a link.
            if (!seen_.insert(identityOf(st)).second)
                return skip(path, SkipReason::AlreadyWalked,
                            "a folder already walked by another path" + std::string(link ? " (through this link)" : ""));
            folders.emplace_back(path, relative);
            return;
        }
        if (!S_ISREG(st.st_mode)) return skip(path, SkipReason::SpecialFile, kindOf(st) + ", never opened");
        // Only a file that would be taken is worth a line: the others are counted.
        if (!wanted(name, rules_.extensions)) return ++out_.otherExtension, void();
        // Tested before the hidden check, so a name starting with "~" is skipped as an owner file
        // even when --hidden is given.
        if (name.front() == '~')
            return skip(path, SkipReason::OwnerFile, "an owner or temporary file of the drawing program");
        if (hidden) return skip(path, SkipReason::Hidden, "a hidden file (--hidden takes it)");
        // Taken with the full path as walked and the path below the root.
        out_.files.push_back({path, relative});
    }

    // Names the kind of a non-regular entry for its skip message; any type not listed falls back
    // to "not a regular file".
    static std::string kindOf(const struct stat& st) {
        if (S_ISFIFO(st.st_mode)) return "a named pipe";
        if (S_ISSOCK(st.st_mode)) return "a socket";
        if (S_ISCHR(st.st_mode)) return "a character device";
        if (S_ISBLK(st.st_mode)) return "a block device";
        return "not a regular file";
    }

    const WalkRules& rules_;
    WalkedTree& out_;
    // Identities of every folder queued so far, the root included; shared by all calls of one
    // walk.
    std::set<Identity> seen_;
};

} // namespace

// "a/b///" becomes "a/b" and "///" becomes "/", since trimming stops at one character.
WalkedTree walkArchive(const std::string& root, const WalkRules& rules) {
    std::string folder = root;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    WalkedTree tree;
    Walk(rules, tree).run(folder);
    return tree;
}

// stat follows links, so a link to a folder gives the folder's identity. A missing path or one
// that is not a folder gives nullopt. The pair has the same form as identityOf's, so it can be
// compared with a walked folder's.
std::optional<std::pair<std::uint64_t, std::uint64_t>> folderIdentity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return identityOf(st);
}

} // namespace vz::batch
