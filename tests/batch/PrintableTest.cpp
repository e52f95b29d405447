// What a terminal may be shown of a user's file name.
#include <gtest/gtest.h>

#include "platform/posix/Printable.h"

namespace vz::batch {

using platform::posix::printable;
namespace {

TEST(Printable, ControlCharactersAndBytesThatAreNoTextBecomeVisibleEscapes) {
    struct Row {
        const char* rule;
        std::string text, shown;
    } rows[] = {
        {"text, accents and other scripts pass", "Étage 3 — 平面図.vsd", "Étage 3 — 平面図.vsd"},
        {"an escape sequence cannot act", "a\x1b[2Jb", "a\\x1b[2Jb"},
        {"a bell and a delete", "\x07\x7f", "\\x07\\x7f"},
        {"a C1 control in UTF-8 (CSI)", "a\xc2\x9b" "31mb", "a\\u009b31mb"},
        {"a byte that is no UTF-8", "a\xff\xc3", "a\\xff\\xc3"},
        {"an overlong form is no UTF-8", "\xc0\xaf", "\\xc0\\xaf"},
        {"line breaks and tabs", "a\nb\r\tc", "a\\nb\\r\\tc"},
    };
    // The rule text is streamed into the failure message, so a failing row names itself.
    for (const Row& row : rows) EXPECT_EQ(printable(row.text), row.shown) << row.rule;
    // With the second argument true, newlines pass as they are while ESC is still escaped.
    EXPECT_EQ(printable("two\nlines\x1b", true), "two\nlines\\x1b") << "a message of several lines keeps its breaks";
}

} // namespace
} // namespace vz::batch
