#include "sane/SaneScanJob.h"

#include "sane/DeviceStop.h"
#include "sane/SaneFrameReader.h"
#include "sane/SaneStatus.h"
#include "scan/FormatChoice.h"
#include "scan/OutputFile.h"
#include "scan/PlaneInterleaver.h"
#include "scan/ScanErrors.h"

#include <chrono>

namespace {

struct PageResult {
    ScanOutcome outcome = ScanOutcome::Completed;
    std::filesystem::path file;
};

class ProgressThrottle {
public:
    explicit ProgressThrottle(const ScanJobEvents& events) : events_(events) {}
    void report(double fraction)
    {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(50) && fraction < 1.0)
            return;
        last_ = now;
        events_.progress(fraction);
    }

private:
    const ScanJobEvents& events_;
    std::chrono::steady_clock::time_point last_{};
};

// One page on its way to a file: the file exists, without a name, from the
// first line on, so a folder problem shows before the device has scanned.
class PageScan {
public:
    PageScan(SANE_Handle handle, const ScanRequest& request, const std::atomic<bool>& cancelRequested,
             const ScanJobEvents& events)
        : handle_(handle), request_(request), cancelRequested_(cancelRequested), events_(events), progress_(events)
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
        if (!file_.create(request_.folder))
            return folderFailed(file_.errorNumber());
        if (channelOf(parameters.format) >= 0)
            return threePass(parameters, layout);
        return singlePass(layout);
    }

private:
    PageResult singlePass(const ImageLayout& layout)
    {
        const ImageFormat format = formatForPage(request_.format, layout);
        const auto encoder = makeImageEncoder(format, file_.fd(), layout, request_.jpegQuality);
        const long long expected = layout.lines > 0 ? static_cast<long long>(layout.lines) * layout.bytesPerLine : -1;
        if (events_.pageStarted)
            events_.pageStarted(layout);
        const FrameReadResult read = readFrame(
            handle_, layout.bytesPerLine, layout.lines, cancelRequested_,
            [&](const std::uint8_t* line) {
                if (events_.lineArrived)
                    events_.lineArrived(line);
                if (++linesSinceWriteback_ * layout.bytesPerLine >= writebackEvery) {
                    linesSinceWriteback_ = 0;
                    file_.startWriteback();
                }
                return encoder->writeLine(line);
            },
            [&](long long bytes) { progress_.report(expected > 0 ? static_cast<double>(bytes) / expected : -1.0); },
            events_.deviceGone);
        if (read.end != FrameEnd::Complete)
            return frameFailed(read, encoder->errorNumber());
        if (layout.lines > 0 && read.lines < layout.lines)
            return deviceFailed(SANE_STATUS_IO_ERROR);
        return finish(*encoder, format);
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
                return frameFailed(read, planes.errorNumber());
            if (parameters.last_frame || frame >= 2)
                break;
            const SANE_Status started = sane_start(handle_);
            if (started != SANE_STATUS_GOOD)
                return cancelRequested_.load() ? PageResult{ScanOutcome::Cancelled, {}} : deviceFailed(started);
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
        const ImageFormat format = formatForPage(request_.format, colour);
        const auto encoder = makeImageEncoder(format, file_.fd(), colour, request_.jpegQuality);
        if (!planes.interleave([&](const std::uint8_t* line) { return encoder->writeLine(line); }))
            return folderFailed(encoder->errorNumber() ? encoder->errorNumber() : planes.errorNumber());
        return finish(*encoder, format);
    }

    PageResult finish(ImageEncoder& encoder, ImageFormat format)
    {
        if (!encoder.finish())
            return folderFailed(encoder.errorNumber());
        std::filesystem::path published = file_.publish(request_.documentName, extensionFor(format));
        if (published.empty())
            return folderFailed(file_.errorNumber());
        return {ScanOutcome::Completed, published};
    }

    PageResult frameFailed(const FrameReadResult& read, int sinkError)
    {
        switch (read.end) {
        case FrameEnd::Cancelled:
            return {ScanOutcome::Cancelled, {}};
        case FrameEnd::SinkFailed:
            return folderFailed(sinkError);
        case FrameEnd::DeviceFailed:
        case FrameEnd::Complete:
            break;
        }
        return deviceFailed(read.status);
    }

    PageResult deviceFailed(SANE_Status status)
    {
        const ScanOutcome outcome = outcomeOf(status);
        return failed(outcome, scannerError(outcome, ScannerStage::Scanning, request_.deviceTitle));
    }

    PageResult folderFailed(int errorNumber)
    {
        return failed(ScanOutcome::Failed, folderError(errorNumber, request_.folder));
    }

    PageResult failed(ScanOutcome outcome, const ScanError& error)
    {
        events_.failed(error);
        return {outcome, {}};
    }

    SANE_Handle handle_;
    const ScanRequest& request_;
    const std::atomic<bool>& cancelRequested_;
    const ScanJobEvents& events_;
    ProgressThrottle progress_;
    OutputFile file_;
    long linesSinceWriteback_ = 0;
    static constexpr long writebackEvery = 16L << 20;  // bytes of scan data
};

}

ScanOutcome runScanJob(SANE_Handle handle, const ScanRequest& request, const std::atomic<bool>& cancelRequested,
                       const ScanJobEvents& events)
{
    const auto gone = [&] { return events.deviceGone && events.deviceGone(); };
    const auto reportGone = [&] {
        events.failed(scannerError(ScanOutcome::DeviceGone, ScannerStage::Scanning, request.deviceTitle));
        return ScanOutcome::DeviceGone;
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
        if (cancelRequested.load()) {
            stopDevice();
            return ScanOutcome::Cancelled;
        }
        if (gone())
            return reportGone();
        stop.started();
        const SANE_Status started = sane_start(handle);
        if (started == SANE_STATUS_GOOD && events.started)
            events.started();
        if (started != SANE_STATUS_GOOD) {
            if (!stopDevice(true))
                return reportGone();
            const ScanOutcome outcome = cancelRequested.load() ? ScanOutcome::Cancelled : outcomeOf(started);
            if (outcome == ScanOutcome::NoDocuments && request.batch && page > 0)
                return ScanOutcome::FeederEmpty;
            if (isError(outcome))
                events.failed(scannerError(outcome, ScannerStage::Scanning, request.deviceTitle));
            return outcome;
        }
        const PageResult result = PageScan(handle, request, cancelRequested, events).run();
        if (result.outcome != ScanOutcome::Completed) {
            stopDevice();
            return result.outcome;
        }
        events.pageSaved(result.file);
        if (!request.batch) {
            stopDevice(true);
            return ScanOutcome::Completed;
        }
    }
}
