#pragma once
#include <QByteArray>
#include <QImage>
#include <QSize>

namespace ui {

// A scanned page as the window keeps it after its scan: the small copy the
// scanner thread drew for the screen, compressed, and an icon of it. A kept
// page costs at most `largestBytes`, whatever the page, so that the pages of
// a long batch stay a few megabytes; it is decoded again only to be shown.
// Made from the window's own copy: the page's file is never read.
struct PageCopy {
    static constexpr qsizetype largestBytes = 100 * 1024;
    static constexpr QSize iconSize{64, 90};

    QByteArray compressed;
    // Handed on to be shown; what it costs stays counted.
    QImage icon;
    qsizetype iconBytes = 0;

    bool isNull() const { return compressed.isEmpty(); }
    // What the page costs in memory.
    qsizetype bytes() const { return compressed.size() + iconBytes; }
    QImage image() const;
};

// Null for a null copy.
PageCopy keepPageCopy(const QImage& copy);

}
