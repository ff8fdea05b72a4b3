#include "pages/text/Recognizer.h"

#include "pages/text/RecognitionProtocol.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace rp = recognition_protocol;

namespace {

// A write to a helper that has died raises SIGPIPE. The window ignores it,
// but this client must not rely on that: the signal is held back on the
// writing thread and taken away again before it could be delivered.
class QuietPipe {
public:
    QuietPipe()
    {
        sigemptyset(&pipeSignal_);
        sigaddset(&pipeSignal_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        alreadyPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipeSignal_, &previous_);
    }
    ~QuietPipe()
    {
        if (raised_ && !alreadyPending_) {
            const timespec none = {0, 0};
            while (sigtimedwait(&pipeSignal_, nullptr, &none) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    void raised() { raised_ = true; }

private:
    sigset_t pipeSignal_;
    sigset_t previous_;
    bool alreadyPending_ = false;
    bool raised_ = false;
};

}  // namespace

std::string Recognizer::defaultHelperPath()
{
    return helperBeside("korvi-scan-ocr");
}

Recognizer::Recognizer(std::string helperPath)
    : HelperClient(std::move(helperPath), {"the helper", "recognition"})
{
}

bool Recognizer::start(std::string& error)
{
    HelperLaunch launch;
    // The engine's warnings are no one's business in the window.
    launch.discardErrors = true;
    // See RecognitionProtocol.h: one engine thread is the fastest on few cores.
    launch.environment = {"OMP_THREAD_LIMIT=1"};
    return spawn(launch, error);
}

RecognitionFailure Recognizer::exchange(const std::vector<std::uint8_t>& head, const std::uint8_t* body,
                                        std::size_t bodySize, std::chrono::milliseconds limit,
                                        std::vector<std::uint8_t>& payload, std::string& error)
{
    const HelperClock::time_point deadline = HelperClock::now() + limit;
    // A helper that died while it waited (the system short of memory, say)
    // costs no page: a fresh one takes it.
    reapIfEnded();
    if (!running() && !start(error))
        return RecognitionFailure::NotStarted;

    // Waits until fd is ready for events, the deadline passes or a cancel comes.
    const auto wait = [&](int fd, short events) {
        return failureOf<RecognitionFailure>(waitFor(fd, events, deadline, limit, error));
    };

    // Sends the head, then the body, a pipe's worth at a time.
    {
        QuietPipe quiet;
        const std::uint8_t* parts[2] = {head.data(), body};
        const std::size_t sizes[2] = {head.size(), bodySize};
        for (int part = 0; part < 2; ++part) {
            std::size_t done = 0;
            while (done < sizes[part]) {
                if (const RecognitionFailure failure = wait(toHelper(), POLLOUT); failure != RecognitionFailure::None)
                    return failure;
                const ssize_t written = ::write(toHelper(), parts[part] + done, sizes[part] - done);
                if (written < 0 && (errno == EINTR || errno == EAGAIN))
                    continue;
                if (written <= 0) {
                    if (errno == EPIPE)
                        quiet.raised();
                    error = "the helper stopped reading the page";
                    return RecognitionFailure::Crashed;
                }
                done += static_cast<std::size_t>(written);
            }
        }
    }

    // Reads exactly size more bytes into out, from offset.
    const auto receive = [&](std::vector<std::uint8_t>& out, std::size_t size) -> RecognitionFailure {
        std::size_t done = 0;
        while (done < size) {
            if (const RecognitionFailure failure = wait(fromHelper(), POLLIN); failure != RecognitionFailure::None)
                return failure;
            const ssize_t got = readOnto(fromHelper(), out, size - done);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (got <= 0) {
                error = "the helper ended without a whole answer";
                return RecognitionFailure::Crashed;
            }
            done += static_cast<std::size_t>(got);
        }
        return RecognitionFailure::None;
    };

    std::vector<std::uint8_t> header;
    if (const RecognitionFailure failure = receive(header, rp::answerHeaderSize); failure != RecognitionFailure::None)
        return failure;
    const std::optional<std::size_t> length = rp::decodeAnswerHeader(header.data(), error);
    if (!length)
        return RecognitionFailure::Garbage;
    payload.clear();
    return receive(payload, *length);
}

RecognitionFailure Recognizer::askAboutPage(std::uint32_t kind, const GreyImage& image, const std::string& languages,
                                            std::optional<rp::DecodedAnswer>& answer, std::string& error)
{
    rp::PageHeader header;
    header.kind = kind;
    header.languages = languages;
    header.width = static_cast<std::uint32_t>(std::max(image.width, 0));
    header.height = static_cast<std::uint32_t>(std::max(image.height, 0));
    // An unknown resolution is taken for the one the engine reads best.
    const double resolution = image.resolutionDpi > 0 ? image.resolutionDpi : RecognitionImage::maxResolutionDpi;
    header.resolutionDpi =
        static_cast<std::uint32_t>(std::clamp(std::lround(resolution), 1L, static_cast<long>(rp::maxResolution)));
    error = rp::checkPageHeader(header);
    if (error.empty() && image.pixels.size() != header.pixelCount())
        error = "the page holds fewer or more pixels than its size says";
    if (!error.empty())
        return RecognitionFailure::BadPage;

    // Each request has the one answer that fits it, or a refusal.
    std::uint32_t expected = rp::pageStatus;
    if (kind == rp::measureTurnKind)
        expected = rp::turnStatus;
    else if (kind == rp::recognizeUprightKind)
        expected = rp::uprightPageStatus;
    std::vector<std::uint8_t> payload;
    RecognitionFailure failure = exchange(rp::encodePageRequestHeader(header), image.pixels.data(),
                                          image.pixels.size(), pageLimit_, payload, error);
    if (failure == RecognitionFailure::None) {
        answer = rp::decodeAnswerPayload(payload.data(), payload.size(), header.width, header.height, error);
        if (answer && answer->status == rp::failedStatus) {
            error = "the helper could not read the page: " + answer->reason;
            answer.reset();
            return RecognitionFailure::Refused;  // the helper is still in step
        }
        if (answer && answer->status == expected)
            return RecognitionFailure::None;
        if (answer)
            error = "an answer of another kind came back for a page";
        failure = RecognitionFailure::Garbage;
    }
    answer.reset();
    stopProcess();
    return failure;
}

RecognitionResult Recognizer::recognize(const GreyImage& image, const std::string& languages)
{
    return recognize(image, languages, RecognitionOptions{});
}

RecognitionResult Recognizer::recognize(const GreyImage& image, const std::string& languages,
                                        const RecognitionOptions& options)
{
    RecognitionResult result;
    result.page.width = image.width;
    result.page.height = image.height;
    result.page.resolutionDpi = image.resolutionDpi;
    std::optional<rp::DecodedAnswer> answer;
    result.failure = askAboutPage(options.straighten ? rp::recognizeUprightKind : rp::recognizeKind, image, languages,
                                  answer, result.error);
    if (!answer)
        return result;
    result.turn = answer->turn;
    if (result.turn.quarterTurns % 2 == 1)
        std::swap(result.page.width, result.page.height);
    result.page.lines = std::move(answer->page.lines);
    result.page.language = std::move(answer->page.language);
    return result;
}

TurnResult Recognizer::measureTurn(const GreyImage& image)
{
    TurnResult result;
    std::optional<rp::DecodedAnswer> answer;
    result.failure = askAboutPage(rp::measureTurnKind, image, {}, answer, result.error);
    if (answer)
        result.turn = answer->turn;
    return result;
}

LanguageListResult Recognizer::installedLanguages()
{
    LanguageListResult result;
    std::vector<std::uint8_t> payload;
    result.failure = exchange(rp::encodeListLanguagesRequest(), nullptr, 0, listLimit_, payload, result.error);
    if (result.failure == RecognitionFailure::None) {
        std::optional<rp::DecodedAnswer> answer = rp::decodeAnswerPayload(payload.data(), payload.size(), 0, 0, result.error);
        if (answer && answer->status == rp::languagesStatus) {
            result.languages = std::move(answer->languages);
            return result;
        }
        result.failure = RecognitionFailure::Garbage;
        if (answer)
            result.error = "something other than a list of languages came back";
    }
    stopProcess();
    return result;
}
