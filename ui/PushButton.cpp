#include "ui/PushButton.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>

namespace ui {

namespace {
QPushButton* asButton(QWidget* widget)
{
    return static_cast<QPushButton*>(widget);
}

// Return as the window's key for the button, the way a default button works:
// the key reaches the window only when the focused control did not take it.
// An open list takes it to choose an entry, a focused push button to press
// itself, so confirming a choice never presses this button. A field that
// commits on Return commits first and passes the key on.
class ReturnKey : public QObject {
public:
    ReturnKey(QPushButton* button, std::function<void()> press)
        : QObject(button), button_(button), press_(std::move(press))
    {
        button_->installEventFilter(this);
        watchWindow();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The window is known for sure only once the button is shown in it.
        if (watched == button_ && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)) {
            watchWindow();
        } else if (watched == window_ && event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const bool isReturn = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
            if (isReturn && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && button_->isEnabled()) {
                press_();
                return true;
            }
        }
        return false;
    }

private:
    void watchWindow()
    {
        QWidget* window = button_->window();
        if (window == window_)
            return;
        if (window_)
            window_->removeEventFilter(this);
        window_ = window == button_ ? nullptr : window;
        if (window_)
            window_->installEventFilter(this);
    }

    QPushButton* button_;
    QPointer<QWidget> window_;
    std::function<void()> press_;
};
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
    // The caption is the parent's, shown exactly: an ampersand in it is a
    // character, not a mnemonic.
    asButton(widget())->setText(QString(text).replace('&', "&&"));
    asButton(widget())->setAccessibleName(text);
}

std::string PushButton::title() const
{
    return asButton(widget())->accessibleName().toStdString();
}

void PushButton::setAction(std::function<void()> action)
{
    action_ = std::move(action);
}

void PushButton::setKeyEquivalent(const std::string& key)
{
    if (key == "\r")
        new ReturnKey(asButton(widget()), [this] { performClick(); });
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
