/*
 * Drives a SANE device through one page or a feeder batch and saves each page as a file.
 * runScanJob starts a page, then scanPage reads its data in chunks, regroups them into lines for
 * the encoder, and publishes the file once the page is whole. Cancelling works through a flag that
 * is polled before each start and each read. Every way out of runScanJob calls sane_cancel, which
 * returns the device to idle.
 */
#include "platform/SaneScanJob.h"

#include "platform/SaneStatus.h"
#include "scan/ImageEncoder.h"
#include "scan/OutputFile.h"
#include "scan/ScanErrors.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

// The file path is empty unless the outcome is Completed.
struct PageResult {
    ScanOutcome outcome = ScanOutcome::Completed;
    std::filesystem::path file;
};

// Reports the error on the spot, so runScanJob only has to pass the outcome on and must not report
// it again.
PageResult failedPage(ScanOutcome outcome, const ScanError& error, const ScanJobEvents& events)
{
    events.failed(error);
    return {outcome, {}};
}

class ProgressThrottle {
public:
    explicit ProgressThrottle(const ScanJobEvents& events) : events_(events) {}
    void report(double fraction)
    {
        const auto now = std::chrono::steady_clock::now();
        // Lets through one report per 50 ms, about 20 a second. A fraction of 1.0 is exempt, so
        // the end of a page is not swallowed.
        if (now - last_ < std::chrono::milliseconds(50) && fraction < 1.0)
            return;
        last_ = now;
        events_.progress(fraction);
    }

private:
    const ScanJobEvents& events_;
    std::chrono::steady_clock::time_point last_{};
};

bool layoutFrom(const SANE_Parameters& parameters, ImageLayout& layout)
{
    // Devices that send red, green and blue as separate frames are refused, because scanPage reads
    // a single frame per page.
    if (parameters.format != SANE_FRAME_GRAY && parameters.format != SANE_FRAME_RGB)
        return false;
    if (parameters.depth != 1 && parameters.depth != 8 && parameters.depth != 16)
        return false;
    layout.format = parameters.format == SANE_FRAME_RGB ? PixelFormat::Rgb : PixelFormat::Gray;
    layout.depth = parameters.depth;
    layout.pixelsPerLine = parameters.pixels_per_line;
    layout.bytesPerLine = parameters.bytes_per_line;
    layout.lines = parameters.lines;
    // Adding 7 rounds bits up to whole bytes: 2550 one-bit gray pixels need (2550 + 7) / 8 = 319
    // bytes.
    const long needed = (static_cast<long>(layout.pixelsPerLine) * layout.channels() * layout.depth + 7) / 8;
    // Lines may be longer than needed, since devices can pad them, but must stay below 64 MiB
    // because scanPage allocates a whole line. The line count is not checked: zero or less means
    // the height is unknown.
    return layout.pixelsPerLine > 0 && layout.bytesPerLine >= needed && layout.bytesPerLine < (1 << 26);
}

