#include "SnapshotWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <png.h>

namespace {

constexpr int MaxSessionChars = 100;
constexpr int MaxAttempts = 1000;

// A PNG without alpha: the frame buffer's fourth byte is filler, which no decoder promises to set.
QByteArray Png(const FrameBuffer::Picture& picture) {
    const auto count = picture.pixels.size();
    std::vector<quint8> rgb(count * 3);
    for (std::size_t at = 0; at < count; ++at) {
        const quint32 pixel = picture.pixels[at];
        rgb[at * 3] = static_cast<quint8>(pixel >> 16);
        rgb[at * 3 + 1] = static_cast<quint8>(pixel >> 8);
        rgb[at * 3 + 2] = static_cast<quint8>(pixel);
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.size.width());
    image.height = static_cast<png_uint_32>(picture.size.height());
    image.format = PNG_FORMAT_RGB;
    // Room for the worst case, so that the picture is compressed once, not once more to learn
    // its size.
    png_alloc_size_t bytes = PNG_IMAGE_PNG_SIZE_MAX(image);
    QByteArray png(static_cast<qsizetype>(bytes), Qt::Uninitialized);
    if (!png_image_write_to_memory(&image, png.data(), &bytes, 0, rgb.data(), 0, nullptr)) {
        return {};
    }
    png.truncate(static_cast<qsizetype>(bytes));
    return png;
}

} // namespace

QString SnapshotWriter::FileName(const QString& session, const QDateTime& time) {
    QString safe = session.left(MaxSessionChars);
    for (QChar& c : safe) {
        if (c.unicode() < 0x20 || c == u'/' || c == u'\\' || c == u':' || c == u'\x7f') {
            c = u'_';
        }
    }
    if (safe.isEmpty() || safe.startsWith(u'.')) {
        safe.prepend(u'_');
    }
    return QStringLiteral("%1_%2.png")
        .arg(safe, time.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")));
}

QString SnapshotWriter::Save(const FrameBuffer::Picture& picture, const QString& folder,
                             const QString& session, const QDateTime& time) {
    const std::size_t count = static_cast<std::size_t>(std::max(picture.size.width(), 0)) *
                              static_cast<std::size_t>(std::max(picture.size.height(), 0));
    if (count == 0 || picture.pixels.size() != count || !QDir().mkpath(folder)) {
        return {};
    }
    const QDir dir(folder);
    const QFileInfo name(FileName(session, time));
    QString path = dir.filePath(name.fileName());
    for (int attempt = 2; QFile::exists(path); ++attempt) {
        if (attempt > MaxAttempts) {
            return {};
        }
        path = dir.filePath(QStringLiteral("%1-%2.png").arg(name.completeBaseName()).arg(attempt));
    }
    const QByteArray png = Png(picture);
    QSaveFile file(path);
    if (png.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(png) != png.size() ||
        !file.commit()) {
        return {};
    }
    return path;
}
