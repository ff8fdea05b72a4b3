#include "ui/DeviceBrowserView.h"

#include "ui/DeviceBrowserPanel.h"
#include "ui/StatusText.h"
#include "scan/DeviceClassification.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace ui {

namespace {
constexpr int localWatchMs = 5'000;
constexpr int networkWatchMs = 60'000;
constexpr int deviceNameRole = Qt::UserRole + 1;
}

DeviceBrowserView::DeviceBrowserView() : View(new DeviceBrowserPanel(*this))
{
    panel_ = static_cast<DeviceBrowserPanel*>(widget());
    // The search starts once the window is up: starting processes should not
    // hold up its first appearance.
    QTimer::singleShot(0, panel_, &DeviceBrowserPanel::refresh);
}

DeviceBrowserView::~DeviceBrowserView() = default;

void DeviceBrowserView::setDisplaysLocalCameras(bool)
{
    // Cameras are never offered: only scanners can scan into a folder.
}

void DeviceBrowserView::setDisplaysNetworkCameras(bool) {}

void DeviceBrowserView::setDisplaysLocalScanners(bool displays)
{
    panel_->localScanners = displays;
}

void DeviceBrowserView::setDisplaysNetworkScanners(bool displays)
{
    panel_->networkScanners = displays;
}

void DeviceBrowserView::setDelegate(DeviceBrowserViewDelegate* delegate)
{
    panel_->delegate = delegate;
}

void DeviceBrowserView::refresh()
{
    panel_->refresh();
}

DeviceBrowserPanel::DeviceBrowserPanel(DeviceBrowserView& owner)
    : owner_(owner),
      list_(new QListWidget),
      status_(new QLabel),
      refreshButton_(new QPushButton(tr("Refresh"))),
      localWatch_(new QTimer(this)),
      networkWatch_(new QTimer(this))
{
    list_->setAccessibleName(tr("Scanners"));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    status_->setAccessibleName(tr("Search status"));
    refreshButton_->setAccessibleName(tr("Refresh"));

    auto* heading = new QLabel(tr("Scanners"));
    heading->setTextFormat(Qt::PlainText);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 4, 0);
    layout->addWidget(heading);
    layout->addWidget(list_, 1);
    layout->addWidget(status_);
    layout->addWidget(refreshButton_, 0, Qt::AlignLeft);

    connect(&discovery_, &sane::DeviceDiscovery::localSearchDone, this, &DeviceBrowserPanel::localDone);
    connect(&discovery_, &sane::DeviceDiscovery::networkSearchDone, this, &DeviceBrowserPanel::networkDone);
    connect(list_, &QListWidget::itemSelectionChanged, this, &DeviceBrowserPanel::selectionChanged);
    connect(refreshButton_, &QPushButton::clicked, this, &DeviceBrowserPanel::refresh);
    // Scanners switched on or plugged in later appear by themselves.
    connect(localWatch_, &QTimer::timeout, &discovery_, &sane::DeviceDiscovery::searchLocal);
    connect(networkWatch_, &QTimer::timeout, &discovery_, &sane::DeviceDiscovery::searchNetwork);
    localWatch_->start(localWatchMs);
    networkWatch_->start(networkWatchMs);
    showStatus();
}

void DeviceBrowserPanel::refresh()
{
    refreshing_ = true;
    localSearched_ = false;
    networkSearched_ = false;
    discovery_.searchLocal();
    if (networkScanners)
        discovery_.searchNetwork();
    else
        networkSearched_ = true;
    showStatus();
}

void DeviceBrowserPanel::localDone(const DeviceList& found, bool succeeded)
{
    // A failed periodic search changes nothing; a failed refresh empties the group.
    if (succeeded || refreshing_)
        localFound_ = found;
    localSearched_ = true;
    showDevices();
    if (networkSearched_)
        refreshing_ = false;
}

void DeviceBrowserPanel::networkDone(const DeviceList& found, bool succeeded)
{
    if (succeeded || refreshing_)
        networkFound_ = found;
    networkSearched_ = true;
    showDevices();
    if (localSearched_)
        refreshing_ = false;
}

void DeviceBrowserPanel::showDevices()
{
    DeviceList found = localFound_;
    found.insert(found.end(), networkFound_.begin(), networkFound_.end());
    DeviceGroups groups = catalogDevices(found);
    if (!localScanners)
        groups.local.clear();
    if (!networkScanners)
        groups.network.clear();
    // The device in use stays while it is selected, unless a search the
    // person asked for no longer finds it: a busy device may not answer a
    // background search.
    if (!selectedName_.empty() && !groups.find(selectedName_) && !refreshing_) {
        if (const ScannerDevice* kept = shown_.find(selectedName_))
            (isNetworkDevice(*kept) ? groups.network : groups.local).push_back(*kept);
    }
    shown_ = groups;

    const QSignalBlocker blocker(list_);
    list_->clear();
    const auto addGroup = [&](const QString& title, const DeviceList& devices, QStyle::StandardPixmap icon) {
        if (devices.empty())
            return;
        auto* header = new QListWidgetItem(title, list_);
        header->setFlags(Qt::ItemIsEnabled);
        QFont bold = header->font();
        bold.setBold(true);
        header->setFont(bold);
        for (const ScannerDevice& device : devices) {
            // Plain text whatever the peer put in its strings.
            auto* item = new QListWidgetItem(style()->standardIcon(icon),
                                             QString::fromStdString(deviceLabel(device)), list_);
            item->setData(deviceNameRole, QString::fromStdString(device.name));
            item->setToolTip(QString::fromStdString(device.name).toHtmlEscaped());
            if (device.name == selectedName_)
                item->setSelected(true);
        }
    };
    addGroup(tr("This computer"), shown_.local, QStyle::SP_ComputerIcon);
    addGroup(tr("Network"), shown_.network, QStyle::SP_DriveNetIcon);
    showStatus();
    if (!selectedName_.empty() && !shown_.find(selectedName_))
        selectionChanged();
}

void DeviceBrowserPanel::showStatus()
{
    const bool localPending = !localSearched_;
    const bool networkPending = discovery_.searchingNetwork() && !networkSearched_;
    refreshButton_->setEnabled(!localPending);
    if (localPending)
        setStatusText(status_, tr("Searching for scanners\u2026"));
    else if (networkPending)
        setStatusText(status_, shown_.empty() ? tr("Searching the network for scanners\u2026")
                                        : tr("%1 found; still searching the network\u2026").arg(shown_.size()));
    else if (shown_.empty())
        setStatusText(status_, tr("No scanners found. Check that the scanner is switched on and connected to this "
                            "computer or the network, then press Refresh."));
    else if (shown_.size() == 1)
        setStatusText(status_, tr("1 scanner found."));
    else
        setStatusText(status_, tr("%1 scanners found.").arg(shown_.size()));
}

void DeviceBrowserPanel::selectionChanged()
{
    const QList<QListWidgetItem*> items = list_->selectedItems();
    const QString name = items.isEmpty() ? QString() : items.front()->data(deviceNameRole).toString();
    const ScannerDevice* device = name.isEmpty() ? nullptr : shown_.find(name.toStdString());
    selectedName_ = device ? device->name : std::string();
    if (delegate)
        delegate->deviceBrowserViewSelectionDidChange(owner_, device);
}

}
