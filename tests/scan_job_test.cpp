// The scan-to-file path against SANE's virtual scanner, without a window:
// the files a scan leaves, from a flatbed, a feeder and chosen areas.
#include "held_pages.h"
#include "scan_job_fixture.h"
#include "pages/text/TextStage.h"
#include "sane/SanePreview.h"
#include "scan/ScanArea.h"

#include <QImage>

#include <tiffio.h>

#include <cstdlib>
#include <fstream>
#include <thread>

TEST_F(ScanJob, AFlatbedPageBecomesOneImageOfTheScanAreaSize)
{
    set("resolution", std::vector<double>{100});
    set("mode", std::string("Color"));
    set("test-picture", std::string("Color pattern"));
    EXPECT_EQ(scan(), ScanOutcome::Completed);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0], folder / "scan.png");
    EXPECT_TRUE(errors.empty());
    const QImage image(QString::fromStdString(saved[0].string()));
    ASSERT_FALSE(image.isNull());
    // 80 by 100 mm at 100 dpi.
    EXPECT_NEAR(image.width(), 315, 1);
    // Pixels are mm / 25.4 * dpi: 80 mm gives 314.96 and 100 mm gives 393.70. The margin of one
    // pixel allows for rounding in either direction.
    EXPECT_NEAR(image.height(), 394, 1);
    EXPECT_FALSE(image.allGray());
    ASSERT_FALSE(progress.empty());
    // The last report has to be exactly 1.0, so a progress bar ends full and not merely close to
    // it.
    EXPECT_EQ(progress.back(), 1.0);
}

TEST_F(ScanJob, NamesNeverReplaceFilesAlreadyThere)
{
    {
        // Each stream is a temporary that closes at the end of its statement, so the text is on
        // disk before the first scan looks for a free name.
        std::ofstream(folder / "scan.png") << "keep me";
        std::ofstream(folder / "scan.jpg") << "keep me too";
    }
    request.format = ImageFormat::Jpeg;
    EXPECT_EQ(scan(), ScanOutcome::Completed);
    request.format = ImageFormat::Png;
    EXPECT_EQ(scan(), ScanOutcome::Completed);
    ASSERT_EQ(saved.size(), 2u);
    // A name is taken only if the same extension is there too. The JPEG finds scan.jpg and moves
    // on to scan-2.jpg; the PNG finds scan.png and becomes scan-2.png, although scan-2.jpg exists
    // by then.
    EXPECT_EQ(saved[0].filename(), "scan-2.jpg");
    EXPECT_EQ(saved[1].filename(), "scan-2.png");
    std::ifstream kept(folder / "scan.png");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");
    EXPECT_FALSE(QImage(QString::fromStdString(saved[0].string())).isNull());
}

TEST_F(ScanJob, AFeederGivesOneFilePerPageUntilItIsEmpty)
{
    set("source", std::string("Automatic Document Feeder"));
    request.batch = true;
    // The virtual feeder holds ten pages. Running out after at least one page is the normal end of
    // a batch, with an outcome of its own and no error.
    EXPECT_EQ(scan(), ScanOutcome::FeederEmpty);
    ASSERT_EQ(saved.size(), 10u);
    EXPECT_EQ(saved[0].filename(), "scan.png");
    // The first page has no number, so index 1 is scan-2.png and index 9 is scan-10.png.
    for (std::size_t i = 1; i < saved.size(); ++i)
        EXPECT_EQ(saved[i].filename(), "scan-" + std::to_string(i + 1) + ".png");
    EXPECT_TRUE(errors.empty());

    // The attempt that found the feeder empty must not leave an eleventh file behind.
    EXPECT_EQ(folderEntries().size(), 10u);
}

TEST_F(ScanJob, AFeederBatchIntoOneFile)
{
    set("source", std::string("Automatic Document Feeder"));
    set("resolution", std::vector<double>{75});
    request.batch = true;
    request.oneFile = true;
    request.format = ImageFormat::Tiff;
    EXPECT_EQ(scan(), ScanOutcome::FeederEmpty);
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(saved.size(), 1u) << "one report for the whole batch";
    EXPECT_EQ(saved[0], folder / "scan.tiff");
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"scan.tiff"});
    TIFF* tiff = TIFFOpen(saved[0].c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    // A TIFF stores each page as a directory of its own, so ten directories mean ten pages.
    EXPECT_EQ(TIFFNumberOfDirectories(tiff), 10);
    // TIFFGetField leaves the variable alone when the tag is absent, so starting from 0 makes a
    // missing resolution fail the comparison.
    float resolution = 0;
    TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &resolution);
    EXPECT_FLOAT_EQ(resolution, 75);
    TIFFClose(tiff);
}

