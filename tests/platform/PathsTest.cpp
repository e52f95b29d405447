// folderOf and nameOf read a path as dirname and basename do.
#include <gtest/gtest.h>

#include "platform/posix/Paths.h"

namespace vz::platform::posix {
namespace {

// Trailing slashes are dropped and runs of slashes count as one. A path of only slashes is the
// root for both folder and name, and an empty path gives "." and an empty name.
TEST(Paths, FolderAndNameOfAPath) {
    struct Row {
        const char* path;
        const char* folder;
        const char* name;
    } rows[] = {
        {"/a/b", "/a", "b"},
        {"/a", "/", "a"},
        {"/", "/", "/"},
        {"a", ".", "a"},
        {"a/", ".", "a"},
        {"a/b/", "a", "b"},
        {"a//b", "a", "b"},
        {"//a", "/", "a"},
        {"///", "/", "/"},
        {"", ".", ""},
        {"/out/.hidden.pdf", "/out", ".hidden.pdf"},
        {"/with space/naïve.pdf", "/with space", "naïve.pdf"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(folderOf(row.path), row.folder);
        EXPECT_EQ(nameOf(row.path), row.name);
    }
}

} // namespace
} // namespace vz::platform::posix
