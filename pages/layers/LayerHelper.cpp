#include "pages/layers/LayerHelper.h"

#include "pages/layers/LayeringProtocol.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace lp = layering_protocol;

namespace {

// Empty when the helper would take the page, else why not: it checks the same
// and would only exit with its usage line.
std::string pageProblem(const PageForLayers& page)
{
    if (page.fd < 0)
        return "the page has no file";
    if (page.width < 1 || page.width > LayeringPage::maxSide || page.height < 1 || page.height > LayeringPage::maxSide
        || std::uint64_t(page.width) * std::uint64_t(page.height) > LayeringPage::maxPixels)
        return "the page is " + std::to_string(page.width) + " × " + std::to_string(page.height) + " pixels";
    if (page.channels != 1 && page.channels != 3)
        return "the page has " + std::to_string(page.channels) + " channels";
    if (page.bytesPerRow < std::size_t(page.width) * std::size_t(page.channels)
        || page.bytesPerRow > std::size_t{UINT32_MAX})
        return "the page's rows are " + std::to_string(page.bytesPerRow) + " bytes";
    if (page.dpi < 1 || page.dpi > LayeringPage::maxDpi)
        return "the page's resolution is " + std::to_string(page.dpi) + " dpi";
    if (page.jpegQuality < 1 || page.jpegQuality > 100)
        return "the JPEG quality is " + std::to_string(page.jpegQuality);
    return {};
}

}  // namespace

std::string LayerHelper::defaultHelperPath()
{
    return helperBeside("korvi-scan-layers");
}

LayerHelper::LayerHelper(std::string helperPath)
    : HelperClient(std::move(helperPath), {"the layering helper", "layering"})
{
}

LayeringResult LayerHelper::failed(LayeringFailure failure, std::string error)
{
    stopProcess();
    LayeringResult result;
    result.failure = failure;
    result.error = std::move(error);
    return result;
}

bool LayerHelper::start(const PageForLayers& page)
{
    stopProcess();
    startError_ = pageProblem(page);
    if (!startError_.empty()) {
        startError_ = "the page cannot be layered: " + startError_;
        return false;
    }
    if (!cancellable()) {
        startError_ = "no pipe to wake the layering client";
        return false;
    }
    // A description of its own, so that nothing the helper does to its
    // standard input moves the caller's offset.
    const std::string ownPath = "/proc/self/fd/" + std::to_string(page.fd);
    const int input = ::open(ownPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (input < 0) {
        startError_ = "the page's file cannot be opened again for the helper: " + std::string(std::strerror(errno));
        return false;
    }
    HelperLaunch launch;
    launch.arguments = {std::to_string(page.width),
                        std::to_string(page.height),
                        std::to_string(page.channels),
                        std::to_string(page.bytesPerRow),
                        std::to_string(page.dpi),
                        std::to_string(page.jpegQuality)};
    launch.input = input;
    launch.watchExit = true;
    const bool spawned = spawn(launch, startError_);
    ::close(input);
    return spawned;
}

LayeringResult LayerHelper::finish()
{
    if (!running())
        return failed(LayeringFailure::NotStarted,
                      startError_.empty() ? "the layering helper was not started" : startError_);
    const HelperClock::time_point deadline = HelperClock::now() + limit_;

    // Waits until fd is readable (or closed), the deadline passes or a cancel comes.
    const auto wait = [&](int fd, std::string& error) {
        return failureOf<LayeringFailure>(waitFor(fd, POLLIN, deadline, limit_, error));
    };

    // Reads up to `size` more bytes onto `out`, growing it with what arrives
    // rather than with what the helper promised; stops early at the end of
    // the helper's output.
    bool ended = false;
    const auto receive = [&](std::vector<std::uint8_t>& out, std::size_t size, std::string& error) {
        std::size_t done = 0;
        while (done < size && !ended) {
            if (const LayeringFailure failure = wait(fromHelper(), error); failure != LayeringFailure::None)
                return failure;
            const ssize_t got = readOnto(fromHelper(), out, size - done);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (got < 0) {
                error = std::string("reading the layering helper's answer failed: ") + std::strerror(errno);
                return LayeringFailure::Crashed;
            }
            if (got == 0)
                ended = true;
            done += static_cast<std::size_t>(got);
        }
        return LayeringFailure::None;
    };

    std::string error;
    std::vector<std::uint8_t> answer;
    if (const LayeringFailure failure = receive(answer, lp::answerHeaderSize, error); failure != LayeringFailure::None)
        return failed(failure, error);
    std::optional<std::size_t> length;
    if (answer.size() == lp::answerHeaderSize) {
        length = lp::decodeAnswerHeader(answer.data(), error);
        if (!length)
            return failed(LayeringFailure::Garbage, error);
        // One byte past the promise is enough to know the answer is garbage.
        if (const LayeringFailure failure = receive(answer, *length + 1, error); failure != LayeringFailure::None)
            return failed(failure, error);
    }

    // A helper that died half-way is Crashed rather than Garbage, so its exit
    // is waited for before its answer is judged; one that runs on past its
    // output is waited for as long as the time limit allows.
    if (ended) {
        if (const LayeringFailure failure = wait(exited(), error); failure != LayeringFailure::None)
            return failed(failure, error);
        const int status = reapProcess();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return failed(LayeringFailure::Crashed, howItEnded(status));
    }
    if (!length)
        return failed(LayeringFailure::Garbage, "the layering helper ended without a whole answer");
    if (answer.size() != lp::answerHeaderSize + *length)
        return failed(LayeringFailure::Garbage,
                      answer.size() < lp::answerHeaderSize + *length
                          ? "the layering helper's answer is shorter than it says"
                          : "the layering helper wrote more than its answer");

    lp::DecodedAnswer decoded = lp::decodeAnswerPayload(answer.data() + lp::answerHeaderSize, *length);
    stopProcess();
    LayeringResult result;
    if (decoded.refused) {
        result.failure = LayeringFailure::Refused;
        result.error = "the layering helper could not split the page: " + decoded.reason;
    } else if (!decoded.drawing) {
        result.failure = LayeringFailure::Garbage;
        result.error = std::move(decoded.reason);
    } else {
        result.drawing = std::move(decoded.drawing);
    }
    return result;
}
