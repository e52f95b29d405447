#pragma once
// Little-endian reads from a span of bytes that never go past its end: a read
// out of range gives 0 and `has` tells the caller beforehand. Metafile records
// come from files we do not trust.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vz::engine::render::metafile {

class ByteView {
public:
    ByteView() = default;
    ByteView(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

    std::size_t size() const { return size_; }
    const unsigned char* data() const { return data_; }
    bool has(std::size_t offset, std::size_t length) const {
        return offset <= size_ && length <= size_ - offset;
    }
    // The bytes [offset, offset + length), or an empty view when out of range.
    ByteView sub(std::size_t offset, std::size_t length) const {
        return has(offset, length) ? ByteView(data_ + offset, length) : ByteView();
    }
    uint8_t u8(std::size_t at) const { return has(at, 1) ? data_[at] : 0; }
    uint16_t u16(std::size_t at) const {
        return has(at, 2) ? static_cast<uint16_t>(data_[at] | (data_[at + 1] << 8)) : 0;
    }
    int16_t i16(std::size_t at) const { return static_cast<int16_t>(u16(at)); }
    uint32_t u32(std::size_t at) const {
        if (!has(at, 4)) return 0;
        return uint32_t(data_[at]) | (uint32_t(data_[at + 1]) << 8) | (uint32_t(data_[at + 2]) << 16) |
               (uint32_t(data_[at + 3]) << 24);
    }
    int32_t i32(std::size_t at) const { return static_cast<int32_t>(u32(at)); }
    float f32(std::size_t at) const {
        const uint32_t bits = u32(at);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }

private:
    const unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace vz::engine::render::metafile