PageResult scanPage(SANE_Handle handle, const ScanRequest& request, const std::atomic<bool>& cancelRequested,
                    const ScanJobEvents& events)
{
    SANE_Parameters parameters{};
    ImageLayout layout;
    const SANE_Status parameterStatus = sane_get_parameters(handle, &parameters);
    if (parameterStatus != SANE_STATUS_GOOD)
        return failedPage(outcomeOf(parameterStatus),
                          scannerError(outcomeOf(parameterStatus), ScannerStage::Scanning, request.deviceTitle),
                          events);
    if (!layoutFrom(parameters, layout))
        return failedPage(ScanOutcome::Unsupported,
                          scannerError(ScanOutcome::Unsupported, ScannerStage::Scanning, request.deviceTitle),
                          events);

    OutputFile file;
    if (!file.create(request.folder))
        return failedPage(ScanOutcome::Failed, folderError(file.errorNumber(), request.folder), events);
    // A format that cannot hold this layout gives way to PNG. The extension used for publishing
    // comes from this same variable, so it matches the content.
    const ImageFormat format = formatSuits(request.format, layout) ? request.format : ImageFormat::Png;
    const auto encoder = makeImageEncoder(format, file.fd(), layout);

    std::vector<std::uint8_t> chunk(256 * 1024);
    std::vector<std::uint8_t> line(static_cast<std::size_t>(layout.bytesPerLine));
    std::size_t lineFill = 0;
    long long received = 0;
    // Set to -1 when the height is unknown, which makes the loop report a negative progress.
    const long long expected = layout.lines > 0 ? static_cast<long long>(layout.lines) * layout.bytesPerLine : -1;
    ProgressThrottle progress(events);

    for (;;) {
        if (cancelRequested.load())
            return {ScanOutcome::Cancelled, {}};
        SANE_Int length = 0;
        const SANE_Status status =
            sane_read(handle, chunk.data(), static_cast<SANE_Int>(chunk.size()), &length);
        if (status == SANE_STATUS_EOF)
            break;
        if (status != SANE_STATUS_GOOD) {
            // A read that fails after a cancel request counts as cancelled, so no error is
            // reported for it.
            const ScanOutcome outcome = cancelRequested.load() ? ScanOutcome::Cancelled : outcomeOf(status);
            if (outcome == ScanOutcome::Cancelled)
                return {outcome, {}};
            return failedPage(outcome, scannerError(outcome, ScannerStage::Scanning, request.deviceTitle),
                              events);
        }
        // Keeps the copying below within the chunk, whatever length the backend reports.
        length = std::clamp<SANE_Int>(length, 0, static_cast<SANE_Int>(chunk.size()));
        std::size_t offset = 0;
        while (offset < static_cast<std::size_t>(length)) {
            // Chunks need not end on a line boundary. With lines of 1000 bytes, a chunk of 2500
            // completes two lines and leaves 500 bytes in line for the next read to fill up.
            const std::size_t taken = std::min(line.size() - lineFill, static_cast<std::size_t>(length) - offset);
            std::memcpy(line.data() + lineFill, chunk.data() + offset, taken);
            lineFill += taken;
            offset += taken;
            if (lineFill == line.size()) {
                // Reset before the height check, so that a surplus line is dropped and its buffer
                // reused.
                lineFill = 0;
                if (layout.lines > 0 && encoder->linesWritten() >= layout.lines)
                    continue;  // more than announced: the announced height wins
                if (!encoder->writeLine(line.data()))
                    return failedPage(ScanOutcome::Failed, folderError(encoder->errorNumber(), request.folder),
                                      events);
            }
        }
        received += length;
        // Surplus lines count as received too, hence the cap at 1.0.
        progress.report(expected > 0 ? std::min(1.0, static_cast<double>(received) / expected) : -1.0);
    }

    // Some backends end a cancelled page with a plain end-of-file.
    if (cancelRequested.load())
        return {ScanOutcome::Cancelled, {}};
    // A page shorter than announced is an error, not a short file. With an unknown height,
    // whatever number of lines arrived is accepted.
    if (layout.lines > 0 && encoder->linesWritten() < layout.lines)
        return failedPage(ScanOutcome::IoError,
                          scannerError(ScanOutcome::IoError, ScannerStage::Scanning, request.deviceTitle), events);
    // Must come before publish(), so that the encoder has completed the file by the time it gets
    // its final name.
    if (!encoder->finish())
        return failedPage(ScanOutcome::Failed, folderError(encoder->errorNumber(), request.folder), events);
    std::filesystem::path published = file.publish(request.documentName, extensionFor(format));
    if (published.empty())
        return failedPage(ScanOutcome::Failed, folderError(file.errorNumber(), request.folder), events);
    return {ScanOutcome::Completed, published};
}

}

ScanOutcome runScanJob(SANE_Handle handle, const ScanRequest& request, const std::atomic<bool>& cancelRequested,
                       const ScanJobEvents& events)
{
    for (int page = 0;; ++page) {
        if (cancelRequested.load()) {
            sane_cancel(handle);
            return ScanOutcome::Cancelled;
        }
        const SANE_Status started = sane_start(handle);
        if (started != SANE_STATUS_GOOD) {
            sane_cancel(handle);
            ScanOutcome outcome = cancelRequested.load() ? ScanOutcome::Cancelled : outcomeOf(started);
            // Running out of sheets is the normal end of a batch: with three sheets loaded, the
            // fourth start gets here. On page 0 it means the feeder was empty from the outset, and
            // the outcome stays NoDocuments.
            if (outcome == ScanOutcome::NoDocuments && request.batch && page > 0)
                return ScanOutcome::FeederEmpty;
            if (isError(outcome))
                events.failed(scannerError(outcome, ScannerStage::Scanning, request.deviceTitle));
            return outcome;
        }
        const PageResult result = scanPage(handle, request, cancelRequested, events);
        if (result.outcome != ScanOutcome::Completed) {
            sane_cancel(handle);
            return result.outcome;
        }
        events.pageSaved(result.file);
        // A batch goes straight on to the next sane_start, because sane_cancel between pages would
        // end the feeder run.
        if (!request.batch) {
            sane_cancel(handle);
            return ScanOutcome::Completed;
        }
    }
}
