// Every failure kind has its own name, failure code and exit status, and none
// of the exit statuses is success or a usage error.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/EngineContract.h"

namespace vz::contract {
namespace {

TEST(EngineContract, EachFailureKindIsToldApart) {
    std::set<std::string_view> names;
    std::set<std::int32_t> codes;
    std::set<int> statuses;
    for (const DrawingErrorInfo& row : DrawingErrors) {
        SCOPED_TRACE(std::string(row.name));
        EXPECT_EQ(&infoOf(row.kind), &row);
        EXPECT_TRUE(names.insert(row.name).second);
        EXPECT_TRUE(codes.insert(row.code).second);
        EXPECT_TRUE(statuses.insert(row.exitStatus).second);
        EXPECT_NE(row.exitStatus, exitcode::Ok);
        EXPECT_NE(row.exitStatus, exitcode::Usage);
        EXPECT_EQ(static_cast<std::uint32_t>(row.code) >> 16, 0x86DBu) << "in the engine's facility";
    }
}

} // namespace
} // namespace vz::contract
