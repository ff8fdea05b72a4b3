#pragma once
#include <QLabel>

namespace ui {

// A line that tells how a search or a scan is going. Assistive technology
// sees it as a notification: each new text is announced without moving the
// focus. Its accessible name says what it is about ("Search status"); the
// text itself is its description.
QLabel* newStatusLine(const QString& accessibleName);

enum class Announce { IfChanged, Always, Never };

// Shows the text, and announces it as asked. A screen reader drops
// announcements that come amid many other changes (a whole form enabled or
// disabled at once): the announcement waits until such a burst has passed.
void setStatusText(QLabel* line, const QString& text, Announce announce = Announce::IfChanged);

}
