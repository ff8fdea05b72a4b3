// The layering client with the real helper on a made page, with stand-ins
// that crash, answer garbage or hang, and with files the helper must refuse.
#include "pages/layers/LayerHelper.h"
#include "pages/layers/LayeringProtocol.h"
#include "pages/layers/PageLayers.h"
#include "test_time.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string realHelper()
{
    const char* path = std::getenv("KORVI_LAYER_HELPER");
    return path ? path : LayerHelper::defaultHelperPath();
}

// Rows of a page as the scan path keeps them: an unnamed file, each row
// padded past its pixels.
struct PageFile {
    std::vector<std::uint8_t> rows;
    PageForLayers page;
    int fd = -1;
    PageFile(const QImage& image, int padding = 5)
    {
        page.width = image.width();
        page.height = image.height();
        page.channels = image.format() == QImage::Format_Grayscale8 ? 1 : 3;
        page.bytesPerRow = std::size_t(page.width * page.channels + padding);
        page.dpi = 300;
        rows.assign(page.bytesPerRow * std::size_t(page.height), 0xA5);
        for (int y = 0; y < page.height; ++y)
            std::copy_n(image.constScanLine(y), page.width * page.channels,
                        &rows[std::size_t(y) * page.bytesPerRow]);
        fd = ::open(fs::temp_directory_path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        page.fd = fd;
    }
    ~PageFile() { ::close(fd); }
    bool write(std::size_t size) const
    {
        return ::ftruncate(fd, 0) == 0 && ::pwrite(fd, rows.data(), size, 0) == ssize_t(size);
    }
};

// Words on tinted paper, in colour or grey.
QImage madePage(bool grey)
{
    QImage image(900, 360, QImage::Format_RGB888);
    image.fill(QColor(244, 236, 208));
    QPainter painter(&image);
    QFont font("DejaVu Sans");
    font.setPixelSize(50);  // 12 point at 300 dpi
    painter.setFont(font);
    painter.setPen(QColor(20, 20, 25));
    painter.drawText(40, 120, "Layers of a page, kept apart");
    painter.setPen(QColor(180, 30, 40));
    painter.drawText(40, 260, "A heading in red ink");
    painter.end();
    return grey ? image.convertToFormat(QImage::Format_Grayscale8) : image;
}

LayeringResult layered(LayerHelper& helper, const PageForLayers& page)
{
    if (!helper.start(page))
        return helper.finish();
    return helper.finish();
}

class StandIns : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "korvi-layer-helper-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        ASSERT_TRUE(anyPage_.write(anyPage_.rows.size()));
    }
    void TearDown() override { fs::remove_all(folder_); }

    // A stand-in helper: a shell script of these lines.
    std::string script(const std::string& name, const std::string& body)
    {
        const fs::path path = folder_ / name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    }
    std::string bytesFile(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        const fs::path path = folder_ / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path.string();
    }
    std::string fifo(const std::string& name)
    {
        const fs::path path = folder_ / name;
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        return path.string();
    }
    // A page the stand-ins never look at.
    PageFile anyPage_{madePage(true).copy(0, 0, 16, 16)};
    fs::path folder_;
};

bool reaped(pid_t pid)
{
    return ::waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

}  // namespace

TEST(LayerHelperReal, DrawsThePageAsTheWindowWouldInItsOwnProcess)
{
    for (const bool grey : {false, true}) {
        SCOPED_TRACE(grey ? "grey" : "colour");
        PageFile file(madePage(grey));
        ASSERT_GE(file.fd, 0);
        ASSERT_TRUE(file.write(file.rows.size()));
        ASSERT_EQ(::lseek(file.fd, 123, SEEK_SET), 123);
        file.page.jpegQuality = 60;

        LayerHelper helper(realHelper());
        helper.setTimeLimit(test_time::scaled(60s));
        const LayeringResult result = layered(helper, file.page);
        ASSERT_TRUE(result.ok()) << result.error;
        EXPECT_EQ(helper.helperProcess(), -1);
        EXPECT_EQ(::lseek(file.fd, 0, SEEK_CUR), 123) << "the helper moved the caller's offset";

        PixelRows rows{file.rows.data(), file.page.width, file.page.height, std::ptrdiff_t(file.page.bytesPerRow),
                       file.page.channels, 300};
        const std::optional<PdfLayeredDrawing> here =
            drawLayeredPage(splitPageIntoLayers(rows), 0, 60, MaskCoding::Jbig2);
        ASSERT_TRUE(here);
        const PdfLayeredDrawing& there = *result.drawing;
        EXPECT_EQ(there.images, here->images);
        EXPECT_EQ(there.content, here->content);
        EXPECT_EQ(there.maskBytes, here->maskBytes);
        EXPECT_EQ(there.backgroundBytes, here->backgroundBytes);
        EXPECT_EQ(there.photoBytes, here->photoBytes);
        EXPECT_TRUE(there.resources.empty());
        EXPECT_EQ(layeredResources(there.images.size(), 0), here->resources);
        const auto masks = std::count_if(there.images.begin(), there.images.end(), [](const std::string& image) {
            return image.find("/ImageMask true") != std::string::npos;
        });
        EXPECT_GE(masks, 1);
    }
}

