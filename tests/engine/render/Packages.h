#pragma once
// Packages (zip files) made by the tests, with every member's declared size
// set at will: a bomb is a few kilobytes of deflated zeros that declares
// less than it unpacks to.
#include <zlib.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace vz::testing {

struct PackageMember {
    std::string name;
    std::string data;                       // the unpacked bytes
    std::optional<std::uint32_t> declared;  // the size to declare, when not data's
};

// Raw deflate (no zlib header), as zip members hold it.
inline std::string deflated(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline std::string zipOf(const std::vector<PackageMember>& members) {
    // Little-endian fields, 16 and 32 bits wide.
    const auto u16 = [](std::string& s, std::initializer_list<unsigned> values) {
        for (unsigned v : values) {
            s += static_cast<char>(v & 0xFF);
            s += static_cast<char>((v >> 8) & 0xFF);
        }
    };
    const auto u32 = [&](std::string& s, std::initializer_list<std::uint32_t> values) {
        for (std::uint32_t v : values) u16(s, {v & 0xFFFF, v >> 16});
    };
    std::string zip, directory;
    for (const PackageMember& m : members) {
        const std::string packed = deflated(m.data);
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(m.data.data()), static_cast<uInt>(m.data.size())));
        const std::uint32_t size = m.declared.value_or(static_cast<std::uint32_t>(m.data.size()));
        const auto offset = static_cast<std::uint32_t>(zip.size());
        // What the local header and the directory entry share: version, flags,
        // method (deflate), time, date, CRC, sizes and the name's length.
        std::string common;
        u16(common, {20, 0, 8, 0, 0x21});
        u32(common, {crc, static_cast<std::uint32_t>(packed.size()), size});
        u16(common, {static_cast<unsigned>(m.name.size())});
        u32(zip, {0x04034b50});
        zip += common;
        u16(zip, {0});
        zip += m.name + packed;
        u32(directory, {0x02014b50});
        u16(directory, {20});
        directory += common;
        u16(directory, {0, 0, 0, 0});
        u32(directory, {0, offset});
        directory += m.name;
    }
    const auto directoryAt = static_cast<std::uint32_t>(zip.size());
    const auto count = static_cast<unsigned>(members.size());
    zip += directory;
    u32(zip, {0x06054b50});
    u16(zip, {0, 0, count, count});
    u32(zip, {static_cast<std::uint32_t>(directory.size()), directoryAt});
    u16(zip, {0});
    return zip;
}

} // namespace vz::testing
