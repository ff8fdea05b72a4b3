#pragma once
#include "ui/DeviceBrowserView.h"
#include "sane/DeviceDiscovery.h"

#include <QWidget>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTimer;

namespace ui {

class DeviceBrowserPanel : public QWidget {
    Q_OBJECT
public:
    explicit DeviceBrowserPanel(DeviceBrowserView& owner);

    DeviceBrowserViewDelegate* delegate = nullptr;
    DeviceFilter filter;

    // A search the person asked for: what is not found again goes away.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void localDone(const DeviceList& found, const LocalPresence& presence, bool succeeded);
    void networkDone(const DeviceList& found, bool succeeded);
    void showDevices();
    void showRows();
    void selectFirstDevice();
    void showStatus();
    // Why nothing was found, with the fix, as far as this computer tells.
    QString emptyListText() const;
    void selectionChanged();

    DeviceBrowserView& owner_;
    sane::DeviceDiscovery discovery_;
    QListWidget* list_;
    QLabel* status_;
    QPushButton* refreshButton_;
    QTimer* localWatch_;
    QTimer* networkWatch_;
    DeviceList localFound_;
    DeviceList networkFound_;
    LocalPresence presence_;
    DeviceGroups shown_;
    std::string selectedName_;
    bool localSearched_ = false;
    bool networkSearched_ = false;
    bool refreshing_ = false;
    bool searchedOnce_ = false;
    // Until a device was selected once, by the person or for them.
    bool awaitingFirstSelection_ = true;
};

}