TEST_F(ScanJob, AOneFileBatchThatFailsAtOnceLeavesNothing)
{
    set("source", std::string("Automatic Document Feeder"));
    set("read-return-value", std::string("SANE_STATUS_JAMMED"));
    request.batch = true;
    request.oneFile = true;
    request.format = ImageFormat::Pdf;
    // The very first read fails, so there is no page worth keeping: the one file of the batch must
    // be neither reported nor left in the folder.
    EXPECT_EQ(scan(), ScanOutcome::Jammed);
    EXPECT_TRUE(saved.empty());
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_TRUE(folderEntries().empty());
}

TEST_F(ScanJob, AnEmptyFeederAtTheStartIsAnErrorNotASilentNothing)
{
    set("source", std::string("Automatic Document Feeder"));
    // Ten single scans use up the ten pages. The handle stays open throughout, so the feeder keeps
    // its count from one job to the next, and each job ends as Completed because it got its page.
    for (int page = 1; page <= 10; ++page)
        ASSERT_EQ(scan(), ScanOutcome::Completed) << page;
    EXPECT_TRUE(errors.empty());
    request.batch = true;
    // Here not even the first page is there, which gives NoDocuments and an error. FeederEmpty is
    // kept for a batch that has already delivered something.
    EXPECT_EQ(scan(), ScanOutcome::NoDocuments);
    EXPECT_EQ(saved.size(), 10u);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].failureReason.find("no paper"), std::string::npos);
}

TEST_F(ScanJob, FolderFaultsAreReportedAgainstTheFolder)
{
    fs::path plainFile = folder / "plain";
    std::ofstream(plainFile) << "x";
    // A folder that does not exist is an error, not something the job creates. A regular file in
    // place of the folder must be told apart from that by its errno value.
    const std::vector<std::pair<fs::path, int>> cases{
        {folder / "missing", ENOENT},
        {plainFile, ENOTDIR},
    };
    for (const auto& [target, errorNumber] : cases) {
        errors.clear();
        request.folder = target;
        EXPECT_TRUE(isError(scan())) << target;
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].domain, folderErrorDomain);
        EXPECT_EQ(errors[0].code, errorNumber);
        EXPECT_TRUE(saved.empty());
    }
    // The device is left usable.
    request.folder = folder;
    errors.clear();
    // The same open handle is used again, so a job refused because of its folder must not leave a
    // scan hanging on the device.
    EXPECT_EQ(scan(), ScanOutcome::Completed);
}

TEST_F(ScanJob, CancelStopsASlowScanLeavesNoFileAndTheNextScanWorks)
{
    set("resolution", std::vector<double>{300});
    set("read-delay", true);
    set("read-delay-duration", std::vector<double>{50000});
    double reached = 0;
    ScanJobEvents events;
    events.progress = [&](double fraction) {
        reached = fraction;
        // Cancelled from another thread half way through, as the window
        // does; the scan is held here until the cancel is made.
        if (fraction >= 0.5 && !cancel)
            std::thread([&] {
                cancel = true;
                sane_cancel(handle);
            }).join();
    };
    events.pageSaved = [this](const fs::path& file) { saved.push_back(file); };
    events.failed = [this](const ScanError& error) { errors.push_back(error); };
    EXPECT_EQ(runScanJob(handle, request, cancel, events), ScanOutcome::Cancelled);
    EXPECT_GE(reached, 0.5);
    EXPECT_LT(reached, 1.0);
    EXPECT_TRUE(saved.empty());
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(folderEntries().empty());

    cancel = false;
    set("read-delay", false);
    EXPECT_EQ(scan(), ScanOutcome::Completed);
    EXPECT_EQ(saved.size(), 1u);
}

