/*
 * Wraps a top-level QWidget whose decorations follow a style mask and whose content view fills it.
 * A close reaches the delegate through closeEvent or, while a modal dialog is up, through the
 * close watch. The window owns both the widget and the content view, and the delegate must be
 * cleared or outlive it.
 */
#include "ui/Window.h"

#include "ui/ModalCloseWatch.h"
#include "ui/View.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace ui {

class Window::Widget : public QWidget {
public:
    WindowDelegate* delegate = nullptr;
    QWidget* content = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // A close is never refused: the delegate hears of it before the window goes.
        if (delegate)
            delegate->windowWillClose();
        // Accepting only hides the widget, which is not set to delete itself on close; the
        // destructor deletes it.
        event->accept();
    }

    void resizeEvent(QResizeEvent* event) override
    {
        // Resizes can come before setContentView, as the constructor's own does, so content may be
        // null.
        if (content)
            content->setGeometry(0, 0, event->size().width(), event->size().height());
    }
};

Window::Window(const Frame& contentRect, unsigned styleMask) : widget_(new Widget)
{
    // CustomizeWindowHint turns off the default decorations, so each must be asked for. Titled |
    // Closable, 3, gives a title bar and a close button but a fixed size.
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint;
    if (styleMask & WindowStyle::Titled)
        flags |= Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
    if (styleMask & WindowStyle::Closable)
        flags |= Qt::WindowCloseButtonHint;
    if (styleMask & WindowStyle::Miniaturizable)
        flags |= Qt::WindowMinimizeButtonHint;
    if (styleMask & WindowStyle::Resizable)
        flags |= Qt::WindowMaximizeButtonHint;
    widget_->setWindowFlags(flags);
    widget_->resize(static_cast<int>(std::lround(contentRect.width)),
                    static_cast<int>(std::lround(contentRect.height)));
    if (!(styleMask & WindowStyle::Resizable))
        widget_->setFixedSize(widget_->size());
    // Created at once, so the window exists before it is shown.
    widget_->winId();
    watchCloseWhileModal(widget_, [widget = widget_] {
        if (widget->delegate)
            widget->delegate->windowWillClose();
    });
}

Window::~Window()
{
    // Goes first, while its widget still exists: that widget is a child of widget_ and would be
    // deleted with it.
    contentView_.reset();
    delete widget_;
}

void Window::setTitle(const std::string& title)
{
    widget_->setWindowTitle(QString::fromStdString(title));
}

void Window::setDelegate(WindowDelegate* delegate)
{
    widget_->delegate = delegate;
}

Frame Window::contentLayoutRect() const
{
    return {0, 0, static_cast<double>(widget_->width()), static_cast<double>(widget_->height())};
}

void Window::setContentView(std::unique_ptr<ContentView> view)
{
    contentView_ = std::move(view);
    QWidget* content = contentView_->widget();
    content->setParent(widget_);
    content->setGeometry(widget_->rect());
    content->show();
    widget_->content = content;
}

void Window::center()
{
    const QScreen* screen = widget_->screen() ? widget_->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = widget_->frameGeometry();
    // The available area leaves out panels and docks, so the window is centred in the space left
    // for it.
    frame.moveCenter(screen->availableGeometry().center());
    widget_->move(frame.topLeft());
}

void Window::makeKeyAndOrderFront()
{
    widget_->show();
    widget_->raise();
    widget_->activateWindow();
}

QWidget* Window::widget() const
{
    return widget_;
}

}
