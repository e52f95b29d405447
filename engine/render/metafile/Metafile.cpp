/*
 * Recognises EMF and WMF images by their MIME type and hands their bytes to the matching player,
 * either onto cairo through a CairoDevice or onto any Device.
 */
#include "engine/render/metafile/Metafile.h"

#include "engine/render/metafile/CairoDevice.h"

namespace vz::engine::render::metafile {

bool isMetafile(const Image& image) {
    const std::string& m = image.mimeType;
    return m == "image/emf" || m == "image/x-emf" || m == "image/wmf" || m == "image/x-wmf";
}

bool drawMetafile(cairo_t* cr, const Image& image, PictureCache& pictures) {
    CairoDevice device(cr, pictures);
    return playMetafile(device, image, pictures);
}

bool playMetafile(Device& device, const Image& image, PictureCache& pictures) {
    // Empty bytes, or a width or height that is not positive, play nothing and return false; the
    // negated comparisons also reject NaN sizes.
    if (image.bytes().empty() || !(image.width > 0) || !(image.height > 0)) return false;
    const ByteView bytes(image.bytes().data(), image.bytes().size());
    const std::string& m = image.mimeType;
    if (m == "image/emf" || m == "image/x-emf") return playEmf(device, bytes, image.width, image.height, pictures);
    if (m == "image/wmf" || m == "image/x-wmf") return playWmf(device, bytes, image.width, image.height, pictures);
    return false;
}

} // namespace vz::engine::render::metafile
