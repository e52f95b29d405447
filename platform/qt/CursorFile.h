#pragma once
// Pointer images from .cur and .ico files. Qt's icon reader ignores a
// cursor file's hotspot, so it is read from the directory entry here.
#include <QCursor>
#include <QString>
#include <optional>

namespace vz::platform::qt {

// The image with its hotspot (from a type-2 file; the centre for an icon);
// nullopt when the file cannot be read as a picture.
std::optional<QCursor> loadCursorFile(const QString& path);

} // namespace vz::platform::qt
