/*
 * Encodes and decodes the three automation frames (hello, request, reply) as flat byte strings,
 * each opened by a one-letter tag and laid out big-endian. Writer appends fields to a growing
 * string that take() hands out. Reader walks a view and turns any short, malformed or over-limit
 * field into a sticky failure flag instead of throwing. Each decode reads fields in the same order
 * its encode writes them, and finish() yields nullopt unless every read succeeded and no byte is
 * left over.
 */
#include "platform/posix/AutomationWire.h"

#include <bit>
#include <cstring>

namespace vz::platform::posix::wire {

namespace {

class Writer {
public:
    void u8(std::uint8_t v) { out_ += static_cast<char>(v); }
    // Most significant byte first: u16(0x0102) appends 01 then 02. u32 and u64 are built from two
    // halves the same way.
    void u16(std::uint16_t v) {
        u8(static_cast<std::uint8_t>(v >> 8));
        u8(static_cast<std::uint8_t>(v));
    }
    void u32(std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v >> 16));
        u16(static_cast<std::uint16_t>(v));
    }
    void u64(std::uint64_t v) {
        u32(static_cast<std::uint32_t>(v >> 32));
        u32(static_cast<std::uint32_t>(v));
    }
    void str(std::string_view s) {
        // Over-long texts are cut rather than making a frame the peer refuses.
        const std::size_t n = std::min(s.size(), MaxString);
        // A four-byte length, then the raw bytes: "ab" becomes 00 00 00 02 61 62.
        u32(static_cast<std::uint32_t>(n));
        out_.append(s.data(), n);
    }
    void value(const Value& v) {
        // The tag is the variant's index, and it must match the Reader's tags 0 to 6. An
        // alternative no branch names sends the tag alone. Signed numbers go as their
        // two's-complement bits, so int16 -1 is written as ff ff and read back as -1.
        u8(static_cast<std::uint8_t>(v.index()));
        if (auto b = std::get_if<bool>(&v)) u8(*b ? 1 : 0);
        else if (auto s = std::get_if<std::int16_t>(&v)) u16(static_cast<std::uint16_t>(*s));
        else if (auto i = std::get_if<std::int32_t>(&v)) u32(static_cast<std::uint32_t>(*i));
        else if (auto d = std::get_if<double>(&v)) u64(std::bit_cast<std::uint64_t>(*d));
        else if (auto t = std::get_if<std::string>(&v)) str(*t);
        else if (auto o = std::get_if<ObjectId>(&v)) u32(o->id);
    }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

class Reader {
public:
    explicit Reader(std::string_view in) : in_(in) {}
    bool ok() const { return ok_; }
    bool atEnd() const { return pos_ == in_.size(); }

    std::uint8_t u8() {
        // After the first failed read, every later read returns 0 without moving. A decoder can
        // therefore read a whole frame and test ok() once.
        if (!ok_ || pos_ >= in_.size()) {
            ok_ = false;
            return 0;
        }
        return static_cast<std::uint8_t>(in_[pos_++]);
    }
    std::uint16_t u16() {
        // The high part is read into its own variable first, because the two operands of | may be
        // evaluated in either order.
        const std::uint16_t hi = u8();
        return static_cast<std::uint16_t>((hi << 8) | u8());
    }
    std::uint32_t u32() {
        const std::uint32_t hi = u16();
        return (hi << 16) | u16();
    }
    std::uint64_t u64() {
        const std::uint64_t hi = u32();
        return (hi << 32) | u32();
    }
    std::string str(std::size_t limit = MaxString) {
        const std::uint32_t n = u32();
        // The length is checked against the bytes left and against the caller's limit. pos_ never
        // passes the end, so the subtraction cannot wrap. A bad length yields "" and a failed
        // reader.
        if (!ok_ || n > limit || n > in_.size() - pos_) {
            ok_ = false;
            return {};
        }
        std::string s(in_.substr(pos_, n));
        pos_ += n;
        return s;
    }
    Value value() {
        switch (u8()) {
        case 0: return std::monostate{};
        case 1: {
            const std::uint8_t b = u8();
            // Only 0 and 1 are valid bool bytes.
            if (b > 1) ok_ = false;
            return b == 1;
        }
        case 2: return static_cast<std::int16_t>(u16());
        case 3: return static_cast<std::int32_t>(u32());
        case 4: return std::bit_cast<double>(u64());
        case 5: return str();
        case 6: return ObjectId{u32()};
        default: ok_ = false; return std::monostate{};
        }
    }

private:
    std::string_view in_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

template <typename T>
std::optional<T> finish(Reader& r, T&& v) {
    // A frame with trailing bytes is rejected as firmly as a truncated one.
    if (!r.ok() || !r.atEnd()) return std::nullopt;
    return std::forward<T>(v);
}

} // namespace

std::string encode(const Hello& hello) {
    Writer w;
    w.u8('H');
    w.u32(hello.version);
    w.u32(hello.pid);
    w.str(hello.className);
    return w.take();
}

std::string encode(const Request& request) {
    Writer w;
    w.u8('Q');
    w.u8(static_cast<std::uint8_t>(request.op));
    w.u32(request.object);
    w.str(request.member);
    w.u16(static_cast<std::uint16_t>(request.args.size()));
    for (const auto& [name, value] : request.args) {
        w.str(name);
        w.value(value);
    }
    return w.take();
}

std::string encode(const Reply& reply) {
    Writer w;
    w.u8('R');
    w.u8(reply.ok ? 0 : 1);
    if (reply.ok) {
        w.value(reply.value);
    } else {
        w.u32(static_cast<std::uint32_t>(reply.code));
        w.str(reply.description);
    }
    return w.take();
}

std::optional<Hello> decodeHello(std::string_view payload) {
    Reader r(payload);
    if (r.u8() != 'H') return std::nullopt;
    Hello h;
    h.version = r.u32();
    h.pid = r.u32();
    h.className = r.str(MaxMember);
    return finish(r, std::move(h));
}

std::optional<Request> decodeRequest(std::string_view payload) {
    Reader r(payload);
    if (r.u8() != 'Q') return std::nullopt;
    Request q;
    const std::uint8_t op = r.u8();
    // Only op codes 1 to 3 are accepted.
    if (op < 1 || op > 3) return std::nullopt;
    q.op = static_cast<Op>(op);
    q.object = r.u32();
    q.member = r.str(MaxMember);
    const std::uint16_t count = r.u16();
    // The count is checked before the loop, so a forged count cannot make it run long.
    if (!r.ok() || count > MaxArgs) return std::nullopt;
    // The loop stops at the first failed read; finish() then rejects the frame.
    for (std::uint16_t i = 0; i < count && r.ok(); ++i) {
        std::string name = r.str(MaxMember);
        Value v = r.value();
        q.args.emplace_back(std::move(name), std::move(v));
    }
    return finish(r, std::move(q));
}

std::optional<Reply> decodeReply(std::string_view payload) {
    Reader r(payload);
    if (r.u8() != 'R') return std::nullopt;
    Reply p;
    const std::uint8_t status = r.u8();
    if (status > 1) return std::nullopt;
    p.ok = status == 0;
    if (p.ok) {
        p.value = r.value();
    } else {
        // The code crosses as its 32 bits, so -1 sent as ff ff ff ff decodes to -1.
        p.code = static_cast<std::int32_t>(r.u32());
        p.description = r.str();
    }
    return finish(r, std::move(p));
}

// Folds only ASCII A to Z; bytes from 0x80 up must match exactly.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

} // namespace vz::platform::posix::wire
