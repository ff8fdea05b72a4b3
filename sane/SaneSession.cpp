#include "sane/SaneSession.h"

#include "sane/DeviceHandle.h"
#include "sane/LivePage.h"
#include "sane/SaneOptions.h"
#include "sane/SanePreview.h"
#include "sane/SaneScanJob.h"
#include "sane/SaneStatus.h"
#include "sane/SilenceWatch.h"
#include "pages/text/TextStage.h"
#include "scan/DeviceClassification.h"
#include "scan/ScanErrors.h"

#include <sane/sane.h>

#include <QCoreApplication>
#include <QTimer>

#include <chrono>

namespace sane {

namespace {
constexpr std::chrono::milliseconds mainThreadStopAfter{400};

void authorize(SANE_String_Const resource, SANE_Char* user, SANE_Char* password)
{
    SaneSession::instance().authorizeOnThread(resource, user, password);
}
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
    device_ = new DeviceHandle(authorize);
    textStage_ = new TextStage;
    textStage_->setWaitingChanged([this](int waiting) { emit textWaitingChanged(waiting); });
    thread_.setObjectName("scanner");
    moveToThread(&thread_);
    thread_.start();
    // A scanner thread waiting for credentials must not hold up the end.
    if (QCoreApplication* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, application, [this] { credentials_.abandonAll(); });
}

void SaneSession::skipTextWaiting()
{
    textStage_->skipWaiting();
}

int SaneSession::nextJob()
{
    return ++lastJob_;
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
    login_.authorize(resource, user, password,
                     [this](int job, const QString& asked) { emit credentialsRequested(job, asked); });
}

void SaneSession::requestSetOption(int job, const OptionDescriptor& option, const OptionValue& value)
{
    QMetaObject::invokeMethod(
        this, [this, job, setting = OptionSetting{option, value}] { setOptionsOnThread(job, {setting}); },
        Qt::QueuedConnection);
}

void SaneSession::requestSetOptions(int job, const std::vector<OptionSetting>& settings)
{
    QMetaObject::invokeMethod(
        this, [this, job, settings] { setOptionsOnThread(job, settings); }, Qt::QueuedConnection);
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
    const TwoSidedPasses::Completion completed = twoSided_.complete();
    if (!completed.file.empty())
        emit pageScanned(job, completed.file);
    if (completed.error)
        emit scanFailed(job, *completed.error);
}

PageOutput& SaneSession::outputFor(int job, const ScanRequest& request, const ScanJobEvents& events,
                                   std::unique_ptr<PageOutput>& own)
{
    if (PageOutput* backs = twoSided_.continueWith(request))
        return *backs;
    // A document the window no longer waits on is not left unnamed.
    completeTwoSided(job);
    if (PageOutput* fronts = twoSided_.startWith(request, events.textStage, events.later))
        return *fronts;
    own = makePageOutput(request, events.textStage, events.later);
    return *own;
}

void SaneSession::twoSidedRunEnded(int job, ScanOutcome outcome)
{
    const TwoSidedPasses::PassEnd end = twoSided_.passEnded(outcome);
    if (end.backsAwaited)
        emit backsAwaited(job);
    if (end.error)
        emit scanFailed(job, *end.error);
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
    std::lock_guard lock(device_->handleMutex());
    if (device_->handle() && runningScanJob_.load() == job && !device_->linkGone())
        sane_cancel(device_->handle());
}

bool SaneSession::deviceAnswers()
{
    return device_->answers();
}

void SaneSession::closeOnThread()
{
    device_->close();
}

void SaneSession::openOnThread(int job, const ScannerDevice& device)
{
    deviceTitle_ = deviceTitle(device);
    login_.beginOpen(job);
    // A device that asked for credentials was found: starting afresh would
    // only ask again.
    SANE_Status status = device_->open(device.name, [this] { return !login_.asked(); });
    login_.endOpen();
    if (login_.declined() && status == SANE_STATUS_GOOD && device_->handle()) {
        // A device that lets in whoever gives no credentials is still not
        // used against the person's wish.
        device_->close();
        status = SANE_STATUS_ACCESS_DENIED;
    }
    if (status != SANE_STATUS_GOOD || !device_->handle()) {
        const ScanOutcome outcome = login_.declined() ? ScanOutcome::AccessDenied : outcomeOf(status);
        emit deviceOpenFailed(job, scannerError(outcome, ScannerStage::Opening, deviceTitle_));
        return;
    }
    OptionList options = readOptions(device_->handle());
    if (!device_->answers())  // the connection ended while the options were read
        return emit deviceOpenFailed(job, scannerError(ScanOutcome::DeviceGone, ScannerStage::Opening, deviceTitle_));
    emit deviceOpened(job, std::move(options));
}

void SaneSession::setOptionsOnThread(int job, const std::vector<OptionSetting>& settings)
{
    if (!deviceAnswers()) {
        emit optionFailed(job, scannerError(ScanOutcome::DeviceGone, ScannerStage::Setting, deviceTitle_), {});
        return;
    }
    bool rebuilt = false;
    for (const OptionSetting& setting : settings) {
        const OptionWrite written = writeOption(device_->handle(), setting.option, setting.value);
        if (written.status != SANE_STATUS_GOOD) {
            emit optionFailed(job, scannerError(outcomeOf(written.status), ScannerStage::Setting, deviceTitle_),
                              readOptions(device_->handle()));
            return;
        }
        // A reload flag means the set of options, not only values, changed.
        rebuilt = rebuilt || (written.info & SANE_INFO_RELOAD_OPTIONS);
    }
    emit optionsChanged(job, readOptions(device_->handle()), rebuilt);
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
    LivePage page;
    const auto showNewRows = [&, job] {
        DisplayRows fresh = page.takeNewRows();
        if (!fresh.rows.isNull())
            emit scanImage(job, fresh.rows, fresh.firstRow, fresh.totalRows);
    };
    events.pageSaved = [&, job](const std::filesystem::path& file) {
        showNewRows();
        emit pageScanned(job, file);
    };
    events.failed = [this, job](const ScanError& error) { emit scanFailed(job, error); };
    events.deviceGone = [this] { return device_->linkGone(); };
    events.textStage = textStage_;
    events.later.reading = [this, job](int page) { emit readingText(job, page); };
    events.later.saved = [this, job](const std::filesystem::path& file) { emit textPageSaved(job, file); };
    events.later.failed = [this, job, folder = request.folder](int errorNumber) {
        emit textPageFailed(job, folderError(errorNumber, folder));
    };
    events.later.textMissing = [this, job](int page) { emit textMissing(job, page); };
    events.later.layersMissing = [this, job](int page) { emit layersMissing(job, page); };
    events.started = [this] {
        lastStartTicks_ = std::chrono::steady_clock::now().time_since_epoch().count();
        silence_->started();
    };
    events.pageStarted = [&](const ImageLayout& layout) { page.start(layout); };
    events.pageIsBlank = [&] { return page.blank(); };
    events.pageSkipped = [this, job] { emit pageSkipped(job); };
    // Sent as the copy is, for the window to keep: it never reads a scan file back.
    events.pageKept = [&, job] {
        showNewRows();
        emit pageKept(job, page.takeFinished());
    };
    events.lineArrived = [&](const std::uint8_t* line) {
        if (page.addLine(line))
            showNewRows();
    };
    // Items each set their own area: the one the person had is given back.
    std::vector<OptionSetting> areaBefore;
    if (!request.itemAreas.empty()) {
        const OptionList options = readOptions(device_->handle());
        for (const char* name : areaOptionNames)
            if (const OptionDescriptor* edge = findOption(options, name))
                areaBefore.push_back({*edge, edge->value});
    }
    std::unique_ptr<PageOutput> ownOutput;
    PageOutput& output = outputFor(job, request, events, ownOutput);
    const ScanOutcome outcome = runScanJob(device_->handle(), request, output, cancelRequested_, events);
    twoSidedRunEnded(job, outcome);
    endDeviceJob();
    if (!areaBefore.empty() && deviceAnswers()) {
        for (const OptionSetting& setting : areaBefore)
            writeOption(device_->handle(), setting.option, setting.value);
        emit optionsChanged(job, readOptions(device_->handle()), false);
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
    // A preview keeps the scanner busy as a scan does.
    textStage_->setScannerIdle(false);
    const PreviewResult result = runPreview(device_->handle(), deviceTitle, cancelRequested_,
                                            [this, job](const QImage& soFar) { emit previewUpdated(job, soFar); },
                                            [this] { return device_->linkGone(); });
    textStage_->setScannerIdle(true);
    endDeviceJob();
    emit previewFinished(job, result.outcome, result.error, result.image);
    if (deviceAnswers())
        emit optionsChanged(job, readOptions(device_->handle()), false);
}

void SaneSession::beginDeviceJob(int job)
{
    runningScanJob_ = job;
    cancelRequested_ = cancelledJob_.load() == job;
    lastStartTicks_ = std::chrono::steady_clock::now().time_since_epoch().count();
}

void SaneSession::endDeviceJob()
{
    std::lock_guard lock(device_->handleMutex());
    runningScanJob_ = 0;
}

}
