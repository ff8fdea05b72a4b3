#include "ui/PageCopy.h"

#include <QBuffer>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

QByteArray asJpeg(const QImage& image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", quality);
    // The buffer grew by doubling: what it took beyond the image is given back.
    bytes.squeeze();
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
    kept.iconBytes = kept.icon.sizeInBytes();
    // A fifth left over for what the strip's item costs around it.
    const qsizetype room = PageCopy::largestBytes * 4 / 5 - kept.icon.sizeInBytes();
    // A page of fine detail (a photograph, the sensor's noise on paper) is
    // kept smaller rather than blurred: the size to try is guessed from what
    // the last one took, which the encoder's output follows closely.
    QImage image = copy;
    for (int attempt = 0; attempt < 6 && image.width() >= 16 && image.height() >= 16; ++attempt) {
        kept.compressed = asJpeg(image, 60);
        if (kept.compressed.size() <= room)
            return kept;
        const double scale = std::min(0.9, 0.95 * std::sqrt(double(room) / double(kept.compressed.size())));
        image = copy.scaled(image.size() * scale, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    kept.compressed.clear();
    kept.icon = {};
    kept.iconBytes = 0;
    return kept;
}

}
