#include "ui/PageCopy.h"

#include <QBuffer>

namespace ui {

namespace {

QByteArray asJpeg(const QImage& image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", quality);
    return bytes;
}

QImage iconOf(const QImage& copy)
{
    QImage icon = copy.scaled(PageCopy::iconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                      .convertToFormat(QImage::Format_RGB32);
    return icon;
}

}

QImage PageCopy::image() const
{
    return QImage::fromData(compressed, "JPG");
}

PageCopy keepPageCopy(const QImage& copy)
{
    PageCopy kept;
    if (copy.isNull())
        return kept;
    kept.icon = iconOf(copy);
    const qsizetype room = PageCopy::largestBytes - kept.icon.sizeInBytes() - 1024;
    // A page of text keeps its whole copy at a good quality; one of fine
    // detail (a photograph, noise) gives up quality first, then size.
    QImage image = copy;
    for (;;) {
        for (const int quality : {80, 60, 40}) {
            kept.compressed = asJpeg(image, quality);
            if (kept.compressed.size() <= room)
                return kept;
        }
        if (image.width() < 64 || image.height() < 64)
            break;
        image = image.scaled(image.size() * 0.7, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    kept.compressed.clear();
    kept.icon = {};
    return kept;
}

}
