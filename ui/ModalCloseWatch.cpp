#include "ui/ModalCloseWatch.h"

#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <QtGui/private/qwindow_p.h>
#include <qpa/qwindowsysteminterface_p.h>

#include <utility>
#include <vector>

namespace ui {

namespace {

// The toolkit's drop happens where a window system's close request becomes a
// close event, after any native event filter and before the window sees
// anything, and is the same for X11, Wayland and the rest. The requests are
// read one step earlier, as the window system hands them to the toolkit.
class CloseWhileBlocked : public QWindowSystemEventHandler {
public:
    void watch(QWidget* window, std::function<void()> closed)
    {
        if (watched_.empty())
            QWindowSystemInterfacePrivate::installWindowSystemEventHandler(this);
        watched_.push_back({window, std::move(closed)});
    }

    bool sendEvent(QWindowSystemInterfacePrivate::WindowSystemEvent* event) override
    {
        if (event->type == QWindowSystemInterfacePrivate::Close) {
            QWindow* closing = static_cast<QWindowSystemInterfacePrivate::CloseEvent*>(event)->window;
            for (const Watched& watched : watched_) {
                if (closing && watched.window && watched.window->windowHandle() == closing &&
                    QWindowPrivate::get(closing)->blockedByModalWindow) {
                    watched.closed();
                    return true;
                }
            }
        }
        return QWindowSystemEventHandler::sendEvent(event);
    }

private:
    struct Watched {
        QPointer<QWidget> window;
        std::function<void()> closed;
    };
    std::vector<Watched> watched_;
};

}

void watchCloseWhileModal(QWidget* window, std::function<void()> closed)
{
    // Lives as long as the process, like the window it watches.
    static CloseWhileBlocked handler;
    handler.watch(window, std::move(closed));
}

}
