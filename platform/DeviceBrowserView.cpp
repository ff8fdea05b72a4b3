/*
 * Lists devices for the user to pick one from. The view passes its settings on to a panel, and the
 * panel sends a numbered request to the shared session, whose signals bring back a device list or
 * an error. A reply is taken only if it carries the latest number, so the answer to a superseded
 * search is dropped. An accepted list is filtered by the panel's flags and copied beside the list
 * widget, and the former selection is restored by device name.
 */
#include "platform/DeviceBrowserView.h"

#include "platform/DeviceBrowserPanel.h"
#include "scan/DeviceClassification.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace platform {

DeviceBrowserView::DeviceBrowserView() : View(new DeviceBrowserPanel(*this))
{
    panel_ = static_cast<DeviceBrowserPanel*>(widget());
    // The flags are read when the list arrives, not when the search is requested.
    panel_->refresh();
}

DeviceBrowserView::~DeviceBrowserView() = default;

void DeviceBrowserView::setDisplaysLocalCameras(bool displays)
{
    // Both camera setters feed this one flag, so a false from one must not undo a true from the
    // other.
    panel_->cameras = panel_->cameras || displays;
}

void DeviceBrowserView::setDisplaysNetworkCameras(bool displays)
{
    panel_->cameras = panel_->cameras || displays;
}

void DeviceBrowserView::setDisplaysLocalScanners(bool displays)
{
    // Rows already shown stay as they are; the flag counts from the next device list on.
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
    : owner_(owner), list_(new QListWidget), status_(new QLabel), refreshButton_(new QPushButton(tr("Refresh")))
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

    auto& session = SaneSession::instance();
    connect(&session, &SaneSession::devicesListed, this, &DeviceBrowserPanel::showDevices);
    connect(&session, &SaneSession::deviceListFailed, this, &DeviceBrowserPanel::showListingError);
    connect(list_, &QListWidget::itemSelectionChanged, this, &DeviceBrowserPanel::selectionChanged);
    connect(refreshButton_, &QPushButton::clicked, this, &DeviceBrowserPanel::refresh);
}

void DeviceBrowserPanel::refresh()
{
    // Stored before the request goes out, so that replies to earlier searches stop matching.
    listJob_ = SaneSession::instance().nextJob();
    status_->setText(tr("Searching for scanners\u2026"));
    // Both reply handlers enable the button again, but only for the current job number.
    refreshButton_->setEnabled(false);
    SaneSession::instance().requestDeviceList(listJob_);
}

bool DeviceBrowserPanel::displays(const ScannerDevice& device) const
{
    // The camera flag alone decides here, whether the device is local or on the network.
    if (!isScannerDevice(device))
        return cameras;
    return isNetworkDevice(device) ? networkScanners : localScanners;
}

void DeviceBrowserPanel::showDevices(int job, const DeviceList& devices)
{
    if (job != listJob_)
        return;
    refreshButton_->setEnabled(true);
    DeviceList kept;
    for (const ScannerDevice& device : devices) {
        if (displays(device))
            kept.push_back(device);
    }

    const std::string previouslySelected = selectedName_;
    {
        // Clearing and reselecting would otherwise run selectionChanged() halfway through, which
        // would empty selectedName_ and report a lost selection to the delegate.
        const QSignalBlocker blocker(list_);
        list_->clear();
        shown_ = kept;
        for (const ScannerDevice& device : shown_) {
            auto* item = new QListWidgetItem(QString::fromStdString(deviceLabel(device)), list_);
            item->setToolTip(QString::fromStdString(device.name).toHtmlEscaped());
            if (device.name == previouslySelected)
                item->setSelected(true);
        }
    }
    if (shown_.empty())
        status_->setText(tr("No scanners found. Check that the scanner is switched on and connected, "
                            "then press Refresh."));
    else if (shown_.size() == 1)
        status_->setText(tr("1 scanner found."));
    else
        status_->setText(tr("%1 scanners found.").arg(shown_.size()));
    // The selected device is gone from the new list. The blocked signals reported nothing, so this
    // call clears selectedName_ and hands the delegate a null device.
    if (!previouslySelected.empty() && list_->selectedItems().isEmpty())
        selectionChanged();
}

void DeviceBrowserPanel::showListingError(int job, const ScanError& error)
{
    if (job != listJob_)
        return;
    refreshButton_->setEnabled(true);
    status_->setText(tr("The search for scanners failed."));
    if (delegate)
        delegate->deviceBrowserViewDidEncounterError(owner_, error);
}

void DeviceBrowserPanel::selectionChanged()
{
    const QList<QListWidgetItem*> items = list_->selectedItems();
    const int row = items.isEmpty() ? -1 : list_->row(items.front());
    const bool selected = row >= 0 && row < static_cast<int>(shown_.size());
    selectedName_ = selected ? shown_[static_cast<std::size_t>(row)].name : std::string();
    // The pointer leads into shown_, so it holds only until the next accepted list replaces that.
    if (delegate)
        delegate->deviceBrowserViewSelectionDidChange(owner_, selected ? &shown_[static_cast<std::size_t>(row)] : nullptr);
}

}
