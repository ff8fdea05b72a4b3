#include "sane/SaneScanJob.h"

#include "sane/DeviceStop.h"
#include "sane/FeederSensor.h"
#include "sane/ResolutionReadback.h"
#include "sane/SaneFrameReader.h"
#include "sane/SaneOptions.h"
#include "sane/SaneStatus.h"
#include "pages/PageOutput.h"
#include "pages/text/TextStage.h"
#include "scan/PlaneInterleaver.h"
#include "scan/ScanErrors.h"

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace {

struct PageResult {
    ScanOutcome outcome = ScanOutcome::Completed;
    std::filesystem::path file;
    // Told once the run's files are dealt with, so that a file kept from a
    // failed run is reported before the failure.
    std::optional<ScanError> error;
    // A blank sheet, read whole and left out.
    bool skipped = false;
    // The device's word when it failed before sending any of the page.
    std::optional<SANE_Status> failedBeforeData;
};

// Limits how often progress is told, not how often data is noticed. Each PageScan owns one, so the
// timing starts afresh with every page.
class ProgressThrottle {
public:
    explicit ProgressThrottle(const ScanJobEvents& events) : events_(events) {}
    // Five times a second moves the bar smoothly; each move is a repaint on
    // the main thread, which on a two-core machine competes with the scanner's
    // own thread for the processor while a page arrives.
    void report(double fraction)
    {
        // Told on every report, before the throttle can return, so the listener hears of data that
        // moves no bar.
        if (events_.dataArrived)
            events_.dataArrived();
        const auto now = std::chrono::steady_clock::now();
        // A fraction of 1.0 is passed on at once, so the end is shown even when the last move was
        // a moment ago. The -1.0 used for an unknown length is throttled like the rest.
        if (now - last_ < std::chrono::milliseconds(200) && fraction < 1.0)
            return;
        last_ = now;
        events_.progress(fraction);
    }

private:
    const ScanJobEvents& events_;
    std::chrono::steady_clock::time_point last_{};
};

// One page on its way to the output.
class PageScan {
public:
    PageScan(SANE_Handle handle, const ScanRequest& request, ResolutionReadback* resolution, PageOutput& output,
             const std::atomic<bool>& cancelRequested, const ScanJobEvents& events)
        : handle_(handle),
          request_(request),
          resolution_(resolution),
          output_(output),
          cancelRequested_(cancelRequested),
          events_(events),
          progress_(events)
    {
    }

    PageResult run()
    {
        SANE_Parameters parameters{};
        const SANE_Status status = sane_get_parameters(handle_, &parameters);
        if (status != SANE_STATUS_GOOD)
            return deviceFailed(status);
        ImageLayout layout;
        if (!describeFrame(parameters, layout))
            return failed(ScanOutcome::Unsupported,
                          scannerError(ScanOutcome::Unsupported, ScannerStage::Scanning, request_.deviceTitle));
        layout.resolutionDpi = resolution_ ? resolution_->afterStart(parameters.pixels_per_line) : 0;
        if (!output_.preparePage())
            return folderFailed(output_.errorNumber());
        if (channelOf(parameters.format) >= 0)
            return threePass(parameters, layout);
        return singlePass(layout);
    }

private:
    PageResult singlePass(const ImageLayout& layout)
    {
        // The page is begun with its first line: a device that says only at
        // its first read that the feeder is empty leaves no page to drop,
        // and a document that waits for more pages takes them still.
        ImageEncoder* encoder = nullptr;
        const auto begun = [&]() -> ImageEncoder& {
            if (!encoder)
                encoder = &output_.beginPage(layout);
            return *encoder;
        };
        const long long expected = layout.lines > 0 ? static_cast<long long>(layout.lines) * layout.bytesPerLine : -1;
        drawn_ = true;
        if (events_.pageStarted)
            events_.pageStarted(layout);
        const FrameReadResult read = readFrame(
            handle_, layout.bytesPerLine, layout.lines, cancelRequested_,
            [&](const std::uint8_t* line) {
                if (events_.lineArrived)
                    events_.lineArrived(line);
                if (++linesSinceWriteback_ * layout.bytesPerLine >= writebackEvery) {
                    linesSinceWriteback_ = 0;
                    output_.startWriteback();
                }
                return begun().writeLine(line);
            },
            [&](long long bytes) { progress_.report(expected > 0 ? static_cast<double>(bytes) / expected : -1.0); },
            events_.deviceGone);
        if (read.end != FrameEnd::Complete)
            return frameFailed(read, encoder ? encoder->errorNumber() : 0, true);
        if (layout.lines > 0 && read.lines < layout.lines) {
            // A feeder that found the sheet's end before the height it
            // announced ended the page, not the scan: the page is kept at
            // that height, its foot blank paper, since the file already says
            // how tall it is.
            if (read.lines == 0)
                return deviceFailed(SANE_STATUS_IO_ERROR);
            const std::vector<std::uint8_t> blank(static_cast<std::size_t>(layout.bytesPerLine),
                                                  layout.depth == 1 ? 0x00 : 0xff);
            for (int line = read.lines; line < layout.lines; ++line) {
                if (events_.lineArrived)
                    events_.lineArrived(blank.data());
                if (!begun().writeLine(blank.data()))
                    return folderFailed(begun().errorNumber());
            }
        }
        return afterLastLine(begun());
    }

    PageResult threePass(SANE_Parameters parameters, ImageLayout layout)
    {
        PlaneInterleaver planes(layout.pixelsPerLine, layout.depth, layout.bytesPerLine);
        for (int frame = 0;; ++frame) {
            const int channel = channelOf(parameters.format);
            const long long expected =
                parameters.lines > 0 ? static_cast<long long>(parameters.lines) * parameters.bytes_per_line : -1;
            const FrameReadResult read = readFrame(
                handle_, parameters.bytes_per_line, parameters.lines, cancelRequested_,
                [&](const std::uint8_t* line) { return planes.addLine(channel, line); },
                [&](long long bytes) {
                    progress_.report(expected > 0 ? (frame + static_cast<double>(bytes) / expected) / 3 : -1.0);
                },
                events_.deviceGone);
            if (read.end != FrameEnd::Complete)
                return frameFailed(read, planes.errorNumber(), frame == 0);
            if (parameters.last_frame || frame >= 2)
                break;
            const SANE_Status started = sane_start(handle_);
            if (started != SANE_STATUS_GOOD)
                return cancelRequested_.load() ? PageResult{ScanOutcome::Cancelled, {}, std::nullopt, false, std::nullopt}
                                               : deviceFailed(started);
            const SANE_Status described = sane_get_parameters(handle_, &parameters);
            if (described != SANE_STATUS_GOOD)
                return deviceFailed(described);
            if (channelOf(parameters.format) < 0 || parameters.pixels_per_line != layout.pixelsPerLine ||
                parameters.depth != layout.depth || parameters.bytes_per_line != layout.bytesPerLine)
                return failed(ScanOutcome::Unsupported,
                              scannerError(ScanOutcome::Unsupported, ScannerStage::Scanning, request_.deviceTitle));
        }
        ImageLayout colour = layout;
        colour.format = PixelFormat::Rgb;
        colour.bytesPerLine = planes.interleavedBytesPerLine();
        colour.lines = std::min({planes.linesIn(0), planes.linesIn(1), planes.linesIn(2)});
        if (colour.lines <= 0 || (layout.lines > 0 && colour.lines < layout.lines))
            return deviceFailed(SANE_STATUS_IO_ERROR);
        ImageEncoder& encoder = output_.beginPage(colour);
        if (!planes.interleave([&](const std::uint8_t* line) { return encoder.writeLine(line); }))
            return folderFailed(encoder.errorNumber() ? encoder.errorNumber() : planes.errorNumber());
        return afterLastLine(encoder);
    }

    // A page's steps once its last line is in, in their order.
    PageResult afterLastLine(ImageEncoder& encoder)
    {
        // A blank sheet is cut out, judged on the copy drawn as the page
        // came (one read in three passes draws none).
        if (drawn_ && request_.skipBlank && events_.pageIsBlank && events_.pageIsBlank() && output_.skipPage())
            return {ScanOutcome::Completed, {}, std::nullopt, true, std::nullopt};
        // The image is completed in the unnamed file.
        if (!encoder.finish())
            return folderFailed(encoder.errorNumber());
        // The output takes the page: a file of its own is named now; a page
        // whose text or turn is read waits on the text stage, which reads
        // them, draws them over the image and then names the file
        // (pages/PagesWithText).
        std::filesystem::path published;
        if (!output_.endPage(published))
            return folderFailed(output_.errorNumber());
        // The window keeps the page's small copy, before its file is told.
        if (events_.pageKept)
            events_.pageKept();
        return {ScanOutcome::Completed, published, std::nullopt, false, std::nullopt};
    }

    PageResult frameFailed(const FrameReadResult& read, int sinkError, bool firstFrame)
    {
        switch (read.end) {
        case FrameEnd::Cancelled:
            return {ScanOutcome::Cancelled, {}, std::nullopt, false, std::nullopt};
        case FrameEnd::SinkFailed:
            return folderFailed(sinkError);
        case FrameEnd::DeviceFailed:
        case FrameEnd::Complete:
            break;
        }
        PageResult result = deviceFailed(read.status);
        if (firstFrame && read.bytes == 0)
            result.failedBeforeData = read.status;
        return result;
    }

    // The outcome and the message come from the same status, so the two cannot disagree.
    PageResult deviceFailed(SANE_Status status)
    {
        const ScanOutcome outcome = outcomeOf(status);
        return failed(outcome, scannerError(outcome, ScannerStage::Scanning, request_.deviceTitle));
    }

    PageResult folderFailed(int errorNumber)
    {
        return failed(ScanOutcome::Failed, folderError(errorNumber, request_.folder));
    }

    PageResult failed(ScanOutcome outcome, const ScanError& error) { return {outcome, {}, error, false, std::nullopt}; }

    SANE_Handle handle_;
    const ScanRequest& request_;
    ResolutionReadback* resolution_;
    PageOutput& output_;
    const std::atomic<bool>& cancelRequested_;
    const ScanJobEvents& events_;
    ProgressThrottle progress_;
    bool drawn_ = false;
    long linesSinceWriteback_ = 0;
    // Writing out what is encoded while the scanner still sends leaves the
    // flush before the file is named with little to do: at a scanner's pace
    // the disk keeps up. Bytes of scan data.
    static constexpr long writebackEvery = 1L << 20;
};

}

