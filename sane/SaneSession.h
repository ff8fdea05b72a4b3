#pragma once
#include "sane/CredentialsMailbox.h"
#include "sane/DeviceLogin.h"
#include "sane/TwoSidedPasses.h"
#include "scan/OptionModel.h"
#include "scan/ScanArea.h"
#include "scan/ScanError.h"
#include "scan/ScanOutcome.h"
#include "scan/ScanRequest.h"
#include "scan/DeviceCatalog.h"

#include <QImage>
#include <QMetaType>
#include <QObject>
#include <QThread>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

Q_DECLARE_METATYPE(ScanError)
Q_DECLARE_METATYPE(OptionList)
Q_DECLARE_METATYPE(ScanOutcome)
Q_DECLARE_METATYPE(std::filesystem::path)

class TextStage;
struct ScanJobEvents;

namespace sane {

class DeviceHandle;
class SilenceWatch;

// The one owner of the scanner library in this process. Every call into it,
// initialisation and shutdown included, happens on this object's own thread
// (the device search runs in separate processes); requests are
// queued to it and results come back as queued signals carrying values, each
// tagged with the job id the request was given so that a receiver can drop
// what a later request made stale.
class SaneSession : public QObject {
    Q_OBJECT
public:
    static SaneSession& instance();

    int nextJob();
    // Closes whatever device was open, then opens this one and reads its options.
    void requestOpen(int job, const ScannerDevice& device);
    void requestClose();
    void requestSetOption(int job, const OptionDescriptor& option, const OptionValue& value);
    // Several options in a row, answered once.
    void requestSetOptions(int job, const std::vector<OptionSetting>& settings);
    void requestScan(int job, const ScanRequest& request);
    void requestPreview(int job, const std::string& deviceTitle);
    // The two-sided document waiting for its backs is completed with the
    // pages read so far; pageScanned (or, with text, textPageSaved) tells its
    // file, documentCompleted that the request is done.
    void requestCompleteDocument(int job);
    // From the main thread, at any time: the running scan stops at the device.
    void cancel(int job);

    // Answers to credentialsRequested, from the main thread; none of them
    // waits for the scanner thread. Each request is answered at most once.
    bool credentialsWanted(int job) const;
    // False when the user name or the password is too long to pass on.
    bool answerCredentials(int job, QStringView user, QStringView password);
    void declineCredentials(int job);

    // Called by the scanner library, on this object's thread, when the
    // device being opened asks for a user name and password.
    void authorizeOnThread(const char* resource, char* user, char* password);
    // Main thread only: a scan or preview was asked of a device of this
    // computer (not one reached over the network) and its end has not come
    // back yet.
    bool localDeviceBusy() const { return !localJobs_.empty(); }

