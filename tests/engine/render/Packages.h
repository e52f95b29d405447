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
    // A damaged or unreadable member: the CRC to declare, when not data's;
    // the general-purpose flags (bit 0: encrypted) and the compression method
    // declared (the data is deflated whatever it says).
    std::optional<std::uint32_t> crc = {};
    unsigned flags = 0;
    unsigned method = 8;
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

// zip64: every size and offset in the headers is 0xFFFFFFFF and told in a
// zip64 extra field, and the directory is found through the zip64 end
// records, as a writer that always writes zip64 makes it.
inline std::string zipOf(const std::vector<PackageMember>& members, bool zip64 = false) {
    // Little-endian fields, 16, 32 and 64 bits wide.
    const auto u16 = [](std::string& s, std::initializer_list<unsigned> values) {
        for (unsigned v : values) {
            s += static_cast<char>(v & 0xFF);
            s += static_cast<char>((v >> 8) & 0xFF);
        }
    };
    const auto u32 = [&](std::string& s, std::initializer_list<std::uint32_t> values) {
        for (std::uint32_t v : values) u16(s, {v & 0xFFFF, v >> 16});
    };
    const auto u64 = [&](std::string& s, std::initializer_list<std::uint64_t> values) {
        for (std::uint64_t v : values) u32(s, {static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32)});
    };
    constexpr std::uint32_t told = 0xFFFFFFFF;  // in the zip64 extra field
    const unsigned version = zip64 ? 45 : 20;
    std::string zip, directory;
    for (const PackageMember& m : members) {
        const std::string packed = deflated(m.data);
        const auto crc = m.crc.value_or(static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(m.data.data()), static_cast<uInt>(m.data.size()))));
        const std::uint32_t size = m.declared.value_or(static_cast<std::uint32_t>(m.data.size()));
        const std::uint64_t offset = zip.size();
        // What the local header and the directory entry share: version, flags,
        // method (deflate), time, date, CRC, sizes and the name's length.
        std::string common;
        u16(common, {version, m.flags, m.method, 0, 0x21});
        if (zip64) u32(common, {crc, told, told});
        else u32(common, {crc, static_cast<std::uint32_t>(packed.size()), size});
        u16(common, {static_cast<unsigned>(m.name.size())});
        std::string localExtra, directoryExtra;
        if (zip64) {
            u16(localExtra, {1, 16});
            u64(localExtra, {size, packed.size()});
            u16(directoryExtra, {1, 24});
            u64(directoryExtra, {size, packed.size(), offset});
        }
        u32(zip, {0x04034b50});
        zip += common;
        u16(zip, {static_cast<unsigned>(localExtra.size())});
        zip += m.name + localExtra + packed;
        u32(directory, {0x02014b50});
        u16(directory, {version});
        directory += common;
        u16(directory, {static_cast<unsigned>(directoryExtra.size()), 0, 0, 0});
        u32(directory, {0, zip64 ? told : static_cast<std::uint32_t>(offset)});
        directory += m.name + directoryExtra;
    }
    const std::uint64_t directoryAt = zip.size();
    const auto count = static_cast<unsigned>(members.size());
    zip += directory;
    if (zip64) {
        const std::uint64_t recordAt = zip.size();
        u32(zip, {0x06064b50});
        u64(zip, {44});
        u16(zip, {version, version});
        u32(zip, {0, 0});
        u64(zip, {count, count, directory.size(), directoryAt});
        u32(zip, {0x07064b50, 0});
        u64(zip, {recordAt});
        u32(zip, {1});
    }
    u32(zip, {0x06054b50});
    if (zip64) {
        u16(zip, {0, 0, 0xFFFF, 0xFFFF});
        u32(zip, {told, told});
    } else {
        u16(zip, {0, 0, count, count});
        u32(zip, {static_cast<std::uint32_t>(directory.size()), static_cast<std::uint32_t>(directoryAt)});
    }
    u16(zip, {0});
    return zip;
}

} // namespace vz::testing
