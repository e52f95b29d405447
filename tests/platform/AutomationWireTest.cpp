// The wire format round-trips every value and refuses what breaks its bounds.
#include <gtest/gtest.h>

#include "platform/posix/AutomationWire.h"

namespace vz::platform::posix {
namespace {

// A request holding one argument of each value kind must decode back to equal arguments. The kinds
// include a string with an embedded zero byte and arguments with an empty name.
TEST(AutomationWire, RequestsRoundTripAndMalformedOnesAreRefused) {
    wire::Request q;
    q.op = wire::Op::Call;
    q.object = 7;
    q.member = "PrintOut";
    q.args = {{"PrintRange", std::int16_t{0}}, {"", std::string("a\0b", 3)}, {"x", wire::ObjectId{3}},
              {"", 2.5}, {"", true}, {"", std::int32_t{-1}}, {"", std::monostate{}}};
    const std::string bytes = wire::encode(q);
    const auto back = wire::decodeRequest(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->member, "PrintOut");
    EXPECT_EQ(back->args, q.args);

    // Every strict prefix of the encoding, from empty up to one byte short, must fail to decode
    // rather than yield a partial request.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) EXPECT_FALSE(wire::decodeRequest(bytes.substr(0, cut)));
    EXPECT_FALSE(wire::decodeRequest(bytes + "x")) << "trailing bytes";
    wire::Request many;
    many.member = "m";
    // One argument more than MaxArgs still encodes, but the decoder refuses it.
    many.args.assign(wire::MaxArgs + 1, {"", std::monostate{}});
    EXPECT_FALSE(wire::decodeRequest(wire::encode(many)));
    const std::string hugeString("Q\x01\x00\x00\x00\x01\x7f\xff\xff\xff", 10);
    EXPECT_FALSE(wire::decodeRequest(hugeString));

    frames::FrameReader reader;
    const std::string two = frames::frame("ab") + frames::frame("c");
    // Three bytes are less than the first whole frame, so next yields nothing until the rest
    // arrives. Then both frames come out in order.
    reader.append(two.data(), 3);
    EXPECT_FALSE(reader.next());
    reader.append(two.data() + 3, two.size() - 3);
    EXPECT_EQ(reader.next(), "ab");
    EXPECT_EQ(reader.next(), "c");
    const std::string tooLong = "\x7f\xff\xff\xff";
    // After this header the reader yields no frame and reports itself broken.
    reader.append(tooLong.data(), 4);
    EXPECT_FALSE(reader.next());
    EXPECT_TRUE(reader.broken());
}

} // namespace
} // namespace vz::platform::posix
