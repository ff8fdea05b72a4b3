#include "pages/Recognizer.h"

#include "pages/RecognitionProtocol.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace rp = recognition_protocol;
using Clock = std::chrono::steady_clock;

namespace {

// A write to a helper that has died raises SIGPIPE. The window ignores it,
// but this client must not rely on that: the signal is held back on the
// writing thread and taken away again before it could be delivered.
class QuietPipe {
public:
    // A signal already pending before the block belongs to someone else, so it is noted here and
    // the destructor leaves it in place.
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
        // The signal is consumed while still blocked; restoring the mask first would deliver it.
        // The zero timeout makes this a poll that returns even if nothing is pending.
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

// Clamped at zero because poll() takes a negative timeout as "wait for ever". Part milliseconds
// are cut off, so 0.6 ms left becomes 0.
int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

// Resets the descriptor to -1, so a second call does nothing and cannot close a number that has
// since been given to another file.
void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// An inherited OMP_THREAD_LIMIT is dropped before ours is added, so the name appears once and
// which entry wins is never in question. The 17 is the length of the name with its equals sign.
std::vector<std::string> helperEnvironment()
{
    std::vector<std::string> variables;
    for (char** entry = environ; entry && *entry; ++entry)
        if (std::strncmp(*entry, "OMP_THREAD_LIMIT=", 17) != 0)
            variables.emplace_back(*entry);
    // See RecognitionProtocol.h: one engine thread is the fastest on few cores.
    variables.emplace_back("OMP_THREAD_LIMIT=1");
    return variables;
}

}  // namespace

std::string Recognizer::defaultHelperPath()
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};  // nothing to start, rather than a program of that name wherever we are
    return (program.parent_path() / KORVI_HELPERS_FROM_PROGRAM / "korvi-scan-ocr").lexically_normal().string();
}

Recognizer::Recognizer(std::string helperPath) : helperPath_(std::move(helperPath))
{
    int wake[2];
    // Non-blocking at both ends: cancel() must not hang on a full pipe, and the draining loop in
    // exchange() must stop once the pipe is empty. If the pipe cannot be made, both ends stay -1,
    // which poll() skips.
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead_ = wake[0];
        wakeWrite_ = wake[1];
    }
}

Recognizer::~Recognizer()
{
    stop();
    closeFd(wakeRead_);
    closeFd(wakeWrite_);
}

void Recognizer::cancel()
{
    // The value is irrelevant; what counts is that the pipe becomes readable. The byte stays there
    // until a wait in exchange() drains it, which is how a cancel between calls reaches the next
    // one.
    const char byte = 1;
    // A full pipe already holds a cancel.
    [[maybe_unused]] const ssize_t written = ::write(wakeWrite_, &byte, 1);
}

void Recognizer::forgetCancel()
{
    char drained[64];
    while (::read(wakeRead_, drained, sizeof drained) > 0) {
    }
}

bool Recognizer::start(std::string& error)
{
    // Index 0 is the reading end, 1 the writing end. Close-on-exec keeps these out of other
    // programs the process starts; dup2 clears the flag on the helper's copies.
    int input[2];
    int output[2];
    if (::pipe2(input, O_CLOEXEC) != 0) {
        error = std::string("no pipe for the helper: ") + std::strerror(errno);
        return false;
    }
    if (::pipe2(output, O_CLOEXEC) != 0) {
        error = std::string("no pipe for the helper: ") + std::strerror(errno);
        ::close(input[0]);
        ::close(input[1]);
        return false;
    }
    // The actions run in the order they are added, so the pipe ends must be copied onto 0 and 1
    // before everything above 2 is closed.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    // The engine's warnings are no one's business in the window.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Nor are the window's files: a scan being written stays the window's alone.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The calling thread may hold signals back; the helper starts plain.
    sigset_t none;
    sigemptyset(&none);
    // An ignored signal stays ignored across exec, unlike one with a handler, so the dispositions
    // are reset explicitly.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Without these flags posix_spawn disregards the mask and the default set given above.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const std::vector<std::string> variables = helperEnvironment();
    // Holds bare pointers into the strings of variables, which must therefore stay alive and
    // unchanged until posix_spawn returns.
    std::vector<char*> envp;
    for (const std::string& variable : variables)
        envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(helperPath_.c_str()), nullptr};

    pid_t pid = -1;
    // The error comes back as the return value, not in errno, hence strerror(spawned) below.
    const int spawned = ::posix_spawn(&pid, helperPath_.c_str(), &actions, &attributes, argv, envp.data());
    // The parent's copies of the helper's two ends are closed below whether or not the spawn
    // worked. Kept open, they would hide the helper's death: reads would never reach end of file
    // and writes would never fail with EPIPE.
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(input[0]);
    ::close(output[1]);
    if (spawned != 0) {
        ::close(input[1]);
        ::close(output[0]);
        error = "the helper " + helperPath_ + " could not be started: " + std::strerror(spawned);
        return false;
    }
    // The members change only after a successful spawn, so a failed start leaves them at -1 and
    // the next call tries again.
    pid_ = pid;
    toHelper_ = input[1];
    fromHelper_ = output[0];
    // Only our ends wait with a deadline; the helper's stay blocking.
    ::fcntl(toHelper_, F_SETFL, ::fcntl(toHelper_, F_GETFL) | O_NONBLOCK);
    ::fcntl(fromHelper_, F_SETFL, ::fcntl(fromHelper_, F_GETFL) | O_NONBLOCK);
    return true;
}

