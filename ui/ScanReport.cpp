#include "ui/ScanReport.h"

#include "ui/DestinationControls.h"
#include "ui/ScannedPagesStrip.h"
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
    connect(&session(), &sane::SaneSession::scanWarmingUp, this, &ScanReport::warmingUp);
    connect(&session(), &sane::SaneSession::readingText, this, &ScanReport::readingText);
    connect(&session(), &sane::SaneSession::pageSkipped, this, &ScanReport::pageSkipped);
    connect(&session(), &sane::SaneSession::textPageSaved, this, &ScanReport::textPageSaved);
    connect(&session(), &sane::SaneSession::textPageFailed, this, &ScanReport::textPageFailed);
    connect(&session(), &sane::SaneSession::textMissing, this, &ScanReport::textMissing);
    connect(&session(), &sane::SaneSession::layersMissing, this, &ScanReport::layersMissing);
    connect(&session(), &sane::SaneSession::textWaitingChanged, this, &ScanReport::textWaitingChanged);
    connect(&session(), &sane::SaneSession::backsAwaited, this, &ScanReport::backsAwaited);
    connect(&session(), &sane::SaneSession::documentCompleted, this, &ScanReport::documentCompleted);
    connect(&session(), &sane::SaneSession::pageKept, this,
            [this](int job, const QImage& copy) { shown_.pages->pageKept(job, copy); });
}

void ScanReport::begin(const ScanRequest& request)
{
    fillingOneFile_ = oneFileForBatch(request.format, request.batch, request.oneFile);
    batch_ = request.batch;
    // Told again at this scan's end if the document still waits.
    awaitingBacks_ = false;
    lastPage_.clear();
    missingTextNews_.clear();
    beforeSilence_.reset();
    using Into = ScannedPages::Into;
    shown_.pages->scanBegun(job_.workJob(), request.sides == ScanRequest::Sides::Fronts ? Into::Fronts
                                            : request.sides == ScanRequest::Sides::Backs ? Into::Backs
                                            : fillingOneFile_                           ? Into::Document
                                                                                        : Into::Files);
    shown_.progress->setRange(0, 1000);
    shown_.progress->setValue(0);
    setStatusText(shown_.status, tr("Scanning\u2026"));
}

void ScanReport::finishWhatIsFinished(std::function<void()> done)
{
    auto thenText = [this, done = std::move(done)]() mutable { waitForText(std::move(done)); };
    if (awaitingBacks_ && !job_.working()) {
        completeHeldDocument(std::move(thenText));
        return;
    }
    if (!job_.isScan(job_.workJob()) || !fillingOneFile_) {
        thenText();
        return;
    }
    // The pages finished so far are kept, as on Cancel; the file is
    // reported before the scan ends, and done follows that.
    if (!whenFinished_)
        session().cancel(job_.workJob());
    whenFinished_ = std::move(thenText);
}

void ScanReport::completeHeldDocument(std::function<void()> done)
{
    awaitingBacks_ = false;
    whenCompleted_ = std::move(done);
    completionJob_ = session().nextJob();
    shown_.pages->completing(completionJob_);
    session().requestCompleteDocument(completionJob_);
    ended_();
}

void ScanReport::backsAwaited(int job)
{
    if (job_.isScan(job))
        awaitingBacks_ = true;
}

void ScanReport::documentCompleted(int job)
{
    if (job != completionJob_)
        return;
    completionJob_ = 0;
    if (whenCompleted_)
        std::exchange(whenCompleted_, {})();
}

void ScanReport::waitForText(std::function<void()> done)
{
    if (textWaitingTold_ == 0) {
        textWait_ = {};
        done();
        return;
    }
    const bool already = bool(textWait_);
    textWait_ = std::move(done);
    if (already)
        return;
    // Only the pages scanned until now are waited for: a feeder left running
    // would add a page to the wait each time one ends.
    if (job_.isScan(job_.workJob()))
        session().cancel(job_.workJob());
    shown_.progress->setRange(0, 0);
    setStatusText(shown_.status,
                  tr("Waiting for the text of the scanned pages\u2026 Press Escape to save them without it."),
                  Announce::Always);
    ended_();
}

void ScanReport::skipText()
{
    if (!textWait_)
        return;
    setStatusText(shown_.status, tr("Saving the pages without their text\u2026"));
    session().skipTextWaiting();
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
    if (!ours(job))
        return;
    shown_.destination->scanSaved(file);
    // What the scan gave, in words, for those who do not see the preview. A
    // single page is announced when the scan has ended.
    lastPage_ = tr("Saved %1").arg(QString::fromStdString(file.filename().string()));
    // A document completed between scans has no scan's end to be heard with.
    const bool completed = !job_.isScan(job);
    setStatusText(shown_.status, lastPage_,
                  completed ? Announce::Always : batch_ ? Announce::IfChanged : Announce::Never);
    shown_.pages->fileSaved(job, file);
    told_(file, nullptr);
}

void ScanReport::pageFailed(int job, const ScanError& error)
{
    if (!ours(job))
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
    tellWait(tr("The scanner has sent nothing for %1 s").arg(seconds));
}

void ScanReport::warmingUp(int job)
{
    if (job_.isScan(job))
        tellWait(tr("The scanner is warming up\u2026"));
}