TEST_F(ScanJob, APreviewThenAChosenAreaGivesAFileOfThatArea)
{
    set("resolution", std::vector<double>{150});
    std::vector<QImage> updates;
    const PreviewResult preview =
        runPreview(handle, "test", cancel, [&](const QImage& soFar) { updates.push_back(soFar); });
    ASSERT_EQ(preview.outcome, ScanOutcome::Completed);
    // The whole 200 mm bed at a low resolution, and the options put back.
    EXPECT_NEAR(preview.image.width(), preview.image.height(), 1);
    // 200 mm at 50 dpi is 393.7 pixels, while 75 dpi would already give 590.6, so the limit of 400
    // holds the preview to about 50 dpi.
    EXPECT_LT(preview.image.width(), 400);
    const OptionList after = readOptions(handle);
    // The preview scans with settings of its own, so the 150 dpi chosen before must be found again
    // afterwards.
    EXPECT_EQ(std::get<std::vector<double>>(findOption(after, "resolution")->value).front(), 150);
    // A BedArea holds left, top, right and bottom as fractions of the bed. The area before the
    // preview was 80 by 100 mm, which on 200 mm is 0.4 and 0.5.
    EXPECT_EQ(currentBedArea(after), (BedArea{0, 0, 0.4, 0.5}));

    // 50 by 20 mm from (20, 40).
    for (const OptionSetting& setting : bedAreaSettings(after, {0.1, 0.2, 0.35, 0.3}))
        ASSERT_EQ(writeOption(handle, setting.option, setting.value).status, SANE_STATUS_GOOD);
    ASSERT_EQ(scan(), ScanOutcome::Completed);
    const QImage image(QString::fromStdString(saved.at(0).string()));
    // Fractions 0.1 to 0.35 across are 20 to 70 mm, and 0.2 to 0.3 down are 40 to 60 mm. At 150
    // dpi that makes 295.3 by 118.1 pixels.
    EXPECT_NEAR(image.width(), 50 / 25.4 * 150, 1);
    EXPECT_NEAR(image.height(), 20 / 25.4 * 150, 1);
}

TEST_F(ScanJob, ItemsGiveOneFileEachOfTheirOwnAreaInTurn)
{
    set("resolution", std::vector<double>{100});
    const OptionList options = readOptions(handle);
    // 40 by 30 mm, then 20 by 60 mm, on the 200 mm bed.
    const std::vector<BedArea> items{{0.05, 0.05, 0.25, 0.2}, {0.5, 0.3, 0.6, 0.6}};
    for (const BedArea& area : items)
        request.itemAreas.push_back({bedAreaSettings(options, area), {}});
    request.batch = true;
    ASSERT_EQ(scan(), ScanOutcome::Completed);
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_TRUE(errors.empty());
    const QImage first(QString::fromStdString(saved[0].string()));
    const QImage second(QString::fromStdString(saved[1].string()));
    EXPECT_EQ(saved[1].filename(), "scan-2.png");
    EXPECT_NEAR(first.width(), 40 / 25.4 * 100, 1);
    EXPECT_NEAR(first.height(), 30 / 25.4 * 100, 1);
    EXPECT_NEAR(second.width(), 20 / 25.4 * 100, 1);
    EXPECT_NEAR(second.height(), 60 / 25.4 * 100, 1);
}

TEST_F(ScanJob, AnItemWhoseAreaIsRefusedKeepsTheItemsBefore)
{
    const OptionList options = readOptions(handle);
    request.itemAreas.push_back({bedAreaSettings(options, {0.05, 0.05, 0.25, 0.2}), {}});
    // An option the device does not have: the second item cannot be set.
    std::vector<OptionSetting> refused = bedAreaSettings(options, {0.5, 0.3, 0.6, 0.6});
    refused.front().option.index = 9999;
    request.itemAreas.push_back({refused, {}});
    request.itemAreas.push_back({bedAreaSettings(options, {0.1, 0.6, 0.3, 0.9}), {}});
    request.batch = true;
    const ScanOutcome outcome = scan();
    EXPECT_TRUE(isError(outcome));
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].filename(), "scan.png");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"scan.png"});
}

TEST_F(ScanJob, TheScannersCoreGoesToThePagesWaitingForTextOnceTheRunHasEnded)
{
    // Every page of white paper is held in the helper that reads it.
    HeldPages held;
    held.hold(255);
    {
        TextStage stage(std::getenv("KORVI_TEXT_STAND_IN"), 1, std::chrono::hours(1));
        set("source", std::string("Automatic Document Feeder"));
        set("test-picture", std::string("Solid white"));
        set("resolution", std::vector<double>{50});
        request.batch = true;
        request.format = ImageFormat::Pdf;
        request.textLanguages = "eng";
        request.onePicturePages = true;
        ScanJobEvents events;
        events.progress = [](double) {};
        events.pageSaved = [this](const fs::path& file) { saved.push_back(file); };
        events.failed = [this](const ScanError& error) { errors.push_back(error); };
        events.textStage = &stage;
        events.later = {[](int) {}, [](const fs::path&) {}, [](int) {}, [](int) {}, [](int) {}};
        EXPECT_EQ(runScanJob(handle, request, cancel, events), ScanOutcome::FeederEmpty);
        EXPECT_TRUE(errors.empty());
        const HeldPage first = held.next();
        ASSERT_GT(first.helper, 0) << "no helper took the first page";
        const HeldPage second = held.next();
        ASSERT_GT(second.helper, 0) << "no second helper for the pages waiting once the feeder was empty";
        EXPECT_NE(second.helper, first.helper);
        EXPECT_TRUE(saved.empty()) << "a page was named before its text was in";
    }
    // The stage took its helpers with it, holding their pages still.
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
