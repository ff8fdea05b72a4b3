#include "ui/ModalCloseWatch.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace ui {

namespace {

xcb_atom_t atomNamed(xcb_connection_t* connection, const char* name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

class CloseFilter : public QAbstractNativeEventFilter {
public:
    CloseFilter(QWidget* window, std::function<void()> closed, xcb_atom_t protocols, xcb_atom_t deleteWindow)
        : window_(window), closed_(std::move(closed)), protocols_(protocols), deleteWindow_(deleteWindow)
    {
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t" || !window_)
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto* client = static_cast<const xcb_client_message_event_t*>(message);
        if (client->format != 32 || client->type != protocols_ || client->data.data32[0] != deleteWindow_)
            return false;
        // Unblocked, the window hears of its close by itself.
        if (!QGuiApplication::modalWindow() || client->window != static_cast<xcb_window_t>(window_->winId()))
            return false;
        closed_();
        return true;
    }

private:
    QPointer<QWidget> window_;
    std::function<void()> closed_;
    xcb_atom_t protocols_;
    xcb_atom_t deleteWindow_;
};

}

void watchCloseWhileModal(QWidget* window, std::function<void()> closed)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t* connection = x11->connection();
    // Lives as long as the process, like the window it watches.
    qGuiApp->installNativeEventFilter(new CloseFilter(window, std::move(closed), atomNamed(connection, "WM_PROTOCOLS"),
                                                      atomNamed(connection, "WM_DELETE_WINDOW")));
}

}
