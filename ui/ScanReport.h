#pragma once
#include "scan/DeviceJob.h"
#include "scan/ScanError.h"
#include "scan/ScanOutcome.h"
#include "scan/ScanRequest.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace ui {

class DestinationControls;
class ScannedPagesStrip;

// What the running scan tells, and to whom. The scanner thread's news of the
// view's current scan job becomes the status line with its announcements,
// the files listed under the destination and the calls to the delegate; news
// of any other job is dropped. The progress bar follows whatever work the
// device does, a preview's too. The one wait the view offers, until a batch
// that fills one file has completed it, is kept here, as it ends with the
// scan's own end.
class ScanReport : public QObject {
    Q_OBJECT
public:
    struct Shown {
        QLabel* status;
        QProgressBar* progress;
        DestinationControls* destination;
        // Carries the outcome in its description, for whoever tabs to it later.
        QPushButton* scanButton;
        // Each page saved, by its file, as the delegate is told of the files.
        ScannedPagesStrip* pages;
    };
    // A file saved (error null) or a page failed (file empty).
    using Told = std::function<void(const std::filesystem::path& file, const ScanError* error)>;

    // ended runs once the job is finished, before its outcome is told.
    ScanReport(DeviceJob& job, Shown shown, Told told, std::function<void()> ended, QObject* parent);

    // The request has just been made with job.workJob().
    void begin(const ScanRequest& request);
    void finishWhatIsFinished(std::function<void()> done);
    // Whether finishWhatIsFinished() waits for pages' text; skipText() then
    // saves those pages without it, at once.
    bool waitingForText() const { return bool(textWait_); }
    void skipText();
    // A two-sided stack's fronts are read, and their document waits for the
    // backs: the next scan reads them.
    bool awaitingBacks() const { return awaitingBacks_; }
    // Completes that document with the pages read, at once; done follows
    // once its file is told (with text: handed to the text stage).
    void completeHeldDocument(std::function<void()> done = {});

private:
    void progressed(int job, double fraction);
    void pageSaved(int job, const std::filesystem::path& file);
    void pageFailed(int job, const ScanError& error);
    void scanEnded(int job, ScanOutcome outcome);
    void fellSilent(int job, int seconds);
    void warmingUp(int job);
    void tellWait(const QString& text);
    void readingText(int job, int page);
    void pageSkipped(int job);
    void textPageSaved(int job, const std::filesystem::path& file);
    void textPageFailed(int job, const ScanError& error);
    void textMissing(int job, int page);
    void layersMissing(int job, int page);
    void textWaitingChanged(int waiting);
    void waitForText(std::function<void()> done);
    void backsAwaited(int job);
    void documentCompleted(int job);
    // The current scan's news, or that of the document being completed.
    bool ours(int job) const { return job_.isScan(job) || (completionJob_ && job == completionJob_); }

    DeviceJob& job_;
    Shown shown_;
    Told told_;
    std::function<void()> ended_;
    bool batch_ = false;
    bool fillingOneFile_ = false;
    std::function<void()> whenFinished_;
    std::function<void()> textWait_;
    bool awaitingBacks_ = false;
    int completionJob_ = 0;
    std::function<void()> whenCompleted_;
    // What the page whose text is being read says, while text is read.
    QString reading_;
    // The stage's count of pages still to be named, as last told.
    int textWaitingTold_ = 0;
    // Pages whose text the helper could not read, since the last file saved.
    QStringList missingText_;
    QStringList missingLayers_;
    // The running scan saved a page without its text: its end keeps saying so.
    QString missingTextNews_;
    // What the last page of the running scan gave, told again at its end.
    QString lastPage_;
    // The status shown before the device fell silent, shown again once it sends.
    std::optional<QString> beforeSilence_;
    QString silenceText_;
};

}
