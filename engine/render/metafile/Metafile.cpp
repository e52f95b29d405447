#include "engine/render/metafile/Metafile.h"

namespace vz::engine::render::metafile {

bool isMetafile(const Image& image) {
    const std::string& m = image.mimeType;
    return m == "image/emf" || m == "image/x-emf" || m == "image/wmf" || m == "image/x-wmf";
}

bool drawMetafile(cairo_t* cr, const Image& image, PictureCache& pictures) {
    if (image.data.empty() || !(image.width > 0) || !(image.height > 0)) return false;
    const ByteView bytes(image.data.data(), image.data.size());
    const std::string& m = image.mimeType;
    if (m == "image/emf" || m == "image/x-emf") return playEmf(cr, bytes, image.width, image.height, pictures);
    if (m == "image/wmf" || m == "image/x-wmf") return playWmf(cr, bytes, image.width, image.height, pictures);
    return false;
}

} // namespace vz::engine::render::metafile
