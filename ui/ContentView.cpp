/*
 * Gives widgets fractional frames inside a container and lays them out again when the container
 * changes size. A View rounds its frame to whole pixels in placeIn(). A ContentView is the
 * container: its widget hands resize events to containerResized(), which computes each subview's
 * new frame and places it.
 */
#include "ui/View.h"

#include <QObject>
#include <QResizeEvent>
#include <QWidget>

#include <cmath>

namespace ui {

View::View(QWidget* widget) : widget_(widget)
{
    QObject::connect(widget_, &QObject::destroyed, [this] { widget_ = nullptr; });
}

View::~View()
{
    // The toolkit may already have deleted the widget with its window.
    delete widget_;
}

void View::setFrame(const Frame& frame)
{
    frame_ = frame;
    // A negative height means that no container has placed the view yet, so there is just a size
    // to apply.
    if (containerHeight_ >= 0)
        placeIn(containerHeight_);
    else if (widget_)
        widget_->resize(static_cast<int>(std::lround(frame.width)), static_cast<int>(std::lround(frame.height)));
}

void View::placeIn(double containerHeight)
{
    containerHeight_ = containerHeight;
    if (!widget_)
        return;
    const Frame placed = topLeftOrigin(frame_, containerHeight);
    widget_->setGeometry(static_cast<int>(std::lround(placed.x)), static_cast<int>(std::lround(placed.y)),
                         static_cast<int>(std::lround(placed.width)),
                         static_cast<int>(std::lround(placed.height)));
}

class ContentView::Widget : public QWidget {
public:
    explicit Widget(ContentView& owner) : owner_(owner) {}
    ContentView* owner() { return &owner_; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        owner_.containerResized({static_cast<double>(event->size().width()),
                                 static_cast<double>(event->size().height())});
    }

private:
    ContentView& owner_;
};

ContentView::ContentView(const Frame& frame)
    : View(new Widget(*this)), laidOutSize_{frame.width, frame.height}
{
    setFrame(frame);
}

ContentView::~ContentView() = default;

void ContentView::addSubview(View& view)
{
    subviews_.push_back(&view);
    if (view.widget()) {
        // setParent() hides a widget, so it has to be shown again; raise() puts the newest subview
        // on top.
        view.widget()->setParent(widget());
        view.widget()->show();
        view.widget()->raise();
    }
    view.placeIn(laidOutSize_.height);
}

void ContentView::containerResized(FrameSize newSize)
{
    if (newSize == laidOutSize_)
        return;
    for (View* view : subviews_) {
        // Works on the unrounded frame, so that rounding to pixels does not add up over many
        // resizes.
        view->frame_ = autoresized(view->frame_, view->mask_, laidOutSize_, newSize);
        view->placeIn(newSize.height);
    }
    // Set before setFrame() below: a resize event that it causes then finds the size unchanged and
    // stops.
    laidOutSize_ = newSize;
    // The content view always fills the window's content area.
    Frame own = frame();
    own.width = newSize.width;
    own.height = newSize.height;
    setFrame(own);
}

}
