#include "platform/qt/CursorFile.h"

#include <QFile>
#include <QPixmap>

namespace vz::platform::qt {

std::optional<QCursor> loadCursorFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray head = file.read(14);
    QPixmap image;
    if (!image.load(path) || image.isNull()) return std::nullopt;
    int hx = image.width() / 2;
    int hy = image.height() / 2;
    const auto u16 = [&](int at) {
        return static_cast<int>(static_cast<unsigned char>(head[at])) |
               (static_cast<int>(static_cast<unsigned char>(head[at + 1])) << 8);
    };
    // Header: reserved 0, type (2 = cursor), count; the first entry's
    // planes/bit-count words hold the hotspot in a cursor file.
    if (head.size() == 14 && u16(0) == 0 && u16(2) == 2) {
        hx = u16(10);
        hy = u16(12);
    }
    return QCursor(image, hx, hy);
}

} // namespace vz::platform::qt
