#include "ui/ScanReport.h"

#include "ui/DestinationControls.h"
#include "ui/StatusLine.h"
#include "sane/SaneSession.h"
#include "scan/FormatChoice.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <utility>

namespace ui {

namespace {
sane::SaneSession& session()
{
    return sane::SaneSession::instance();
}
}

ScanReport::ScanReport(DeviceJob& job, Shown shown, Told told, std::function<void()> ended, QObject* parent)
    : QObject(parent), job_(job), shown_(shown), told_(std::move(told)), ended_(std::move(ended))
{
    connect(&session(), &sane::SaneSession::scanProgress, this, &ScanReport::progressed);
    connect(&session(), &sane::SaneSession::pageScanned, this, &ScanReport::pageSaved);
    connect(&session(), &sane::SaneSession::scanFailed, this, &ScanReport::pageFailed);
    connect(&session(), &sane::SaneSession::scanEnded, this, &ScanReport::scanEnded);
    connect(&session(), &sane::SaneSession::scanSilent, this, &ScanReport::fellSilent);
}

void ScanReport::begin(const ScanRequest& request)
{
    fillingOneFile_ = oneFileForBatch(request.format, request.batch, request.oneFile);
    batch_ = request.batch;
    lastPage_.clear();
    beforeSilence_.reset();
    shown_.progress->setRange(0, 1000);
    shown_.progress->setValue(0);
    setStatusText(shown_.status, tr("Scanning\u2026"));
}

void ScanReport::finishWhatIsFinished(std::function<void()> done)
{
    if (!job_.isScan(job_.workJob()) || !fillingOneFile_) {
        done();
        return;
    }
    // The pages finished so far are kept, as on Cancel; the file is
    // reported before the scan ends, and done follows that.
    if (!whenFinished_)
        session().cancel(job_.workJob());
    whenFinished_ = std::move(done);
}

void ScanReport::progressed(int job, double fraction)
{
    if (job != job_.workJob())
        return;
    // Unless something else has been said since (Cancelling…).
    if (beforeSilence_ && shown_.status->text() == silenceText_)
        setStatusText(shown_.status, *beforeSilence_);
    beforeSilence_.reset();
    if (fraction < 0) {
        shown_.progress->setRange(0, 0);
    } else {
        shown_.progress->setRange(0, 1000);
        shown_.progress->setValue(static_cast<int>(fraction * 1000));
    }
}

void ScanReport::pageSaved(int job, const std::filesystem::path& file)
{
    // A page that was complete before a cancel is still a file in the folder:
    // it is reported like any other.
    if (!job_.isScan(job))
        return;
    shown_.destination->scanSaved(file);
    // What the scan gave, in words, for those who do not see the preview. A
    // single page is announced when the scan has ended.
    lastPage_ = tr("Saved %1").arg(QString::fromStdString(file.filename().string()));
    setStatusText(shown_.status, lastPage_, batch_ ? Announce::IfChanged : Announce::Never);
    told_(file, nullptr);
}

void ScanReport::pageFailed(int job, const ScanError& error)
{
    if (!job_.isScan(job))
        return;
    lastPage_ = QString::fromStdString(error.message);
    setStatusText(shown_.status, lastPage_, batch_ ? Announce::IfChanged : Announce::Never);
    told_({}, &error);
}

void ScanReport::fellSilent(int job, int seconds)
{
    if (!job_.isScan(job))
        return;
    // The scan is left running and Cancel enabled: only the person can tell
    // a stalled scanner from a slow one.
    if (!beforeSilence_)
        beforeSilence_ = shown_.status->text();
    silenceText_ = tr("The scanner has sent nothing for %1 s").arg(seconds);
    setStatusText(shown_.status, silenceText_);
}

void ScanReport::scanEnded(int job, ScanOutcome outcome)
{
    if (!job_.isScan(job))
        return;
    job_.finishWork(job);
    fillingOneFile_ = false;
    beforeSilence_.reset();
    shown_.progress->setRange(0, 1000);
    shown_.progress->setValue(outcome == ScanOutcome::Completed || outcome == ScanOutcome::FeederEmpty ? 1000 : 0);
    ended_();
    const QString told = outcome == ScanOutcome::FeederEmpty ? tr("All pages in the feeder are scanned.")
                         : outcome == ScanOutcome::Cancelled ? tr("Scan cancelled.")
                         : !lastPage_.isEmpty()              ? lastPage_  // the file saved, or the error's words
                         : outcome == ScanOutcome::Completed ? tr("Scan complete.")
                                                             : tr("The scan failed.");
    setStatusText(shown_.status, told, Announce::Always);
    // Read with the button when the focus comes back to it, and whenever the
    // person tabs to it later: the outcome is heard even if the announcement
    // was not.
    shown_.scanButton->setAccessibleDescription(told);
    if (whenFinished_)
        std::exchange(whenFinished_, {})();
}

}
