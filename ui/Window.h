/*
 * Declares a window that owns its content view and tells a delegate, which it does not own, when
 * it is about to close.
 */
#pragma once
#include "scan/FrameLayout.h"

#include <memory>
#include <string>

class QWidget;

namespace ui {

class ContentView;

namespace WindowStyle {
/* Bits to be combined with |: Titled | Resizable is 9. */
enum : unsigned { Titled = 1, Closable = 2, Miniaturizable = 4, Resizable = 8 };
}

class WindowDelegate {
public:
    virtual void windowWillClose() = 0;

protected:
    /* Protected, so that a delegate cannot be deleted through this interface. */
    ~WindowDelegate() = default;
};

class Window {
public:
    Window(const Frame& contentRect, unsigned styleMask);
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    ~Window();

    void setTitle(const std::string& title);
    void setDelegate(WindowDelegate* delegate);
    Frame contentLayoutRect() const;
    void setContentView(std::unique_ptr<ContentView> view);
    ContentView* contentView() const { return contentView_.get(); }
    void center();
    void makeKeyAndOrderFront();

    QWidget* widget() const;

private:
    class Widget;
    Widget* widget_;
    std::unique_ptr<ContentView> contentView_;
};

}