ScanOutcome runScanJob(SANE_Handle handle, const ScanRequest& request, const std::atomic<bool>& cancelRequested,
                       const ScanJobEvents& events)
{
    const std::unique_ptr<PageOutput> output = makePageOutput(request, events.textStage, events.later);
    return runScanJob(handle, request, *output, cancelRequested, events);
}

ScanOutcome runScanJob(SANE_Handle handle, const ScanRequest& request, PageOutput& output,
                       const std::atomic<bool>& cancelRequested, const ScanJobEvents& events)
{
    // While pages come the scanner keeps a core of its own; from the run's
    // end the pages still waiting for their text may have it.
    const auto scannerIdle = [&](bool idle) {
        if (events.textStage)
            events.textStage->setScannerIdle(idle);
    };
    scannerIdle(false);
    // Every way out: what the run kept is published and reported first, then
    // whatever went wrong is told, once.
    const auto endRun = [&](ScanOutcome outcome, const std::optional<ScanError>& error = std::nullopt) {
        scannerIdle(true);
        if (output.staysOpen(outcome)) {
            if (error)
                events.failed(*error);
            return outcome;
        }
        std::filesystem::path kept;
        const bool saved = output.endRun(kept);
        if (!kept.empty())
            events.pageSaved(kept);
        if (error)
            events.failed(*error);
        if (!saved) {
            events.failed(folderError(output.errorNumber(), request.folder));
            if (!isError(outcome))
                outcome = ScanOutcome::Failed;
        }
        return outcome;
    };
    const auto gone = [&] { return events.deviceGone && events.deviceGone(); };
    // Files that know the resolution a page came at show it at its real size.
    std::optional<ResolutionReadback> resolution;
    if (!gone())
        resolution.emplace(handle);
    const auto endGone = [&] {
        return endRun(ScanOutcome::DeviceGone,
                      scannerError(ScanOutcome::DeviceGone, ScannerStage::Scanning, request.deviceTitle));
    };
    DeviceStop stop;
    // After a complete page, or a start that failed, no reader is starting
    // up in the backend: nothing to wait for.
    const auto stopDevice = [&](bool readerIdle = false) {
        if (gone())
            return false;
        if (readerIdle)
            sane_cancel(handle);
        else
            stop.cancel(handle);
        return true;
    };
    for (int page = 0;; ++page) {
        const auto outcomeBeforeData = [&](SANE_Status status) {
            const bool afterWholePage = request.batch && page > 0;
            const std::optional<bool> paper =
                afterWholePage && status == SANE_STATUS_JAMMED && !gone() ? feederHoldsPaper(handle) : std::nullopt;
            return outcomeBeforePageData(status, afterWholePage, paper);
        };
        if (cancelRequested.load()) {
            const ScanOutcome outcome = endRun(ScanOutcome::Cancelled);
            stopDevice();
            return outcome;
        }
        if (gone())
            return endGone();
        if (!request.itemAreas.empty()) {
            const ItemScan& item = request.itemAreas[static_cast<std::size_t>(page)];
            output.cutNextPage(item.cut);
            for (const OptionSetting& setting : item.settings) {
                const SANE_Status status = writeOption(handle, setting.option, setting.value).status;
                if (status != SANE_STATUS_GOOD) {
                    const ScanOutcome outcome = outcomeOf(status);
                    return endRun(outcome, scannerError(outcome, ScannerStage::Setting, request.deviceTitle));
                }
            }
        }
        if (resolution)
            resolution->beforeStart();
        stop.started();
        const SANE_Status started = sane_start(handle);
        if (started == SANE_STATUS_GOOD && events.started)
            events.started();
        if (started != SANE_STATUS_GOOD) {
            if (!stopDevice(true))
                return endGone();
            const ScanOutcome outcome = cancelRequested.load()
                                            ? ScanOutcome::Cancelled
                                            : outcomeBeforeData(started);
            if (outcome == ScanOutcome::FeederEmpty)
                return endRun(outcome);
            if (isError(outcome))
                return endRun(outcome, scannerError(outcome, ScannerStage::Scanning, request.deviceTitle));
            return endRun(outcome);
        }
        ResolutionReadback* readback = resolution ? &*resolution : nullptr;
        const PageResult result = PageScan(handle, request, readback, output, cancelRequested, events).run();
        if (result.failedBeforeData && outcomeBeforeData(*result.failedBeforeData) == ScanOutcome::FeederEmpty) {
            // No line of it came, so no page of it was begun: the run ends
            // with the pages before it.
            const ScanOutcome outcome = endRun(ScanOutcome::FeederEmpty);
            stopDevice();
            return outcome;
        }
        if (result.outcome != ScanOutcome::Completed) {
            // The pages kept are published first: a stop that waits for the
            // device must not hold them back.
            const ScanOutcome outcome = endRun(result.outcome, result.error);
            stopDevice();
            return outcome;
        }
        if (!result.file.empty())
            events.pageSaved(result.file);
        if (result.skipped && events.pageSkipped)
            events.pageSkipped();
        if (!request.itemAreas.empty()) {
            // Between items the device is stopped, as after a single page:
            // an area is set only on a device at rest.
            stopDevice(true);
            if (static_cast<std::size_t>(page) + 1 >= request.itemAreas.size())
                return endRun(ScanOutcome::Completed);
            continue;
        }
        if (!request.batch) {
            stopDevice(true);
            return endRun(ScanOutcome::Completed);
        }
    }
}
