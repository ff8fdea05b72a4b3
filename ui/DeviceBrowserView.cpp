#include "ui/DeviceBrowserView.h"

#include "ui/DeviceBrowserPanel.h"
#include "ui/StatusLine.h"
#include "scan/DeviceClassification.h"
#include "scan/DeviceTwins.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace ui {

namespace {
// Milliseconds between background searches: 5 seconds for local ones, 60 seconds for the network.
constexpr int localWatchMs = 5'000;
constexpr int networkWatchMs = 60'000;
constexpr int deviceNameRole = Qt::UserRole + 1;
// What a row stands for: a heading or a device, so that a search that finds
// the same devices finds the same rows.
constexpr int rowKeyRole = Qt::UserRole + 2;

struct Row {
    QString key;
    QString text;
    QString deviceName;  // empty for a heading
    QStyle::StandardPixmap icon = QStyle::SP_ComputerIcon;
};

// Flattens the groups into headings and devices. Labels are made for both groups together, so that
// they can be told apart across the whole list, and next runs through them in the same order:
// local first, then network. Two local devices and one network device use labels 0, 1 and 2 and
// give five rows. An empty group gets no heading.
std::vector<Row> rowsFor(const DeviceGroups& groups)
{
    DeviceList all = groups.local;
    all.insert(all.end(), groups.network.begin(), groups.network.end());
    const std::vector<std::string> labels = distinctLabels(all);
    std::vector<Row> rows;
    std::size_t next = 0;
    const auto addGroup = [&](const QString& key, const QString& title, const DeviceList& devices,
                              QStyle::StandardPixmap icon) {
        if (devices.empty())
            return;
        rows.push_back({key, title, {}, icon});
        for (const ScannerDevice& device : devices) {
            const QString name = QString::fromStdString(device.name);
            rows.push_back({"device:" + name, QString::fromStdString(labels[next++]), name, icon});
        }
    };
    addGroup("heading:local", DeviceBrowserPanel::tr("This computer"), groups.local, QStyle::SP_ComputerIcon);
    addGroup("heading:network", DeviceBrowserPanel::tr("Network"), groups.network, QStyle::SP_DriveNetIcon);
    return rows;
}

QListWidgetItem* makeItem(const Row& row, const QStyle& style)
{
    auto* item = new QListWidgetItem;
    item->setData(rowKeyRole, row.key);
    if (row.deviceName.isEmpty()) {
        // Enabled but not selectable, so that a heading cannot become the chosen device.
        item->setFlags(Qt::ItemIsEnabled);
        QFont bold = item->font();
        bold.setBold(true);
        item->setFont(bold);
    } else {
        item->setIcon(style.standardIcon(row.icon));
        item->setData(deviceNameRole, row.deviceName);
    }
    return item;
}

// The row key contains the device name, so if the text of a row is unchanged, its tooltip and
// description are too.
void showText(QListWidgetItem& item, const Row& row)
{
    // Plain text whatever the peer put in its strings; a long name is elided
    // on screen and whole in the tooltip and for assistive technology.
    if (item.text() == row.text)
        return;
    item.setText(row.text);
    if (row.deviceName.isEmpty())
        return;
    // A label without the device name gets it appended: "Flatbed" for "net:one" becomes "Flatbed
    // (net:one)".
    const QString whole = row.text.contains(row.deviceName) ? row.text : row.text + " (" + row.deviceName + ")";
    // Qt guesses whether a tooltip is rich text. Making it rich on purpose and escaping the
    // content shows the peer's characters literally.
    item.setToolTip("<p style='white-space:pre-wrap'>" + whole.toHtmlEscaped() + "</p>");
    item.setData(Qt::AccessibleDescriptionRole, whole);
}
}

DeviceBrowserView::DeviceBrowserView() : View(new DeviceBrowserPanel(*this))
{
    panel_ = static_cast<DeviceBrowserPanel*>(widget());
}

DeviceBrowserView::~DeviceBrowserView() = default;

// Like the three setters below, this changes the filter alone. The list follows when the next
// search result arrives or refresh() is called.
void DeviceBrowserView::setDisplaysLocalCameras(bool displays)
{
    panel_->filter.localCameras = displays;
}

void DeviceBrowserView::setDisplaysNetworkCameras(bool displays)
{
    panel_->filter.networkCameras = displays;
}

void DeviceBrowserView::setDisplaysLocalScanners(bool displays)
{
    panel_->filter.localScanners = displays;
}

void DeviceBrowserView::setDisplaysNetworkScanners(bool displays)
{
    panel_->filter.networkScanners = displays;
}

const DeviceFilter& DeviceBrowserView::filter() const
{
    return panel_->filter;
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
      status_(newStatusLine(tr("Search status"))),
      refreshButton_(new QPushButton(tr("&Refresh"))),
      localWatch_(new QTimer(this)),
      networkWatch_(new QTimer(this))
{
    list_->setAccessibleName(tr("Scanners"));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setTextElideMode(Qt::ElideMiddle);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setUniformItemSizes(true);
    refreshButton_->setAccessibleName(tr("Refresh"));
    refreshButton_->setAutoDefault(true);

    auto* heading = new QLabel(tr("Scan&ners"));
    heading->setBuddy(list_);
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
    // The filter is read at each timeout, so a later change to it needs no restart of the timer.
    connect(networkWatch_, &QTimer::timeout, this, [this] {
        if (filter.needsNetworkSearch())
            discovery_.searchNetwork();
    });
    localWatch_->start(localWatchMs);
    networkWatch_->start(networkWatchMs);
    showStatus();
}

// The first search starts once the list is on the screen: the processes it
// starts would otherwise take the processor from the window manager and the
// display server while they put the window up.
void DeviceBrowserPanel::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (!searchedOnce_) {
        // Set before the refresh is queued, so that further paints in the meantime do not queue
        // another one.
        searchedOnce_ = true;
        QTimer::singleShot(0, this, &DeviceBrowserPanel::refresh);
    }
}

