#pragma once
// Windows metafiles (EMF and WMF) played onto cairo as vectors, with real
// text and their bitmaps, clipped to the picture's frame.
//
// Why a player of our own: the raster operations that pair a picture with
// its mask must be combined before painting, text must be read in its
// font's character set, and the clip must stay in device space. The
// converters Debian has do none of these (libemf2svg writes each blit as an
// opaque image and misplaces clip paths; libwmf ignores the character set).
// libuemf only parses records, the small part: reading them through
// ByteView, with sizes, counts and offsets checked against the record, is a
// few lines here.
#include <cairo.h>

#include "engine/render/ImageDecoding.h"
#include "engine/render/Scene.h"
#include "engine/render/metafile/ByteView.h"
#include "engine/render/metafile/Device.h"

namespace vz::engine::render::metafile {

// Whether the image is a metafile this module plays.
bool isMetafile(const Image& image);

// Draws the metafile stretched over (0, 0)-(width, height) of cr's user
// space and clipped to it; false when it is no metafile or its header does
// not read. Bitmaps inside go through `pictures`. Throws ImageTooLarge.
bool drawMetafile(cairo_t* cr, const Image& image, PictureCache& pictures);

// The same onto any device, the picture's frame being (0, 0)-(width,
// height) of the user space `device` is given.
bool playMetafile(Device& device, const Image& image, PictureCache& pictures);
bool playEmf(Device& device, ByteView data, double width, double height, PictureCache& pictures);
bool playWmf(Device& device, ByteView data, double width, double height, PictureCache& pictures);

} // namespace vz::engine::render::metafile