    // From the main thread: the pages waiting for their text are saved
    // without it, at once.
    void skipTextWaiting();

signals:
    void deviceOpened(int job, const OptionList& options);
    void deviceOpenFailed(int job, const ScanError& error);
    // rebuilt: the set of options itself changed, not only values.
    void optionsChanged(int job, const OptionList& options, bool rebuilt);
    void optionFailed(int job, const ScanError& error, const OptionList& options);
    void scanProgress(int job, double fraction);
    void pageScanned(int job, const std::filesystem::path& file);
    void scanFailed(int job, const ScanError& error);
    void scanEnded(int job, ScanOutcome outcome);
    // The running scan's device has sent nothing for this long; the scan goes
    // on. Emitted on the main thread (see SilenceWatch).
    void scanSilent(int job, int seconds);
    // The running scan's device has sent no data yet, for long enough to be
    // told: it is getting ready. Emitted on the main thread.
    void scanWarmingUp(int job);
    // A small copy of the page being scanned, as far as it has arrived.
    // The rows of the running page's small copy that are new since the last
    // time; see DisplayRows.
    void scanImage(int job, const QImage& rows, int firstRow, int totalRows);
    void previewUpdated(int job, const QImage& soFar);
    void previewFinished(int job, ScanOutcome outcome, const ScanError& error, const QImage& image);
    // The device opened for this job asks for a user name and password; the
    // resource is the name it gives, as it came from the network. The
    // scanner thread waits until the request is answered or withdrawn.
    void credentialsRequested(int job, const QString& resource);
    // Requests of jobs before this one will not be answered any more.
    void credentialsWithdrawn(int oldestWanted);
    // Pages whose text is read after their job's scan: each is told when its
    // file is complete, whatever became of the job since, since every file
    // in the folder is the person's. The page number counts in its job.
    void readingText(int job, int page);
    // A blank sheet of the job's batch was read and left out.
    void pageSkipped(int job);
    // The finished small copy of a page the job keeps (a blank one left out
    // is not), in the order the job read them; null when the page had none.
    // Its file is told later, by pageScanned or textPageSaved.
    void pageKept(int job, const QImage& copy);
    void textPageSaved(int job, const std::filesystem::path& file);
    void textPageFailed(int job, const ScanError& error);
    // The helper failed on the page: it is saved without its text.
    void textMissing(int job, int page);
    // The page's layers could not be made: it is saved as one picture.
    void layersMissing(int job, int page);
    // The pages whose text is still being read, with the work that completes
    // their files, are now `waiting`. Sent under the stage's lock, so the
    // counts arrive in the order they were reached, and after the news of
    // the pages they count out: once told 0, a receiver has been told every
    // page's file. The stage's count read on arrival may be ahead of the
    // news still on its way, so a receiver goes by the count it is told.
    void textWaitingChanged(int waiting);
    // The job read the fronts of a two-sided stack: their document waits,
    // unnamed, for the backs (ScanRequest::Sides).
    void backsAwaited(int job);
    void documentCompleted(int job);
    // On the main thread, when localDeviceBusy() changes.
    void localDeviceBusyChanged(bool busy);

private:
    SaneSession();
    void openOnThread(int job, const ScannerDevice& device);
    void closeOnThread();
    // Answered once, after the last or at the first that fails.
    void setOptionsOnThread(int job, const std::vector<OptionSetting>& settings);
    void scanOnThread(int job, const ScanRequest& request);
    void previewOnThread(int job, const std::string& deviceTitle);
    // The output a scan writes into: its own, or for a two-sided stack the
    // document that outlives the press of Scan.
    PageOutput& outputFor(int job, const ScanRequest& request, const ScanJobEvents& events,
                          std::unique_ptr<PageOutput>& own);
    void twoSidedRunEnded(int job, ScanOutcome outcome);
    // Completes a two-sided document still open, telling its file as the job's.
    void completeTwoSided(int job);
    void stopDeviceWhenSafe(int job);
    void localJobStarted(int job);
    void localJobEnded(int job);
    void beginDeviceJob(int job);
    // False when no device is open, or the open one can no longer be spoken to.
    bool deviceAnswers();
    void endDeviceJob();
    void withdrawCredentialsBefore(int job);

    QThread thread_;
    std::atomic<int> lastJob_{0};
    std::atomic<int> runningScanJob_{0};
    std::atomic<int> cancelledJob_{0};
    std::atomic<long long> lastStartTicks_{0};
    std::atomic<bool> cancelRequested_{false};
    // Made once and never destroyed, like the session itself.
    DeviceHandle* device_ = nullptr;
    std::string deviceTitle_;
    CredentialsMailbox credentials_;
    // Made once and never destroyed, like the session itself.
    TextStage* textStage_ = nullptr;
    // The two-sided document between its passes and while one runs.
    TwoSidedPasses twoSided_;
    // The open in progress on this thread, and what became of its request
    // for credentials, if it made one.
    DeviceLogin login_{credentials_};

    // Main-thread side.
    QObject* mainThread_ = nullptr;
    SilenceWatch* silence_ = nullptr;
    bool openDeviceIsLocal_ = false;
    std::set<int> localJobs_;
};

}