// Until the device sends again, when what was said before comes back.
void ScanReport::tellWait(const QString& text)
{
    if (!beforeSilence_)
        beforeSilence_ = shown_.status->text();
    silenceText_ = text;
    setStatusText(shown_.status, silenceText_);
}

void ScanReport::pageSkipped(int job)
{
    if (!job_.isScan(job))
        return;
    shown_.pages->pageSkipped(job);
    lastPage_ = tr("Skipped a blank page");
    setStatusText(shown_.status, lastPage_, Announce::Always);
}

void ScanReport::readingText(int, int page)
{
    if (textWait_)
        return;
    reading_ = tr("Recognising text on page %1\u2026").arg(page);
    // Between a two-sided stack's passes the person's next step is the news:
    // the fronts' text is read on unseen.
    if (awaitingBacks_ && !job_.working())
        return;
    // In a batch the pages' own news follow each other: each is heard once.
    setStatusText(shown_.status, reading_, job_.working() ? Announce::IfChanged : Announce::Always);
}

void ScanReport::textPageSaved(int job, const std::filesystem::path& file)
{
    shown_.destination->scanSaved(file);
    const QString name = QString::fromStdString(file.filename().string());
    // The one line that tells of a page whose text is missing: its file.
    QString saved = missingText_.isEmpty() ? tr("Saved %1").arg(name)
                          : missingText_.size() == 1 && batch_
                              ? tr("Saved %1, without the text of page %2: it could not be read.")
                                    .arg(name, missingText_.front())
                          : missingText_.size() == 1
                              ? tr("Saved %1 without its text: the text could not be read.").arg(name)
                              : tr("Saved %1, without the text of pages %2: it could not be read.")
                                    .arg(name, missingText_.join(", "));
    if (!missingLayers_.isEmpty())
        saved += QLatin1String(saved.endsWith(QLatin1Char('.')) ? " " : ". ")
            + (missingLayers_.size() == 1 && batch_ ? tr("Page %1 is kept as one picture: its layers could not be made.")
                                                          .arg(missingLayers_.front())
               : missingLayers_.size() == 1 ? tr("It is kept as one picture: its layers could not be made.")
                                            : tr("Pages %1 are kept as one picture each: their layers could not be made.")
                                                  .arg(missingLayers_.join(", ")));
    const bool missing = !missingText_.isEmpty() || !missingLayers_.isEmpty();
    missingText_.clear();
    missingLayers_.clear();
    if (job_.isScan(job)) {
        lastPage_ = saved;
        if (missing)
            missingTextNews_ = saved;
    }
    if (!textWait_)
        setStatusText(shown_.status, saved,
                      job_.isScan(job) && batch_ && !missing ? Announce::IfChanged : Announce::Always);
    shown_.pages->fileSaved(job, file);
    told_(file, nullptr);
}

void ScanReport::textPageFailed(int job, const ScanError& error)
{
    if (job_.isScan(job))
        lastPage_ = QString::fromStdString(error.message);
    setStatusText(shown_.status, QString::fromStdString(error.message));
    shown_.pages->fileFailed(job);
    told_({}, &error);
}

void ScanReport::textMissing(int, int page)
{
    // Told with the page's file, in one line, not an alert: the person has
    // the file, and may scan again for the text.
    missingText_ << QString::number(page);
}

void ScanReport::layersMissing(int, int page)
{
    missingLayers_ << QString::number(page);
}

void ScanReport::textWaitingChanged(int waiting)
{
    textWaitingTold_ = waiting;
    if (waiting > 0)
        return;
    reading_.clear();
    if (textWait_) {
        shown_.progress->setRange(0, 1000);
        std::exchange(textWait_, {})();
    }
}

void ScanReport::scanEnded(int job, ScanOutcome outcome)
{
    if (!job_.isScan(job))
        return;
    job_.finishWork(job);
    fillingOneFile_ = false;
    beforeSilence_.reset();
    // Insert's wait for the pages' text stopped this scan; the wait goes on,
    // and it is what the window shows and says.
    const bool waitGoesOn = bool(textWait_);
    if (!waitGoesOn) {
        shown_.progress->setRange(0, 1000);
        shown_.progress->setValue(outcome == ScanOutcome::Completed || outcome == ScanOutcome::FeederEmpty ? 1000
                                                                                                           : 0);
    }
    ended_();
    shown_.pages->scanEnded(job, awaitingBacks_);
    const bool textToCome = textWaitingTold_ > 0 && !reading_.isEmpty();
    // A page saved without its text is news the end must not hide.
    const QString told = awaitingBacks_ ? tr("Turn the stack over and press Scan to read the backs.")
                         : !missingTextNews_.isEmpty()         ? missingTextNews_
                         : outcome == ScanOutcome::FeederEmpty ? tr("All pages in the feeder are scanned.")
                         : outcome == ScanOutcome::Cancelled ? tr("Scan cancelled.")
                         : textToCome                        ? reading_
                         : !lastPage_.isEmpty()              ? lastPage_  // the file saved, or the error's words
                         : outcome == ScanOutcome::Completed ? tr("Scan complete.")
                                                             : tr("The scan failed.");
    if (!waitGoesOn)
        setStatusText(shown_.status, told, Announce::Always);
    // Read with the button when the focus comes back to it, and whenever the
    // person tabs to it later: the outcome is heard even if the announcement
    // was not.
    shown_.scanButton->setAccessibleDescription(told);
    if (whenFinished_)
        std::exchange(whenFinished_, {})();
}

}
