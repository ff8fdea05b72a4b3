// How the data a device sends becomes the image in the file: failed reads,
// reads of any size, three passes, unknown heights and every depth.
#include "scan_job_fixture.h"

#include <QImage>

#include <cstdlib>
#include <fstream>

TEST_F(ScanJob, EveryForcedReadStatusGivesOneErrorAndNoFile)
{
    const std::vector<std::pair<std::string, ScanOutcome>> cases{
        {"SANE_STATUS_UNSUPPORTED", ScanOutcome::Unsupported},
        {"SANE_STATUS_DEVICE_BUSY", ScanOutcome::DeviceBusy},
        {"SANE_STATUS_INVAL", ScanOutcome::InvalidSetting},
        {"SANE_STATUS_JAMMED", ScanOutcome::Jammed},
        {"SANE_STATUS_NO_DOCS", ScanOutcome::NoDocuments},
        {"SANE_STATUS_COVER_OPEN", ScanOutcome::CoverOpen},
        {"SANE_STATUS_IO_ERROR", ScanOutcome::IoError},
        {"SANE_STATUS_NO_MEM", ScanOutcome::OutOfMemory},
        {"SANE_STATUS_ACCESS_DENIED", ScanOutcome::AccessDenied},
    };
    for (const auto& [status, outcome] : cases) {
        errors.clear();
        set("read-return-value", status);
        EXPECT_EQ(scan(), outcome) << status;
        ASSERT_EQ(errors.size(), 1u) << status;
        EXPECT_EQ(errors[0].code, static_cast<int>(outcome));
        EXPECT_TRUE(saved.empty()) << status;
        EXPECT_TRUE(folderEntries().empty()) << status;
    }
    // A status that reads as "cancelled" is an outcome, not an error; "EOF"
    // at once is a page of no lines, which is not an image.
    errors.clear();
    set("read-return-value", std::string("SANE_STATUS_CANCELLED"));
    EXPECT_EQ(scan(), ScanOutcome::Cancelled);
    EXPECT_TRUE(errors.empty());
    set("read-return-value", std::string("SANE_STATUS_EOF"));
    EXPECT_NE(scan(), ScanOutcome::Completed);
    EXPECT_TRUE(folderEntries().empty());

    set("read-return-value", std::string("Default"));
    errors.clear();
    EXPECT_EQ(scan(), ScanOutcome::Completed);
    EXPECT_EQ(saved.size(), 1u);
    EXPECT_TRUE(errors.empty());
}

TEST_F(ScanJob, SmallReadsStillAssembleWholeLines)
{
    set("read-limit", true);
    set("read-limit-size", std::vector<double>{7});
    set("mode", std::string("Color"));
    EXPECT_EQ(scan(), ScanOutcome::Completed);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_FALSE(QImage(QString::fromStdString(saved[0].string())).isNull());
}

TEST_F(ScanJob, HowTheDeviceSplitsItsDataLeavesThePixelsAlone)
{
    // Reads of one line each, reads
    // that cut every line, and the backend's own large reads, in which most
    // lines lie whole and some straddle two reads, give the same picture as
    // reads too small ever to hold a line.
    set("resolution", std::vector<double>{100});
    set("mode", std::string("Color"));
    set("test-picture", std::string("Color pattern"));
    set("read-limit", true);
    const auto scanWithReadsOf = [&](int bytes) {
        if (bytes > 0)
            set("read-limit-size", std::vector<double>{static_cast<double>(bytes)});
        else
            set("read-limit", false);
        saved.clear();
        request.documentName = "reads-" + std::to_string(bytes);
        EXPECT_EQ(scan(), ScanOutcome::Completed) << bytes;
        return saved.size() == 1 ? QImage(QString::fromStdString(saved[0].string())) : QImage();
    };
    const QImage reference = scanWithReadsOf(7);
    ASSERT_FALSE(reference.isNull());
    const int line = reference.width() * 3;
    for (int bytes : {line, line + 55, line * 3 + 10, 0})
        EXPECT_EQ(scanWithReadsOf(bytes), reference) << "reads of " << bytes << " bytes";
}

TEST_F(ScanJob, ThreePassColourGivesTheSameImageAsOnePass)
{
    set("mode", std::string("Color"));
    set("test-picture", std::string("Color pattern"));
    set("resolution", std::vector<double>{75});
    ASSERT_EQ(scan(), ScanOutcome::Completed);
    set("three-pass", true);
    for (const std::string order : {"RGB", "BGR", "GRB"}) {
        set("three-pass-order", order);
        ASSERT_EQ(scan(), ScanOutcome::Completed) << order;
    }
    ASSERT_EQ(saved.size(), 4u);
    const QImage onePass(QString::fromStdString(saved[0].string()));
    ASSERT_FALSE(onePass.allGray());
    for (std::size_t i = 1; i < saved.size(); ++i) {
        const QImage threePass(QString::fromStdString(saved[i].string()));
        EXPECT_EQ(threePass.convertToFormat(QImage::Format_RGB32), onePass.convertToFormat(QImage::Format_RGB32))
            << saved[i];
    }
}

TEST_F(ScanJob, AHandScannerOfUnknownHeightGivesACompleteImage)
{
    set("hand-scanner", true);
    for (ImageFormat format : allImageFormats()) {
        request.format = format;
        ASSERT_EQ(scan(), ScanOutcome::Completed) << extensionFor(format);
    }
    for (const fs::path& file : saved) {
        const QImage image(QString::fromStdString(file.string()));
        if (file.extension() == ".png" || file.extension() == ".jpg") {
            ASSERT_FALSE(image.isNull()) << file;
            EXPECT_GT(image.height(), 0);
        }
    }
    // Progress cannot be told for a page of unknown length.
    EXPECT_TRUE(std::all_of(progress.begin(), progress.end(), [](double p) { return p < 0 || p == 1.0; }));
}

TEST_F(ScanJob, DepthsAreKeptWhereTheFormatHoldsThem)
{
    struct Case {
        std::string mode;
        int depth;
        QImage::Format expected;
    };
    const std::vector<Case> cases{
        {"Gray", 1, QImage::Format_Mono},
        {"Gray", 8, QImage::Format_Grayscale8},
        {"Gray", 16, QImage::Format_Grayscale16},
        {"Color", 16, QImage::Format_RGBX64},
    };
    set("test-picture", std::string("Grid"));
    for (const auto& c : cases) {
        set("mode", c.mode);
        set("depth", std::vector<double>{static_cast<double>(c.depth)});
        saved.clear();
        ASSERT_EQ(scan(), ScanOutcome::Completed) << c.mode << c.depth;
        const QImage image(QString::fromStdString(saved.at(0).string()));
        EXPECT_EQ(image.format(), c.expected) << c.mode << c.depth;
    }
    // Line art asked for as JPEG is kept sharp as PNG.
    set("mode", std::string("Gray"));
    set("depth", std::vector<double>{1});
    request.format = ImageFormat::Jpeg;
    saved.clear();
    ASSERT_EQ(scan(), ScanOutcome::Completed);
    EXPECT_EQ(saved.at(0).extension(), ".png");
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
