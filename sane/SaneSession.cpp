#include "sane/SaneSession.h"

#include "sane/DisplayImage.h"
#include "sane/NetworkLink.h"
#include "sane/SaneOptions.h"
#include "sane/SanePreview.h"
#include "sane/SaneScanJob.h"
#include "sane/SaneStatus.h"
#include "sane/SilenceWatch.h"
#include "pages/PageInk.h"
#include "pages/TextStage.h"
#include "pages/TwoSidedDocument.h"
#include "scan/DeviceClassification.h"
#include "scan/FormatChoice.h"
#include "scan/PasswordChallenge.h"
#include "scan/ScanErrors.h"

#include <sane/sane.h>

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstring>

namespace sane {

namespace {
constexpr std::chrono::milliseconds mainThreadStopAfter{400};

SANE_Handle asHandle(void* handle)
{
    return static_cast<SANE_Handle>(handle);
}

void authorize(SANE_String_Const resource, SANE_Char* user, SANE_Char* password)
{
    SaneSession::instance().authorizeOnThread(resource, user, password);
}

static_assert(CredentialsMailbox::longest < SANE_MAX_USERNAME_LEN);
static_assert(CredentialsMailbox::longest < SANE_MAX_PASSWORD_LEN);
}

SaneSession& SaneSession::instance()
{
    // Never destroyed: the process ends without unwinding while this thread
    // may still be inside the scanner library.
    static SaneSession* session = new SaneSession;
    return *session;
}

SaneSession::SaneSession()
{
    qRegisterMetaType<ScanError>();
    qRegisterMetaType<OptionList>();
    qRegisterMetaType<ScanOutcome>();
    qRegisterMetaType<std::filesystem::path>();
    // Made here, before the move, so it stays with the creating (main) thread.
    mainThread_ = new QObject;
    silence_ = new SilenceWatch(mainThread_);
    const auto ended = [this](int job) { localJobEnded(job); };
    connect(this, &SaneSession::scanEnded, mainThread_, ended, Qt::QueuedConnection);
    connect(this, &SaneSession::scanEnded, silence_, [this](int job) { silence_->stop(job); }, Qt::QueuedConnection);
    // Direct: the news is made on the main thread, for the main thread; the
    // scanner thread it would otherwise be queued through is the one stuck.
    connect(silence_, &SilenceWatch::silent, this, &SaneSession::scanSilent, Qt::DirectConnection);
    connect(silence_, &SilenceWatch::warmingUp, this, &SaneSession::scanWarmingUp, Qt::DirectConnection);
    connect(this, &SaneSession::previewFinished, mainThread_, ended, Qt::QueuedConnection);
    textStage_ = new TextStage;
    textStage_->setWaitingChanged([this](int waiting) { emit textWaitingChanged(waiting); });
    thread_.setObjectName("scanner");
    moveToThread(&thread_);
    thread_.start();
    // A scanner thread waiting for credentials must not hold up the end.
    if (QCoreApplication* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, application, [this] { credentials_.abandonAll(); });
}

int SaneSession::textWaiting() const
{
    return textStage_->waiting();
}

void SaneSession::skipTextWaiting()
{
    textStage_->skipWaiting();
}

int SaneSession::nextJob()
{
    return ++lastJob_;
}

void SaneSession::initialise()
{
    SANE_Int version = 0;
    initialised_ = sane_init(&version, authorize) == SANE_STATUS_GOOD;
}

void SaneSession::requestOpen(int job, const ScannerDevice& device)
{
    withdrawCredentialsBefore(job);
    openDeviceIsLocal_ = !isNetworkDevice(device);
    QMetaObject::invokeMethod(this, [this, job, device] { openOnThread(job, device); }, Qt::QueuedConnection);
}

void SaneSession::requestClose()
{
    withdrawCredentialsBefore(lastJob_ + 1);
    openDeviceIsLocal_ = false;
    QMetaObject::invokeMethod(this, [this] { closeOnThread(); }, Qt::QueuedConnection);
}

void SaneSession::withdrawCredentialsBefore(int job)
{
    // An open still waiting for credentials is given none and fails; the
    // request behind it in the queue runs at once.
    credentials_.abandonBefore(job);
    emit credentialsWithdrawn(job);
}

bool SaneSession::credentialsWanted(int job) const
{
    return credentials_.isWanted(job);
}

bool SaneSession::answerCredentials(int job, QStringView user, QStringView password)
{
    return credentials_.answer(job, user, password);
}

void SaneSession::declineCredentials(int job)
{
    credentials_.decline(job);
}

void SaneSession::authorizeOnThread(const char* resource, char* user, char* password)
{
    // Whatever is not given stays empty, which the device refuses.
    user[0] = '\0';
    password[0] = '\0';
    const int job = openingJob_;
    if (!job)
        return;
    credentialsAsked_ = true;
    const CredentialsResource asked = parseCredentialsResource(resource ? resource : "");
    const auto reply = credentials_.await(
        job,
        [&] { emit credentialsRequested(job, QString::fromUtf8(asked.name.data(), asked.name.size())); },
        [&](std::string_view givenUser, std::string_view givenPassword) {
            std::memcpy(user, givenUser.data(), givenUser.size());
            user[givenUser.size()] = '\0';
            if (!passwordResponse(asked, givenPassword, password, SANE_MAX_PASSWORD_LEN))
                user[0] = '\0';
        });
    credentialsDeclined_ = reply != CredentialsMailbox::Reply::Given;
}

void SaneSession::requestSetOption(int job, const OptionDescriptor& option, const OptionValue& value)
{
    QMetaObject::invokeMethod(
        this, [this, job, option, value] { setOptionOnThread(job, option, value); }, Qt::QueuedConnection);
}

void SaneSession::requestSetOptions(int job, const std::vector<OptionSetting>& settings)
{
    QMetaObject::invokeMethod(
        this,
        [this, job, settings] {
            if (!deviceAnswers()) {
                emit optionFailed(job, scannerError(ScanOutcome::DeviceGone, ScannerStage::Setting, deviceTitle_), {});
                return;
            }
            bool rebuilt = false;
            for (const OptionSetting& setting : settings) {
                const OptionWrite written = writeOption(asHandle(handle_), setting.option, setting.value);
                if (written.status != SANE_STATUS_GOOD) {
                    emit optionFailed(job,
                                      scannerError(outcomeOf(written.status), ScannerStage::Setting, deviceTitle_),
                                      readOptions(asHandle(handle_)));
                    return;
                }
                rebuilt = rebuilt || (written.info & SANE_INFO_RELOAD_OPTIONS);
            }
            emit optionsChanged(job, readOptions(asHandle(handle_)), rebuilt);
        },
        Qt::QueuedConnection);
}

void SaneSession::requestPreview(int job, const std::string& deviceTitle)
{
    localJobStarted(job);
    QMetaObject::invokeMethod(
        this, [this, job, deviceTitle] { previewOnThread(job, deviceTitle); }, Qt::QueuedConnection);
}

void SaneSession::requestScan(int job, const ScanRequest& request)
{
    localJobStarted(job);
    silence_->watch(job);
    QMetaObject::invokeMethod(this, [this, job, request] { scanOnThread(job, request); }, Qt::QueuedConnection);
}

void SaneSession::requestCompleteDocument(int job)
{
    QMetaObject::invokeMethod(
        this,
        [this, job] {
            completeTwoSided(job);
            emit documentCompleted(job);
        },
        Qt::QueuedConnection);
}

void SaneSession::completeTwoSided(int job)
{
    if (!twoSided_)
        return;
    const std::unique_ptr<TwoSidedDocument> document = std::move(twoSided_);
    if (document->ended())
        return;
    std::filesystem::path published;
    const bool saved = document->endRun(published);
    if (!published.empty())
        emit pageScanned(job, published);
    if (!saved)
        emit scanFailed(job, folderError(document->errorNumber(), document->request().folder));
}

PageOutput& SaneSession::outputFor(int job, const ScanRequest& request, const ScanJobEvents& events,
                                   std::unique_ptr<PageOutput>& own)
{
    const bool twoSided = request.sides != ScanRequest::Sides::One
        && twoSidedDocumentFor(request.format, request.batch, request.oneFile);
    if (twoSided && request.sides == ScanRequest::Sides::Backs && twoSided_ && !twoSided_->ended()) {
        twoSided_->startBacks();
        return *twoSided_;
    }
    // A document the window no longer waits on is not left unnamed.
    completeTwoSided(job);
    if (!twoSided) {
        own = makePageOutput(request, events.textStage, events.later);
        return *own;
    }
    twoSided_ = std::make_unique<TwoSidedDocument>(request, events.textStage, events.later);
    return *twoSided_;
}

void SaneSession::twoSidedRunEnded(int job, ScanOutcome outcome)
{
    if (!twoSided_)
        return;
    if (!twoSided_->ended()) {
        emit backsAwaited(job);
        return;
    }
    // A stop of the person's own or a failure of the device is told as it is;
    // a pass that ran to the end and read another number of sheets is told here.
    if (twoSided_->readingBacks() && outcome == ScanOutcome::FeederEmpty
        && twoSided_->backSheets() != twoSided_->frontSheets())
        emit scanFailed(job, twoSidedMismatchError(twoSided_->frontSheets(), twoSided_->backSheets()));
    twoSided_.reset();
}

void SaneSession::localJobStarted(int job)
{
    if (!openDeviceIsLocal_)
        return;
    const bool wasBusy = localDeviceBusy();
    localJobs_.insert(job);
    if (!wasBusy)
        emit localDeviceBusyChanged(true);
}

void SaneSession::localJobEnded(int job)
{
    if (localJobs_.erase(job) && !localDeviceBusy())
        emit localDeviceBusyChanged(false);
}

void SaneSession::cancel(int job)
{
    // Either the scan sees this mark when it starts, or it is already running
    // and hears of it here: the order of the two stores on each side ensures one.
    cancelledJob_ = job;
    if (runningScanJob_.load() != job)
        return;
    cancelRequested_ = true;
    stopDeviceWhenSafe(job);
}

void SaneSession::stopDeviceWhenSafe(int job)
{
    // Early in a page the device is not stopped from here (see DeviceStop,
    // whose wait this exceeds): the scan thread stops it once its read
    // returns. A read can block for the whole page, though (a network
    // scanner that sends the page in one piece), so the stop is put off
    // until it is safe rather than left out.
    const auto sinceStart = std::chrono::steady_clock::duration(
        std::chrono::steady_clock::now().time_since_epoch().count() - lastStartTicks_.load());
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(mainThreadStopAfter - sinceStart);
    if (wait.count() > 0) {
        if (QCoreApplication* app = QCoreApplication::instance())
            QTimer::singleShot(wait + std::chrono::milliseconds(1), app, [this, job] {
                if (runningScanJob_.load() == job)
                    stopDeviceWhenSafe(job);
            });
        return;
    }
    std::lock_guard lock(handleMutex_);
    if (handle_ && runningScanJob_.load() == job && !networkLinkIsGone(deviceName_))
        sane_cancel(asHandle(handle_));
}

bool SaneSession::deviceAnswers()
{
    if (handle_ && networkLinkIsGone(deviceName_)) {
        // Closing it would crash in the library as surely as using it: the
        // handle is left behind, and the device can be chosen again. It is
        // kept, not lost, so that the library's record of it stays ours.
        std::lock_guard lock(handleMutex_);
        abandonedHandles_.push_back(handle_);
        handle_ = nullptr;
    }
    return handle_ != nullptr;
}

void SaneSession::closeOnThread()
{
    if (!deviceAnswers())
        return;
    std::lock_guard lock(handleMutex_);
    sane_close(asHandle(handle_));
    handle_ = nullptr;
}

void SaneSession::openOnThread(int job, const ScannerDevice& device)
{
    closeOnThread();
    deviceTitle_ = deviceTitle(device);
    deviceName_ = device.name;
    openingJob_ = job;
    credentialsAsked_ = credentialsDeclined_ = false;
    // The library starts when the first device is opened: loading its
    // backends at start-up would compete with putting the window up.
    if (!initialised_)
        initialise();
    SANE_Handle handle = nullptr;
    SANE_Status status = initialised_ ? sane_open(device.name.c_str(), &handle) : SANE_STATUS_IO_ERROR;
    // A device that asked for credentials was found: starting afresh would
    // only ask again.
    if (status != SANE_STATUS_GOOD && !credentialsAsked_ && status != SANE_STATUS_ACCESS_DENIED) {
        // Backends learn of their devices when they start: one plugged in
        // since then is found by starting the library afresh, which is safe
        // now that nothing is open.
        if (initialised_)
            sane_exit();
        initialise();
        handle = nullptr;
        status = initialised_ ? sane_open(device.name.c_str(), &handle) : SANE_STATUS_IO_ERROR;
    }
    openingJob_ = 0;
    if (credentialsDeclined_ && status == SANE_STATUS_GOOD && handle) {
        // A device that lets in whoever gives no credentials is still not
        // used against the person's wish.
        sane_close(handle);
        status = SANE_STATUS_ACCESS_DENIED;
    }
    if (status != SANE_STATUS_GOOD || !handle) {
        const ScanOutcome outcome = credentialsDeclined_ ? ScanOutcome::AccessDenied : outcomeOf(status);
        emit deviceOpenFailed(job, scannerError(outcome, ScannerStage::Opening, deviceTitle_));
        return;
    }
    {
        std::lock_guard lock(handleMutex_);
        handle_ = handle;
    }
    emit deviceOpened(job, readOptions(handle));
}

void SaneSession::setOptionOnThread(int job, const OptionDescriptor& option, const OptionValue& value)
{
    if (!deviceAnswers()) {
        emit optionFailed(job, scannerError(ScanOutcome::DeviceGone, ScannerStage::Setting, deviceTitle_), {});
        return;
    }
    const OptionWrite written = writeOption(asHandle(handle_), option, value);
    if (written.status != SANE_STATUS_GOOD) {
        emit optionFailed(job, scannerError(outcomeOf(written.status), ScannerStage::Setting, deviceTitle_),
                          readOptions(asHandle(handle_)));
        return;
    }
    // Any reload flag, or an inexact value, means what the view shows is stale.
    const bool rebuilt = written.info & SANE_INFO_RELOAD_OPTIONS;
    emit optionsChanged(job, readOptions(asHandle(handle_)), rebuilt);
}

void SaneSession::scanOnThread(int job, const ScanRequest& request)
{
    if (!deviceAnswers()) {
        // The fronts read are kept, not left waiting for backs that cannot come.
        completeTwoSided(job);
        emit scanFailed(job, scannerError(ScanOutcome::DeviceGone, ScannerStage::Scanning, request.deviceTitle));
        emit scanEnded(job, ScanOutcome::DeviceGone);
        return;
    }
    beginDeviceJob(job);
    ScanJobEvents events;
    events.progress = [this, job](double fraction) { emit scanProgress(job, fraction); };
    events.dataArrived = [this] { silence_->heard(); };
    std::unique_ptr<DisplayImage> display;
    auto lastShown = std::chrono::steady_clock::now();
    // Only the rows that are new go to the screen, so a page's copy is never
    // copied whole while the page is read.
    const auto showNewRows = [&, job] {
        if (!display)
            return;
        DisplayRows fresh = display->takeNewRows();
        if (!fresh.rows.isNull())
            emit scanImage(job, fresh.rows, fresh.firstRow, fresh.totalRows);
    };
    events.pageSaved = [&, job](const std::filesystem::path& file) {
        showNewRows();
        emit pageScanned(job, file);
    };
    events.failed = [this, job](const ScanError& error) { emit scanFailed(job, error); };
    events.deviceGone = [this] { return networkLinkIsGone(deviceName_); };
    events.textStage = textStage_;
    events.later.reading = [this, job](int page) { emit readingText(job, page); };
    events.later.saved = [this, job](const std::filesystem::path& file) { emit textPageSaved(job, file); };
    events.later.failed = [this, job, folder = request.folder](int errorNumber) {
        emit textPageFailed(job, folderError(errorNumber, folder));
    };
    events.later.textMissing = [this, job](int page) { emit textMissing(job, page); };
    events.started = [this] {
        lastStartTicks_ = std::chrono::steady_clock::now().time_since_epoch().count();
        silence_->started();
    };
    double pageDpi = 0;
    events.pageStarted = [&](const ImageLayout& layout) {
        display = std::make_unique<DisplayImage>(layout, DisplayImage::largestWidth, DisplayImage::largestHeight);
        pageDpi = layout.resolutionDpi;
    };
    // Judged on the small copy the screen gets anyway: a few milliseconds,
    // and the page is never read again.
    events.pageIsBlank = [&] {
        if (!display)
            return false;
        const QImage copy = display->image();
        const bool rgb = copy.format() == QImage::Format_RGB888;
        if (!rgb && copy.format() != QImage::Format_Grayscale8)
            return false;
        return measurePageInk({copy.constBits(), copy.width(), copy.height(), copy.bytesPerLine(), rgb ? 3 : 1,
                               pageDpi / display->step()})
            .blank;
    };
    events.pageSkipped = [this, job] { emit pageSkipped(job); };
    events.lineArrived = [&](const std::uint8_t* line) {
        display->addLine(line);
        const auto now = std::chrono::steady_clock::now();
        // Four pictures a second: drawn more often, the window took the
        // processor from the scanner's own thread while a page arrived.
        if (now - lastShown > std::chrono::milliseconds(250)) {
            lastShown = now;
            showNewRows();
        }
    };
    // Items each set their own area: the one the person had is given back.
    std::vector<OptionSetting> areaBefore;
    if (!request.itemAreas.empty()) {
        const OptionList options = readOptions(asHandle(handle_));
        for (const char* name : areaOptionNames)
            if (const OptionDescriptor* edge = findOption(options, name))
                areaBefore.push_back({*edge, edge->value});
    }
    std::unique_ptr<PageOutput> ownOutput;
    PageOutput& output = outputFor(job, request, events, ownOutput);
    const ScanOutcome outcome = runScanJob(asHandle(handle_), request, output, cancelRequested_, events);
    twoSidedRunEnded(job, outcome);
    endDeviceJob();
    if (!areaBefore.empty() && deviceAnswers()) {
        for (const OptionSetting& setting : areaBefore)
            writeOption(asHandle(handle_), setting.option, setting.value);
        emit optionsChanged(job, readOptions(asHandle(handle_)), false);
    }
    emit scanEnded(job, outcome);
}

void SaneSession::previewOnThread(int job, const std::string& deviceTitle)
{
    if (!deviceAnswers()) {
        const ScanError error = scannerError(ScanOutcome::DeviceGone, ScannerStage::Scanning, deviceTitle);
        emit previewFinished(job, ScanOutcome::DeviceGone, error, {});
        return;
    }
    beginDeviceJob(job);
    const PreviewResult result = runPreview(asHandle(handle_), deviceTitle, cancelRequested_,
                                            [this, job](const QImage& soFar) { emit previewUpdated(job, soFar); },
                                            [this] { return networkLinkIsGone(deviceName_); });
    endDeviceJob();
    emit previewFinished(job, result.outcome, result.error, result.image);
    if (deviceAnswers())
        emit optionsChanged(job, readOptions(asHandle(handle_)), false);
}

void SaneSession::beginDeviceJob(int job)
{
    runningScanJob_ = job;
    cancelRequested_ = cancelledJob_.load() == job;
    lastStartTicks_ = std::chrono::steady_clock::now().time_since_epoch().count();
}

void SaneSession::endDeviceJob()
{
    std::lock_guard lock(handleMutex_);
    runningScanJob_ = 0;
}

}
