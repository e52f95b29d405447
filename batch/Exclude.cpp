/*
 * Matches --exclude patterns against paths below the walked folder with a recursive glob matcher.
 * The constructor turns each pattern's leading and trailing slashes into flags once, and excludes
 * tries every pattern, using those flags to choose what part of the path it is matched against.
 */
#include "batch/Exclude.h"

#include <algorithm>

namespace vz::batch {

namespace {

// Folds only ASCII A-Z; every other byte, non-ASCII included, compares as it is.
char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// "[...]" at glob[0]: whether c is in the set; `length` gets the set's length,
// 0 when it is no set (an unclosed "[" is a plain character).
bool inSet(std::string_view glob, char c, std::size_t& length) {
    // Starts just after "["; a following "!" or "^" negates the set.
    std::size_t i = 1;
    const bool negated = i < glob.size() && (glob[i] == '!' || glob[i] == '^');
    if (negated) ++i;
    bool found = false;
    // `first` makes a "]" right after "[" (or after the negation) a member: "[]a]" matches "]" or
    // "a".
    for (bool first = true; i < glob.size(); first = false) {
        if (glob[i] == ']' && !first) {
            length = i + 1;
            // Whether negated or not, a set never matches "/".
            return found != negated && c != '/';
        }
        char low = glob[i], high = low;
        // A "-" followed by "]" is no range: "[a-]" holds "a" and "-".
        if (i + 2 < glob.size() && glob[i + 1] == '-' && glob[i + 2] != ']') {
            high = glob[i + 2];
            i += 3;
        } else {
            ++i;
        }
        const char f = folded(c);
        // Ranges are tried as written and folded: "[A-C]" matches "b", since b lies between folded
        // a and c.
        if ((c >= low && c <= high) || (f >= folded(low) && f <= folded(high))) found = true;
    }
    length = 0;
    return false;
}

} // namespace

// Hand-written: fnmatch has no "**", and rsync's matcher is not a library.
bool globMatches(std::string_view glob, std::string_view text) {
    // An empty glob matches only an empty text.
    if (glob.empty()) return text.empty();
    if (glob.substr(0, 2) == "**") {
        const std::string_view rest = glob.substr(2);
        for (std::size_t i = 0; i <= text.size(); ++i)
            if (globMatches(rest, text.substr(i))) return true;
        return false;
    }
    if (glob[0] == '*') {
        const std::string_view rest = glob.substr(1);
        // A single "*" may swallow text up to the next "/" but not past it, so "*.bak" does not
        // match "a/b.bak".
        for (std::size_t i = 0; i <= text.size(); ++i) {
            if (globMatches(rest, text.substr(i))) return true;
            if (i < text.size() && text[i] == '/') break;
        }
        return false;
    }
    // Only star patterns can match an empty text, and those were handled above.
    if (text.empty()) return false;
    if (glob[0] == '?') return text[0] != '/' && globMatches(glob.substr(1), text.substr(1));
    if (glob[0] == '[') {
        std::size_t length = 0;
        const bool in = inSet(glob, text[0], length);
        // A length of 0 means an unclosed "[", which falls through to be matched as a literal
        // character.
        if (length) return in && globMatches(glob.substr(length), text.substr(1));
    }
    // A backslash makes the next character literal; a lone trailing backslash matches itself.
    if (glob[0] == '\\' && glob.size() > 1) glob.remove_prefix(1);
    return folded(glob[0]) == folded(text[0]) && globMatches(glob.substr(1), text.substr(1));
}

// "old//" becomes glob "old" with folderOnly, and "//old" becomes "old" anchored. A pattern of
// only slashes ends up empty, like an empty pattern, and is dropped.
ExcludeRules::ExcludeRules(std::vector<std::string> patterns) {
    for (std::string& text : patterns) {
        Pattern p;
        while (text.size() > 1 && text.back() == '/') {
            text.pop_back();
            p.folderOnly = true;
        }
        if (!text.empty() && text.front() == '/') {
            p.anchored = true;
            text.erase(0, text.find_first_not_of('/'));
        }
        p.wholePath = p.anchored || text.find('/') != std::string::npos || text.find("**") != std::string::npos;
        p.glob = std::move(text);
        if (!p.glob.empty()) patterns_.push_back(std::move(p));
    }
}

bool ExcludeRules::excludes(std::string_view relative, bool isFolder) const {
    return std::any_of(patterns_.begin(), patterns_.end(), [&](const Pattern& p) {
        if (p.folderOnly && !isFolder) return false;
        if (!p.wholePath) {
            // A name-only pattern is matched against the last path component alone.
            const std::size_t slash = relative.rfind('/');
            return globMatches(p.glob, slash == std::string_view::npos ? relative : relative.substr(slash + 1));
        }
        if (p.anchored) return globMatches(p.glob, relative);
        // Unanchored: the end of the path, starting at a folder's start.
        for (std::size_t from = 0;;) {
            if (globMatches(p.glob, relative.substr(from))) return true;
            const std::size_t slash = relative.find('/', from);
            if (slash == std::string_view::npos) return false;
            from = slash + 1;
        }
    });
}

} // namespace vz::batch
