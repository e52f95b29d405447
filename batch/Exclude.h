#pragma once
// --exclude PATTERN, matched as rsync matches its exclude patterns, against
// a path below the walked folder ("old/Floor.vsd"):
//   - a pattern without "/" (but a trailing one) or "**" matches the name
//     at any depth: "*.bak", "old";
//   - one with "/" inside matches the end of the path, from a folder's start:
//     "b/old" leaves out site/b/old and site/x/b/old; a leading "/" anchors it
//     to the walked folder: "/old" only its own old;
//   - a trailing "/" matches folders only: "old/" leaves a folder named old
//     out, not a file;
//   - "*" and "?" stop at "/", "**" crosses it, "[...]" is a set of characters.
// Letters match either case, as --ext does, since archives made on Windows
// spell the same name both ways.
// A folder left out takes everything below it with it.
#include <string>
#include <string_view>
#include <vector>

namespace vz::batch {

class ExcludeRules {
public:
    explicit ExcludeRules(std::vector<std::string> patterns = {});
    // relative: the path below the walked folder, "/"-separated, no leading "/".
    bool excludes(std::string_view relative, bool isFolder) const;
    bool empty() const { return patterns_.empty(); }

private:
    struct Pattern {
        std::string glob;
        bool folderOnly = false;
        bool anchored = false;
        bool wholePath = false;  // has "/" or "**": matched against path ends, not the name
    };
    std::vector<Pattern> patterns_;
};

// A glob match in the terms above: "*" and "?" within one path component,
// "**" across them, ASCII letters of either case.
bool globMatches(std::string_view glob, std::string_view text);

} // namespace vz::batch