TEST(LayerHelperReal, RefusesAFileThatIsNotThePagesSize)
{
    PageFile file(madePage(false));
    struct Case {
        const char* name;
        std::size_t size;
    };
    const Case cases[] = {
        {"empty", 0},
        {"a row short", file.rows.size() - file.page.bytesPerRow},
        {"a byte short", file.rows.size() - 1},
        {"a byte long", file.rows.size() + 1},
    };
    file.rows.push_back(0);
    for (const Case& c : cases) {
        ASSERT_TRUE(file.write(c.size)) << c.name;
        LayerHelper helper(realHelper());
        const LayeringResult result = layered(helper, file.page);
        EXPECT_EQ(result.failure, LayeringFailure::Refused) << c.name << ": " << result.error;
        EXPECT_NE(result.error.find(std::to_string(c.size) + " bytes"), std::string::npos) << result.error;
    }

    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    PageForLayers fromPipe = file.page;
    fromPipe.fd = pipeEnds[0];
    LayerHelper helper(realHelper());
    const LayeringResult result = layered(helper, fromPipe);
    EXPECT_EQ(result.failure, LayeringFailure::Refused) << result.error;
    EXPECT_NE(result.error.find("not a regular file"), std::string::npos) << result.error;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

TEST(LayerHelperStart, APageThatCannotBeGivenOrAHelperThatIsNotThereIsNotStarted)
{
    PageFile file(madePage(true).copy(0, 0, 16, 16));
    LayerHelper missing("/nonexistent/korvi-scan-layers");
    EXPECT_FALSE(missing.start(file.page));
    LayeringResult result = missing.finish();
    EXPECT_EQ(result.failure, LayeringFailure::NotStarted);
    EXPECT_NE(result.error.find("/nonexistent/korvi-scan-layers"), std::string::npos) << result.error;

    LayerHelper helper(realHelper());
    const std::vector<std::function<void(PageForLayers&)>> spoilt = {
        [](PageForLayers& p) { p.fd = -1; },
        [](PageForLayers& p) { p.width = 0; },
        [](PageForLayers& p) { p.channels = 4; },
        [](PageForLayers& p) { p.bytesPerRow = std::size_t(p.width) - 1; },
        [](PageForLayers& p) { p.dpi = 0; },
        [](PageForLayers& p) { p.jpegQuality = 101; },
    };
    for (const auto& spoil : spoilt) {
        PageForLayers page = file.page;
        spoil(page);
        EXPECT_FALSE(helper.start(page));
        EXPECT_EQ(helper.helperProcess(), -1);
        EXPECT_EQ(helper.finish().failure, LayeringFailure::NotStarted);
    }
    EXPECT_EQ(helper.finish().failure, LayeringFailure::NotStarted) << "a finish() without a start()";
}

TEST_F(StandIns, CrashesAndFailedExitsAreCrashed)
{
    const std::string refusal = bytesFile("refusal", encodeLayeringRefusal("no"));
    const std::pair<std::string, std::string> cases[] = {
        {"kill -SEGV $$", "signal 11"},
        {"cat '" + refusal + "'; exit 1", "status 1"},
        {"head -c 5 '" + refusal + "'; kill -KILL $$", "signal 9"},
    };
    int n = 0;
    for (const auto& [body, said] : cases) {
        LayerHelper helper(script("crash" + std::to_string(n++), body));
        const LayeringResult result = layered(helper, anyPage_.page);
        EXPECT_EQ(result.failure, LayeringFailure::Crashed) << body << ": " << result.error;
        EXPECT_NE(result.error.find(said), std::string::npos) << result.error;
        EXPECT_FALSE(result.drawing);
    }
}

TEST_F(StandIns, GarbageAndRefusalsAreToldApart)
{
    std::vector<std::uint8_t> drawing = encodeLayeringAnswer(PdfLayeredDrawing{});
    std::vector<std::uint8_t> extra = drawing;
    extra.push_back('!');
    const std::pair<std::vector<std::uint8_t>, LayeringFailure> cases[] = {
        {{}, LayeringFailure::Garbage},
        {std::vector<std::uint8_t>(drawing.begin(), drawing.end() - 1), LayeringFailure::Garbage},
        {extra, LayeringFailure::Garbage},
        {std::vector<std::uint8_t>(100, 'K'), LayeringFailure::Garbage},
        {encodeLayeringRefusal("the page is all ink"), LayeringFailure::Refused},
        {drawing, LayeringFailure::None},
    };
    int n = 0;
    for (const auto& [answer, failure] : cases) {
        const std::string name = "answer" + std::to_string(n++);
        // Reading its input to the end would move the caller's offset,
        // were the description shared.
        LayerHelper helper(script(name, "cat >/dev/null; cat '" + bytesFile(name + ".bin", answer) + "'"));
        ASSERT_EQ(::lseek(anyPage_.fd, 0, SEEK_SET), 0);
        const LayeringResult result = layered(helper, anyPage_.page);
        EXPECT_EQ(result.failure, failure) << name << ": " << result.error;
        EXPECT_EQ(result.drawing.has_value(), failure == LayeringFailure::None) << name;
        EXPECT_EQ(::lseek(anyPage_.fd, 0, SEEK_CUR), 0) << name;
    }
}

TEST_F(StandIns, AnAnswerLargerThanThePipeWaitsForTheCaller)
{
    PdfLayeredDrawing big;
    const std::string data(3 << 20, 'x');
    big.images = {"<< /Type /XObject /Subtype /Image /Length " + std::to_string(data.size()) + " >>\nstream\n" + data
                  + "\nendstream"};
    big.photoBytes = data.size();
    const std::string started = fifo("started");
    LayerHelper helper(
        script("big", "echo up >'" + started + "'; exec cat '" + bytesFile("big.bin", encodeLayeringAnswer(big)) + "'"));
    ASSERT_TRUE(helper.start(anyPage_.page));
    // The caller is elsewhere until the stand-in runs; three megabytes are
    // far more than a pipe holds, so it waits on its write for finish().
    std::ifstream told(started);
    std::string line;
    std::getline(told, line);
    EXPECT_EQ(line, "up");
    const LayeringResult result = helper.finish();
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.drawing->images, big.images);
}

