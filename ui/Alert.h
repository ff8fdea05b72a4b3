#pragma once
#include "scan/ScanError.h"

#include <memory>

namespace ui {

class Window;

class Alert {
public:
    static std::unique_ptr<Alert> alertWithError(const ScanError& error);
    // Window-modal; returns at once, and the alert goes away by itself when
    // dismissed.
    void beginSheetModalForWindow(Window& window);

private:
    explicit Alert(const ScanError& error) : error_(error) {}
    ScanError error_;
};

}
