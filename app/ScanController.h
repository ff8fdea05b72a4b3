/*
 * Declares the controller that owns the scan window, its views and the list of scanned files. The
 * window and the views report back through the three delegate interfaces, and that list is what
 * insert() finally reports.
 */
#pragma once
#include "ui/DeviceBrowserView.h"
#include "ui/PushButton.h"
#include "ui/ScannerDeviceView.h"
#include "ui/Window.h"
#include "scan/ScanList.h"

#include <filesystem>
#include <memory>
#include <string>

// The scan window: scanners on the left, the scanner view on the right, the
// insert button at the bottom right. Every handler runs on the main thread.
class ScanController : public ui::WindowDelegate,
                       public ui::DeviceBrowserViewDelegate,
                       public ui::ScannerDeviceViewDelegate {
public:
    ScanController(const std::filesystem::path& folder, const std::string& title, const std::string& insertLabel);
    // The window and the views are given this object as their delegate, and the button's action
    // captures its address, so it must stay where it was built.
    ScanController(const ScanController&) = delete;
    ScanController& operator=(const ScanController&) = delete;
    ~ScanController();

    void show();

    void windowWillClose() override;
    // A null device means that no device is selected.
    void deviceBrowserViewSelectionDidChange(ui::DeviceBrowserView& browser,
                                             const ScannerDevice* device) override;
    void deviceBrowserViewDidEncounterError(ui::DeviceBrowserView& browser, const ScanError& error) override;
    // With a non-null error the file is not recorded.
    void scannerDeviceViewDidScanToURL(ui::ScannerDeviceView& view, const std::filesystem::path& file,
                                       const ScanError* error) override;
    void scannerDeviceViewDidEncounterError(ui::ScannerDeviceView& view, const ScanError& error) override;
    void insert();

    // For tests, which look at the window as it is.
    ui::Window& scanWindow() { return *window; }
    const ui::DeviceBrowserView& deviceBrowser() const { return *browser; }
    const ui::ScannerDeviceView& scannerView() const { return *scanner; }
    const ui::PushButton& insertControl() const { return *insertButton; }
    const ScanLocations& scans() const { return scanned; }

private:
    void showError(const ScanError& error);

    // These four are filled by the constructor, which lets the accessors above dereference them
    // unchecked.
    std::unique_ptr<ui::Window> window;
    std::unique_ptr<ui::DeviceBrowserView> browser;
    std::unique_ptr<ui::ScannerDeviceView> scanner;
    std::unique_ptr<ui::PushButton> insertButton;
    // The bare label, kept because each new caption is built from it and the current count.
    std::string insertLabel;
    ScanLocations scanned;
};
