#include "ui/PushButton.h"

#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>

namespace ui {

namespace {
QPushButton* asButton(QWidget* widget)
{
    return static_cast<QPushButton*>(widget);
}
}

std::unique_ptr<PushButton> PushButton::buttonWithTitle(const std::string& title)
{
    return std::unique_ptr<PushButton>(new PushButton(title));
}

PushButton::PushButton(const std::string& title) : View(new QPushButton)
{
    setTitle(title);
    QObject::connect(asButton(widget()), &QPushButton::clicked, [this] {
        if (action_)
            action_();
    });
}

PushButton::~PushButton() = default;

void PushButton::setTitle(const std::string& title)
{
    const QString text = QString::fromStdString(title);
    asButton(widget())->setText(text);
    asButton(widget())->setAccessibleName(text);
}

std::string PushButton::title() const
{
    return asButton(widget())->text().toStdString();
}

void PushButton::setAction(std::function<void()> action)
{
    action_ = std::move(action);
}

void PushButton::setKeyEquivalent(const std::string& key)
{
    if (key != "\r")
        return;
    for (const auto keyCode : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(keyCode), widget(), nullptr, nullptr, Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, [this] { performClick(); });
    }
}

void PushButton::setEnabled(bool enabled)
{
    asButton(widget())->setEnabled(enabled);
}

bool PushButton::isEnabled() const
{
    return asButton(widget())->isEnabled();
}

void PushButton::sizeToFit()
{
    const QSize fitted = asButton(widget())->sizeHint();
    Frame fittedFrame = frame();
    fittedFrame.width = fitted.width();
    fittedFrame.height = fitted.height();
    setFrame(fittedFrame);
}

void PushButton::performClick()
{
    if (isEnabled())
        asButton(widget())->click();
}

}
