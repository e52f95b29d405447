/*
 * Pins NormalizePathSlashes to a table. With a backslash separator, a leading run becomes exactly
 * two, and inner doubled separators are halved pairwise, so three and four both become two. With a
 * slash, a leading run becomes one and inner runs halve the same way. The other separator
 * character is left as plain text.
 */
#include <gtest/gtest.h>

#include "filelist/PathSlashes.h"

using vz::filelist::NormalizePathSlashes;

TEST(NormalizePathSlashes, FollowsTheTableForBothSeparators) {
    struct Row {
        const char* why;
        const char* in;
        char sep;
        const char* out;
    } rows[] = {
        {"drive root joined", "C:\\\\Plans\\a.vsd", '\\', "C:\\Plans\\a.vsd"},
        {"three become two", "Plans\\\\\\a.vsd", '\\', "Plans\\\\a.vsd"},
        {"share keeps its prefix", "\\\\srv\\share\\\\a.vsd", '\\', "\\\\srv\\share\\a.vsd"},
        {"three leading become two", "\\\\\\srv\\a.vsd", '\\', "\\\\srv\\a.vsd"},
        {"one leading becomes two", "\\a.vsd", '\\', "\\\\a.vsd"},
        {"a single separator", "\\", '\\', "\\\\"},
        {"empty", "", '\\', ""},
        {"four become two", "a\\\\\\\\b", '\\', "a\\\\b"},
        {"slashes are text on Windows", "C:\\x//y", '\\', "C:\\x//y"},
        {"POSIX root joined", "//a.vsd", '/', "/a.vsd"},
        {"POSIX leading run becomes one", "////home/u//a.vsd", '/', "/home/u/a.vsd"},
        {"POSIX root alone", "/", '/', "/"},
        {"POSIX inner three become two", "/home///a.vsd", '/', "/home//a.vsd"},
        {"POSIX relative", "u//a.vsd", '/', "u/a.vsd"},
        {"backslashes are text on POSIX", "/x\\\\y", '/', "/x\\\\y"},
        {"POSIX empty", "", '/', ""},
    };
    // Each failure prints the row's why, the only label the loop gives it.
    for (const auto& r : rows) EXPECT_EQ(NormalizePathSlashes(r.in, r.sep), r.out) << r.why;
}
