#pragma once
#include "ui/View.h"

#include <functional>
#include <memory>
#include <string>

namespace ui {

class PushButton : public View {
public:
    static std::unique_ptr<PushButton> buttonWithTitle(const std::string& title);
    ~PushButton() override;

    void setTitle(const std::string& title);
    std::string title() const;
    void setAction(std::function<void()> action);
    // "\r" makes Return (and the keypad's Enter) press the button while it is
    // enabled and its window has the focus.
    void setKeyEquivalent(const std::string& key);
    void setEnabled(bool enabled);
    bool isEnabled() const;
    // Keeps the origin, takes the size the caption needs.
    void sizeToFit();
    // What a click does, for the key equivalent and for tests.
    void performClick();

private:
    explicit PushButton(const std::string& title);
    std::function<void()> action_;
};

}
