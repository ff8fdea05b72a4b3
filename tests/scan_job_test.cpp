// The scan-to-file path against SANE's virtual scanner, without a window.
#include "platform/SaneOptions.h"
#include "platform/SaneScanJob.h"
#include "scan/ScanErrors.h"

#include <QImage>

#include <gtest/gtest.h>

#include <sane/sane.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

class ScanJob : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        SANE_Int version = 0;
        ASSERT_EQ(sane_init(&version, nullptr), SANE_STATUS_GOOD);
    }
    static void TearDownTestSuite() { sane_exit(); }

    void SetUp() override
    {
        ASSERT_EQ(sane_open("test:0", &handle), SANE_STATUS_GOOD);
        folder = fs::temp_directory_path() / ("korvi-scan-job-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        request.folder = folder;
        request.deviceTitle = "Noname frontend-tester";
    }

    void TearDown() override
    {
        sane_close(handle);
        fs::remove_all(folder);
    }

    void set(const std::string& name, const OptionValue& value)
    {
        const OptionList options = readOptions(handle);
        const OptionDescriptor* option = findOption(options, name);
        ASSERT_NE(option, nullptr) << name;
        ASSERT_EQ(writeOption(handle, *option, value).status, SANE_STATUS_GOOD) << name;
    }

    ScanOutcome scan()
    {
        ScanJobEvents events;
        events.progress = [this](double fraction) { progress.push_back(fraction); };
        events.pageSaved = [this](const fs::path& file) { saved.push_back(file); };
        events.failed = [this](const ScanError& error) { errors.push_back(error); };
        return runScanJob(handle, request, cancel, events);
    }

    std::vector<std::string> folderEntries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    SANE_Handle handle = nullptr;
    fs::path folder;
    ScanRequest request;
    std::atomic<bool> cancel{false};
    std::vector<double> progress;
    std::vector<fs::path> saved;
    std::vector<ScanError> errors;
};

}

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
    EXPECT_NEAR(image.height(), 394, 1);
    EXPECT_FALSE(image.allGray());
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 1.0);
}

TEST_F(ScanJob, NamesNeverReplaceFilesAlreadyThere)
{
    {
        std::ofstream(folder / "scan.png") << "keep me";
        std::ofstream(folder / "scan.jpg") << "keep me too";
    }
    request.format = ImageFormat::Jpeg;
    EXPECT_EQ(scan(), ScanOutcome::Completed);
    request.format = ImageFormat::Png;
    EXPECT_EQ(scan(), ScanOutcome::Completed);
    ASSERT_EQ(saved.size(), 2u);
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
    EXPECT_EQ(scan(), ScanOutcome::FeederEmpty);
    ASSERT_EQ(saved.size(), 10u);
    EXPECT_EQ(saved[0].filename(), "scan.png");
    for (std::size_t i = 1; i < saved.size(); ++i)
        EXPECT_EQ(saved[i].filename(), "scan-" + std::to_string(i + 1) + ".png");
    EXPECT_TRUE(errors.empty());

    EXPECT_EQ(folderEntries().size(), 10u);
}

TEST_F(ScanJob, AnEmptyFeederAtTheStartIsAnErrorNotASilentNothing)
{
    set("source", std::string("Automatic Document Feeder"));
    for (int page = 1; page <= 10; ++page)
        ASSERT_EQ(scan(), ScanOutcome::Completed) << page;
    EXPECT_TRUE(errors.empty());
    request.batch = true;
    EXPECT_EQ(scan(), ScanOutcome::NoDocuments);
    EXPECT_EQ(saved.size(), 10u);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].failureReason.find("no paper"), std::string::npos);
}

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

TEST_F(ScanJob, FolderFaultsAreReportedAgainstTheFolder)
{
    fs::path plainFile = folder / "plain";
    std::ofstream(plainFile) << "x";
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
    EXPECT_EQ(scan(), ScanOutcome::Completed);
}

TEST_F(ScanJob, CancelStopsASlowScanLeavesNoFileAndTheNextScanWorks)
{
    set("resolution", std::vector<double>{300});
    set("read-delay", true);
    set("read-delay-duration", std::vector<double>{200000});
    std::thread canceller([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel = true;
        sane_cancel(handle);
    });
    EXPECT_EQ(scan(), ScanOutcome::Cancelled);
    canceller.join();
    EXPECT_TRUE(saved.empty());
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(folderEntries().empty());

    cancel = false;
    set("read-delay", false);
    EXPECT_EQ(scan(), ScanOutcome::Completed);
    EXPECT_EQ(saved.size(), 1u);
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
