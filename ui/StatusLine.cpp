#include "ui/StatusLine.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QTimer>

namespace ui {

namespace {

const char* const statusProperty = "korviStatusLine";
const char* const generationProperty = "korviStatusGeneration";
// Long enough for a screen reader to work through the events of a form
// enabled at once, short enough to be heard as the answer to a key press.
constexpr int announceDelayMs = 300;

QAccessibleInterface* statusAccessible(const QString&, QObject* object)
{
    if (object && object->isWidgetType() && object->property(statusProperty).toBool())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
    return nullptr;
}

}

QLabel* newStatusLine(const QString& accessibleName)
{
    static const bool installed = [] {
        QAccessible::installFactory(statusAccessible);
        return true;
    }();
    (void)installed;
    auto* line = new QLabel;
    line->setProperty(statusProperty, true);
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    line->setAccessibleName(accessibleName);
    return line;
}

void setStatusText(QLabel* line, const QString& text, Announce announce)
{
    const bool changed = line->text() != text;
    if (changed) {
        line->setText(text);
        line->setAccessibleDescription(text);
    }
    if (announce == Announce::Never || (announce == Announce::IfChanged && !changed))
        return;
    // A notification is read when it shows; this one is always on screen, so
    // each new text shows it anew, once the burst of changes that came with
    // it has reached the screen reader. A newer text takes its place.
    const int generation = line->property(generationProperty).toInt() + 1;
    line->setProperty(generationProperty, generation);
    QTimer::singleShot(announceDelayMs, line, [line, generation] {
        if (line->isVisible() && line->property(generationProperty).toInt() == generation) {
            QAccessibleEvent shown(line, QAccessible::ObjectShow);
            QAccessible::updateAccessibility(&shown);
        }
    });
}

}
