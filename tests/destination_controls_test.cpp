/*
 * Checks that the folder and open-when-saved controls stay hidden in the scan window, appear when
 * asked for, and act only when both offered and ticked. OpenedUrls replaces the desktop's handler
 * for file URLs, so no application starts.
 */
#include "app/ScanController.h"
#include "ui/DestinationControls.h"
#include "ui/ScannerDeviceView.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Returns the first match below root, not root itself. The tests depend on these accessible names,
// so renaming a control breaks them.
QWidget* findNamed(QWidget* root, const QString& name)
{
    for (QWidget* child : root->findChildren<QWidget*>()) {
        if (child->accessibleName() == name)
            return child;
    }
    return nullptr;
}

// Stands in for the desktop: records what would have been opened.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // Qt calls this by the name given to setUrlHandler(), so it must remain a slot called "open".
    void open(const QUrl& url) { urls.push_back(url); }
};

}

TEST(DestinationControls, TheScanWindowOffersNeitherTheFolderNorAnApplication)
{
    ScanController controller("/tmp/scans", "t", "Insert");
    controller.show();
    QWidget* view = controller.scannerView().widget();
    for (const char* name : {"Save scans in", "Choose a folder", "Open each scan when it is saved"}) {
        QWidget* control = findNamed(view, name);
        ASSERT_NE(control, nullptr) << name;
        // Asks whether the control would show if the view did, which does not depend on the window
        // being on screen.
        EXPECT_FALSE(control->isVisibleTo(view)) << name;
    }
}

TEST(DestinationControls, WhenAskedForTheyShowTheFolderAsPlainText)
{
    ui::ScannerDeviceView view;
    // Read as rich text, the tags would vanish from the path.
    view.setDownloadsDirectory("/tmp/<b>scans</b>");
    view.setDisplaysDownloadsDirectoryControl(true);
    view.setDisplaysPostProcessApplicationControl(true);
    // isVisible() is true only once the ancestors are shown too.
    view.widget()->show();
    auto* folder = qobject_cast<QLabel*>(findNamed(view.widget(), "Save scans in"));
    ASSERT_NE(folder, nullptr);
    EXPECT_TRUE(folder->isVisible());
    EXPECT_EQ(folder->textFormat(), Qt::PlainText);
    EXPECT_TRUE(folder->text().contains("/tmp/<b>scans</b>"));
    EXPECT_TRUE(findNamed(view.widget(), "Choose a folder")->isVisible());
    EXPECT_TRUE(findNamed(view.widget(), "Open each scan when it is saved")->isVisible());
}

TEST(DestinationControls, ASavedScanIsOpenedOnlyWhenOfferedAndChecked)
{
    OpenedUrls opened;
    QDesktopServices::setUrlHandler("file", &opened, "open");
    ui::DestinationControls controls;
    auto* openEach = controls.findChild<QCheckBox*>();
    ASSERT_NE(openEach, nullptr);

    openEach->setChecked(true);
    controls.scanSaved("/tmp/scan.png");
    EXPECT_TRUE(opened.urls.isEmpty()) << "not offered, so never acted on";

    controls.setDisplaysOpenControl(true);
    openEach->setChecked(false);
    controls.scanSaved("/tmp/scan.png");
    EXPECT_TRUE(opened.urls.isEmpty());

    openEach->setChecked(true);
    controls.scanSaved("/tmp/scan-2.png");
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls.front(), QUrl::fromLocalFile("/tmp/scan-2.png"));
    // The handler refers to a local object, so it is removed before that object goes.
    QDesktopServices::unsetUrlHandler("file");
}

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "destination_controls_test.moc"
