#pragma once
#include <QLabel>

namespace ui {

// A status line has a fixed accessible name ("Search status"), which hides
// its text from screen readers; the text goes into the description too.
inline void setStatusText(QLabel* label, const QString& text)
{
    label->setText(text);
    label->setAccessibleDescription(text);
}

}