TEST_F(StandIns, AHangIsEndedByCancelAndByTheTimeLimit)
{
    const std::string started = fifo("started");
    LayerHelper helper(script("hang", "echo up >'" + started + "'; exec sleep 100000"));
    ASSERT_TRUE(helper.start(anyPage_.page));
    const pid_t pid = helper.helperProcess();
    ASSERT_GT(pid, 0);
    std::thread canceller([&] {
        std::ifstream told(started);
        std::string line;
        std::getline(told, line);
        helper.cancel();
    });
    const LayeringResult cancelled = helper.finish();
    canceller.join();
    EXPECT_EQ(cancelled.failure, LayeringFailure::Cancelled) << cancelled.error;
    EXPECT_EQ(helper.helperProcess(), -1);
    EXPECT_TRUE(reaped(pid));

    // A cancel before finish() ends it all the same, and is used up by it.
    LayerHelper quiet(script("quiet", "exec sleep 100000"));
    ASSERT_TRUE(quiet.start(anyPage_.page));
    quiet.cancel();
    EXPECT_EQ(quiet.finish().failure, LayeringFailure::Cancelled);
    // One that came too late for its call is dropped when asked.
    quiet.cancel();
    quiet.forgetCancel();

    ASSERT_TRUE(quiet.start(anyPage_.page));
    const pid_t timed = quiet.helperProcess();
    quiet.setTimeLimit(200ms);
    const LayeringResult late = quiet.finish();
    EXPECT_EQ(late.failure, LayeringFailure::TimedOut) << late.error;
    EXPECT_TRUE(reaped(timed));

    // A helper that runs on after a whole answer is still waited for.
    const std::string answer = bytesFile("refusal", encodeLayeringRefusal("no"));
    LayerHelper lingering(script("linger", "cat '" + answer + "'; exec sleep 100000 >/dev/null"));
    lingering.setTimeLimit(200ms);
    EXPECT_EQ(layered(lingering, anyPage_.page).failure, LayeringFailure::TimedOut);
}

TEST_F(StandIns, TheDestructorKillsARunningHelper)
{
    pid_t pid = -1;
    {
        LayerHelper helper(script("hang", "exec sleep 100000"));
        ASSERT_TRUE(helper.start(anyPage_.page));
        pid = helper.helperProcess();
    }
    EXPECT_TRUE(reaped(pid));
}

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);  // fonts for the made pages
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
