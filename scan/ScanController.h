/*
 * Declares the controller behind the scan window. It owns the window, the device browser, the
 * scanner view and the insert button, and it hears from them through three delegate interfaces.
 * Device selections, finished scans and failures arrive as callbacks, and failures are described
 * by ScanError. The scan locations are held here too, beside the controls.
 */
#pragma once
#include "platform/DeviceBrowserView.h"
#include "platform/PushButton.h"
#include "platform/ScannerDeviceView.h"
#include "platform/Window.h"
#include "scan/ScanList.h"

#include <filesystem>
#include <memory>
#include <string>

// The scan window: scanners on the left, the scanner view on the right, the
// insert button at the bottom right. Every handler runs on the main thread.
class ScanController : public platform::WindowDelegate,
                       public platform::DeviceBrowserViewDelegate,
                       public platform::ScannerDeviceViewDelegate {
public:
    ScanController(const std::filesystem::path& folder, const std::string& title, const std::string& insertLabel);
    // Deleting the copies also rules out implicit moves, so a controller keeps one address for
    // life, as an object used as a delegate needs.
    ScanController(const ScanController&) = delete;
    ScanController& operator=(const ScanController&) = delete;
    ~ScanController();

    void show();

    void windowWillClose() override;
    void deviceBrowserViewSelectionDidChange(platform::DeviceBrowserView& browser,
                                             const ScannerDevice* device) override;
    void deviceBrowserViewDidEncounterError(platform::DeviceBrowserView& browser, const ScanError& error) override;
    void scannerDeviceViewDidScanToURL(platform::ScannerDeviceView& view, const std::filesystem::path& file,
                                       const ScanError* error) override;
    void scannerDeviceViewDidEncounterError(platform::ScannerDeviceView& view, const ScanError& error) override;
    void insert();

    // For tests, which look at the window as it is.
    platform::Window& scanWindow() { return *window; }
    // These accessors dereference the owning pointers, so they may be called only while the
    // controls exist.
    const platform::DeviceBrowserView& deviceBrowser() const { return *browser; }
    const platform::ScannerDeviceView& scannerView() const { return *scanner; }
    const platform::PushButton& insertControl() const { return *insertButton; }
    const ScanLocations& scans() const { return scanned; }

private:
    void showError(const ScanError& error);

    // Members are destroyed in reverse order, so the button and both views go before the window.
    // Keep the window first.
    std::unique_ptr<platform::Window> window;
    std::unique_ptr<platform::DeviceBrowserView> browser;
    std::unique_ptr<platform::ScannerDeviceView> scanner;
    std::unique_ptr<platform::PushButton> insertButton;
    std::string insertLabel;
    ScanLocations scanned;
};
