#pragma once
#include "scan/FrameLayout.h"

#include <vector>

class QWidget;

namespace ui {

// A widget placed by a frame in its container's bottom-left coordinates and
// following the container's size by an autoresizing mask.
class View {
public:
    View(const View&) = delete;
    View& operator=(const View&) = delete;
    virtual ~View();

    void setFrame(const Frame& frame);
    Frame frame() const { return frame_; }
    void setAutoresizingMask(unsigned mask) { mask_ = mask; }
    unsigned autoresizingMask() const { return mask_; }

    QWidget* widget() const { return widget_; }

protected:
    explicit View(QWidget* widget);

private:
    friend class ContentView;
    void placeIn(double containerHeight);

    QWidget* widget_;
    Frame frame_;
    unsigned mask_ = 0;
    double containerHeight_ = -1;  // negative until the view is in a container
};

class ContentView : public View {
public:
    explicit ContentView(const Frame& frame);
    ~ContentView() override;

    Frame bounds() const { return {0, 0, frame().width, frame().height}; }
    // The container does not own the view; it only places it.
    void addSubview(View& view);

private:
    class Widget;
    void containerResized(FrameSize newSize);

    std::vector<View*> subviews_;
    FrameSize laidOutSize_;
};

}
