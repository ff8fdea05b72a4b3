/*
 * List widget behind the device browser: it asks the shared session for devices, shows those its
 * flags admit, and tells the delegate about selection changes and listing errors.
 */
#pragma once
#include "platform/DeviceBrowserView.h"
#include "platform/SaneSession.h"

#include <QWidget>

class QLabel;
class QListWidget;
class QPushButton;

namespace platform {

class DeviceBrowserPanel : public QWidget {
    Q_OBJECT
public:
    explicit DeviceBrowserPanel(DeviceBrowserView& owner);

    DeviceBrowserViewDelegate* delegate = nullptr;
    bool localScanners = true;
    bool networkScanners = true;
    bool cameras = false;

    void refresh();

private:
    void showDevices(int job, const DeviceList& devices);
    void showListingError(int job, const ScanError& error);
    void selectionChanged();
    bool displays(const ScannerDevice& device) const;

    DeviceBrowserView& owner_;
    QListWidget* list_;
    QLabel* status_;
    QPushButton* refreshButton_;
    /* Parallel to the rows of list_: row i shows shown_[i]. */
    DeviceList shown_;
    int listJob_ = 0;
    std::string selectedName_;
};

}