void Recognizer::stop()
{
    closeFd(toHelper_);
    closeFd(fromHelper_);
    // The test matters: kill() with -1 would signal every process this user may signal. SIGKILL
    // cannot be caught, and waiting afterwards reaps the child so that no zombie remains.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
}

// Returns None only when payload holds the whole answer. On failure the helper is left as it is,
// and the caller must call stop() before the next exchange.
RecognitionFailure Recognizer::exchange(const std::vector<std::uint8_t>& head, const std::uint8_t* body,
                                        std::size_t bodySize, std::chrono::milliseconds limit,
                                        std::vector<std::uint8_t>& payload, std::string& error)
{
    // Fixed once, so starting, sending and receiving share the limit instead of each wait getting
    // a new one.
    const Clock::time_point deadline = Clock::now() + limit;
    // A helper that died while it waited (the system short of memory, say)
    // costs no page: a fresh one takes it.
    if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        // waitpid has just reaped it, so the number may be reused by the system and must not be
        // killed later. The old pipe ends are closed before start() overwrites them.
        pid_ = -1;
        closeFd(toHelper_);
        closeFd(fromHelper_);
    }
    if (pid_ < 0 && !start(error))
        return RecognitionFailure::NotStarted;

    // Waits until fd is ready for events, the deadline passes or a cancel comes.
    const auto wait = [&](int fd, short events) -> RecognitionFailure {
        for (;;) {
            pollfd fds[2] = {{fd, events, 0}, {wakeRead_, POLLIN, 0}};
            const int ready = ::poll(fds, 2, remainingMs(deadline));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0) {
                error = std::string("waiting for the helper failed: ") + std::strerror(errno);
                return RecognitionFailure::Crashed;
            }
            // Looked at before the timeout and before fd itself, so a cancel wins when several
            // happen together. Draining merges repeated cancels into one.
            if (fds[1].revents & POLLIN) {
                char drained[64];
                while (::read(wakeRead_, drained, sizeof drained) > 0) {
                }
                error = "recognition was cancelled";
                return RecognitionFailure::Cancelled;
            }
            if (ready == 0) {
                error = "the helper took longer than " + std::to_string(limit.count()) + " ms";
                return RecognitionFailure::TimedOut;
            }
            // Also reached when poll reports a hang-up or error on fd; the read or write that
            // follows then tells what happened.
            return RecognitionFailure::None;
        }
    };

    // Sends the head, then the body, a pipe's worth at a time.
    {
        QuietPipe quiet;
        const std::uint8_t* parts[2] = {head.data(), body};
        // A language request has a null body of size 0, so the inner loop never touches the
        // pointer.
        const std::size_t sizes[2] = {head.size(), bodySize};
        for (int part = 0; part < 2; ++part) {
            std::size_t done = 0;
            while (done < sizes[part]) {
                if (const RecognitionFailure failure = wait(toHelper_, POLLOUT); failure != RecognitionFailure::None)
                    return failure;
                const ssize_t written = ::write(toHelper_, parts[part] + done, sizes[part] - done);
                // Nothing was sent, so done stays put and the same bytes are offered again after
                // another wait.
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
            if (const RecognitionFailure failure = wait(fromHelper_, POLLIN); failure != RecognitionFailure::None)
                return failure;
            // Grows with what arrives, not with what the helper promised.
            const std::size_t chunk = std::min<std::size_t>(size - done, 1 << 20);
            // The buffer is enlarged for the read, then cut back to what came. With 3 MiB wanted,
            // chunk is 1 MiB; if 65536 bytes arrive, out grows by just 65536 and the next chunk
            // starts there.
            const std::size_t offset = out.size();
            out.resize(offset + chunk);
            const ssize_t got = ::read(fromHelper_, out.data() + offset, chunk);
            out.resize(offset + (got > 0 ? static_cast<std::size_t>(got) : 0));
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            // Zero is end of file: the helper closed its output or died before the promised size
            // was reached.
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
    // receive() appends, so anything the caller left in payload has to go first.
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
    stop();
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
        // No page was asked for, so both page sides are 0.
        std::optional<rp::DecodedAnswer> answer = rp::decodeAnswerPayload(payload.data(), payload.size(), 0, 0, result.error);
        if (answer && answer->status == rp::languagesStatus) {
            result.languages = std::move(answer->languages);
            return result;
        }
        // A failed status counts as garbage here too, unlike in recognize(), and likewise costs
        // the helper its process.
        result.failure = RecognitionFailure::Garbage;
        if (answer)
            result.error = "something other than a list of languages came back";
    }
    stop();
    return result;
}
