// The scanner list with SANE's virtual scanners: its switches decide what it
// lists, and a search that finds the same devices leaves its rows alone.
#include "ui/DeviceBrowserView.h"
#include "test_time.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Notes each selection the view reports, in order. No device is noted as an empty string, so a
// cleared selection leaves an entry as well.
struct Heard : ui::DeviceBrowserViewDelegate {
    std::vector<std::string> selections;
    void deviceBrowserViewSelectionDidChange(ui::DeviceBrowserView&, const ScannerDevice* device) override
    {
        selections.push_back(device ? device->name : "");
    }
    void deviceBrowserViewDidEncounterError(ui::DeviceBrowserView&, const ScanError&) override {}
};

template <typename Condition>
bool eventually(Condition condition)
{
    return test_time::eventually(condition, std::chrono::seconds(20), [] {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
}

QStringList rows(const QListWidget& list)
{
    QStringList texts;
    for (int i = 0; i < list.count(); ++i)
        texts << list.item(i)->text();
    return texts;
}

// Each test gets a new view and a new record. The tests need SANE's test backend set up with two
// devices, test:0 and test:1.
class Browser : public ::testing::Test {
protected:
    void SetUp() override { browser.setDelegate(&heard); }
    QListWidget& list() { return *browser.widget()->findChild<QListWidget*>(); }

    // Both searches (this computer and the network) are back.
    bool searched()
    {
        // "earching" matches the word with a capital or a small s. Without a status label the
        // answer is false, so a wait runs into its deadline instead of passing.
        for (const QLabel* label : browser.widget()->findChildren<QLabel*>()) {
            if (label->accessibleName() == "Search status")
                return !label->text().contains("earching");
        }
        return false;
    }

    ui::DeviceBrowserView browser;
    Heard heard;
};

}

TEST_F(Browser, TheSwitchesDriveTheFilter)
{
    // Local and network get opposite values, and so do cameras and scanners, so a switch wired to
    // its neighbour's field would show.
    browser.setDisplaysLocalCameras(true);
    browser.setDisplaysNetworkCameras(false);
    browser.setDisplaysLocalScanners(false);
    browser.setDisplaysNetworkScanners(true);
    const DeviceFilter& filter = browser.filter();
    EXPECT_TRUE(filter.localCameras);
    EXPECT_FALSE(filter.networkCameras);
    EXPECT_FALSE(filter.localScanners);
    EXPECT_TRUE(filter.networkScanners);
    // The virtual scanners are local scanners: with that switch off none shows.
    browser.refresh();
    ASSERT_TRUE(eventually([&] { return searched(); }));
    EXPECT_EQ(list().count(), 0);
    EXPECT_TRUE(heard.selections.empty());
    browser.setDisplaysLocalScanners(true);
    browser.refresh();
    ASSERT_TRUE(eventually([&] { return searched(); }));
    // Two scanners and the heading row above them.
    EXPECT_EQ(list().count(), 3);
}

TEST_F(Browser, ListsTheScannersAndSelectsTheFirstForThePerson)
{
    // The test does not call refresh(): the view makes its first search by itself.
    ASSERT_TRUE(eventually([&] { return list().count() == 3; }));
    EXPECT_EQ(rows(list()), (QStringList{"This computer", "Noname frontend-tester (test:0)",
                                         "Noname frontend-tester (test:1)"}));
    ASSERT_TRUE(eventually([&] { return !heard.selections.empty(); }));
    EXPECT_EQ(heard.selections, (std::vector<std::string>{"test:0"}));
    // Row 0 is the heading "This computer", so the first scanner is in row 1.
    EXPECT_EQ(list().currentRow(), 1);
}

TEST_F(Browser, ASearchThatFindsTheSameDevicesLeavesTheRowsAlone)
{
    ASSERT_TRUE(eventually([&] { return list().count() == 3 && !heard.selections.empty(); }));
    // Moves off the row the view picks by itself; a rebuilt list that selected the first scanner
    // again would be noticed.
    list().setCurrentRow(2);
    ASSERT_EQ(heard.selections.back(), "test:1");
    std::vector<QListWidgetItem*> before;
    for (int i = 0; i < list().count(); ++i)
        before.push_back(list().item(i));
    // Comparing items shows whether rows were replaced; the counters also catch a row that was
    // added and taken out again in between.
    int inserted = 0;
    int removed = 0;
    QObject::connect(list().model(), &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
    QObject::connect(list().model(), &QAbstractItemModel::rowsRemoved, [&] { ++removed; });
    const std::size_t selections = heard.selections.size();

    browser.refresh();
    // The status must already say searching when refresh() returns, or the wait below would pass
    // on the previous search.
    ASSERT_FALSE(searched());
    ASSERT_TRUE(eventually([&] { return searched(); }));

    for (int i = 0; i < list().count(); ++i)
        EXPECT_EQ(list().item(i), before[static_cast<std::size_t>(i)]) << "row " << i << " was made anew";
    EXPECT_EQ(inserted + removed, 0);
    EXPECT_EQ(list().currentRow(), 2);
    EXPECT_TRUE(list().item(2)->isSelected());
    EXPECT_EQ(heard.selections.size(), selections) << "the delegate heard of a selection that did not change";
}

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
