#pragma once
#include "ui/View.h"
#include "scan/DeviceCatalog.h"
#include "scan/ScanError.h"
#include "scan/ScannerDevice.h"

#include <memory>

namespace ui {

class DeviceBrowserView;
class DeviceBrowserPanel;

class DeviceBrowserViewDelegate {
public:
    // device is null when the selection was cleared.
    virtual void deviceBrowserViewSelectionDidChange(DeviceBrowserView& browser, const ScannerDevice* device) = 0;
    virtual void deviceBrowserViewDidEncounterError(DeviceBrowserView& browser, const ScanError& error) = 0;

protected:
    ~DeviceBrowserViewDelegate() = default;
};

// The scanners this machine can reach, listed without ever blocking the window.
class DeviceBrowserView : public View {
public:
    DeviceBrowserView();
    ~DeviceBrowserView() override;

    void setDisplaysLocalCameras(bool displays);
    void setDisplaysNetworkCameras(bool displays);
    void setDisplaysLocalScanners(bool displays);
    void setDisplaysNetworkScanners(bool displays);
    void setDelegate(DeviceBrowserViewDelegate* delegate);
    const DeviceFilter& filter() const;

    // Starts a new search; the list keeps a selection that is still there.
    void refresh();

private:
    DeviceBrowserPanel* panel_;
};

}