void DeviceBrowserPanel::refresh()
{
    // Also covers a refresh asked for before the first paint, which then does not start a second
    // one.
    searchedOnce_ = true;
    refreshing_ = true;
    localSearched_ = false;
    networkSearched_ = false;
    discovery_.searchLocal();
    // Without a network search its flag is set at once; otherwise localDone() could not end the
    // refresh.
    if (filter.needsNetworkSearch())
        discovery_.searchNetwork();
    else
        networkSearched_ = true;
    showStatus();
}

void DeviceBrowserPanel::localDone(const DeviceList& found, const LocalPresence& presence, bool succeeded)
{
    // A failed periodic search changes nothing; a failed refresh empties the group.
    if (succeeded || refreshing_) {
        localFound_ = found;
        presence_ = presence;
    }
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
    DeviceGroups groups = catalogDevices(found, filter, selectedName_);
    // The device in use stays while it is selected, unless a search the
    // person asked for no longer finds it: a busy device may not answer a
    // background search.
    if (!selectedName_.empty() && !groups.find(selectedName_) && !refreshing_) {
        if (const ScannerDevice* kept = shown_.find(selectedName_)) {
            // Its twins found meanwhile stay hidden behind it.
            for (DeviceList* group : {&groups.local, &groups.network})
                std::erase_if(*group, [&](const ScannerDevice& device) { return areTwins(device, *kept); });
            (isNetworkDevice(*kept) ? groups.network : groups.local).push_back(*kept);
        }
    }
    shown_ = groups;
    showRows();
    showStatus();
    if (!selectedName_.empty() && !shown_.find(selectedName_))
        selectionChanged();
    else if (awaitingFirstSelection_)
        selectFirstDevice();
}

void DeviceBrowserPanel::showRows()
{
    // Only rows that changed are touched: a keyboard user keeps their place,
    // and a screen reader hears only what is new.
    const std::vector<Row> rows = rowsFor(shown_);
    // Otherwise a change halfway through would run selectionChanged(), which overwrites
    // selectedName_ while the rows below are still compared with it.
    const QSignalBlocker blocker(list_);
    const auto keyAt = [this](int index) { return list_->item(index)->data(rowKeyRole).toString(); };
    // Runs backwards because taking a row out shifts those after it. takeItem() gives up
    // ownership, hence the delete.
    for (int index = list_->count() - 1; index >= 0; --index) {
        const QString key = keyAt(index);
        if (std::none_of(rows.begin(), rows.end(), [&](const Row& row) { return row.key == key; }))
            delete list_->takeItem(index);
    }
    // Rows before index are already in place. If the wanted key sits further down, that item is
    // moved up; if not, a new one is made. From A, C, B to A, B, C, index 1 finds B at 2 and moves
    // it to 1, which leaves C at 2.
    for (int index = 0; index < static_cast<int>(rows.size()); ++index) {
        const Row& row = rows[static_cast<std::size_t>(index)];
        QListWidgetItem* item = index < list_->count() ? list_->item(index) : nullptr;
        if (!item || keyAt(index) != row.key) {
            int later = index + 1;
            while (later < list_->count() && keyAt(later) != row.key)
                ++later;
            item = later < list_->count() ? list_->takeItem(later) : makeItem(row, *style());
            list_->insertItem(index, item);
        }
        showText(*item, row);
        // Taking out the selected row can make Qt select a neighbour. This puts the selection back
        // to selectedName_, or to nothing if that device is gone.
        const bool selected = !row.deviceName.isEmpty() && row.deviceName.toStdString() == selectedName_;
        if (item->isSelected() != selected)
            item->setSelected(selected);
    }
}

void DeviceBrowserPanel::selectFirstDevice()
{
    // A person with one scanner can press Scan straight away.
    const DeviceList& group = shown_.local.empty() ? shown_.network : shown_.local;
    if (group.empty())
        return;
    for (int index = 0; index < list_->count(); ++index) {
        QListWidgetItem* item = list_->item(index);
        // Matched by name because headings take up rows too; a heading has no device name and does
        // not match.
        if (item->data(deviceNameRole).toString().toStdString() == group.front().name) {
            // Signals are no longer blocked, so this reaches selectionChanged(), which informs the
            // delegate and clears awaitingFirstSelection_.
            list_->setCurrentItem(item);
            return;
        }
    }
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
        setStatusText(status_, emptyListText());
    else if (shown_.size() == 1)
        setStatusText(status_, tr("1 scanner found."));
    else
        setStatusText(status_, tr("%1 scanners found.").arg(shown_.size()));
}

void DeviceBrowserPanel::selectionChanged()
{
    const QList<QListWidgetItem*> items = list_->selectedItems();
    const QString name = items.isEmpty() ? QString() : items.front()->data(deviceNameRole).toString();
    // The pointer leads into shown_, which the next showDevices() replaces, so the delegate must
    // not keep it.
    const ScannerDevice* device = name.isEmpty() ? nullptr : shown_.find(name.toStdString());
    selectedName_ = device ? device->name : std::string();
    if (device)
        awaitingFirstSelection_ = false;
    if (delegate)
        delegate->deviceBrowserViewSelectionDidChange(owner_, device);
}

}
