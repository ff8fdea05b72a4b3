#include "sane/SanePreview.h"

#include "sane/DeviceStop.h"
#include "sane/DisplayImage.h"
#include "sane/NetworkLink.h"
#include "sane/SaneFrameReader.h"
#include "sane/SaneOptions.h"
#include "sane/SaneStatus.h"
#include "scan/ScanArea.h"
#include "scan/ScanErrors.h"

#include <chrono>

namespace {

constexpr double previewDpi = 50;
constexpr int previewMaxSide = 1000;

// Puts options back as they were, whatever way the preview ends, unless the
// device can no longer be reached: the network library crashes when called
// on a connection the other side has closed.
class OptionsRestorer {
public:
    OptionsRestorer(SANE_Handle handle, const std::function<bool()>& deviceGone)
        : handle_(handle), deviceGone_(deviceGone)
    {
    }
    ~OptionsRestorer()
    {
        // Setting one option can alter others, so changes are undone last first. For the same
        // reason the list is read afresh each time and the option found by name.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (gone())
                return;
            const OptionList now = readOptions(handle_);
            if (const OptionDescriptor* option = findOption(now, it->option.name))
                writeOption(handle_, *option, it->value);
        }
    }
    void change(const std::string& name, const OptionValue& value)
    {
        if (gone())
            return;
        const OptionList now = readOptions(handle_);
        const OptionDescriptor* option = findOption(now, name);
        // An option whose value could not be read is left alone, as there would be nothing to put
        // back.
        if (!option || !option->state().active || !option->state().settable ||
            std::holds_alternative<std::monostate>(option->value))
            return;
        // Recorded before the write and whatever its result, so a change the device made only in
        // part is undone too.
        saved_.push_back({*option, option->value});
        writeOption(handle_, *option, value);
    }

private:
    bool gone() const { return deviceGone_ && deviceGone_(); }

    SANE_Handle handle_;
    // A reference, so the function has to outlive the restorer; in runPreview it is a parameter
    // and does.
    const std::function<bool()>& deviceGone_;
    std::vector<OptionSetting> saved_;
};

}

PreviewResult runPreview(SANE_Handle handle, const std::string& deviceTitle, const std::atomic<bool>& cancelRequested,
                         const std::function<void(const QImage& soFar)>& updated,
                         const std::function<bool()>& deviceGone)
{
    PreviewResult result;
    const auto fail = [&](ScanOutcome outcome) {
        result.outcome = outcome;
        if (isError(outcome))
            result.error = scannerError(outcome, ScannerStage::Scanning, deviceTitle);
        return result;
    };

    OptionsRestorer restorer(handle, deviceGone);
    {
        const OptionList options = readOptions(handle);
        restorer.change("preview", true);
        if (const OptionDescriptor* resolution = findOption(options, "resolution"))
            restorer.change("resolution", std::vector<double>{constrainedNumber(*resolution, previewDpi)});
        for (const OptionSetting& setting : bedAreaSettings(options, BedArea{}))
            restorer.change(setting.option.name, setting.value);
    }

    DeviceStop stop;
    const auto stopDevice = [&] {
        if (!(deviceGone && deviceGone()))
            stop.cancel(handle);
    };
    // A connection lost while the options were set is told as such.
    if (deviceGone && deviceGone())
        return fail(ScanOutcome::DeviceGone);
    stop.started();
    clearStackForNetworkReply();
    const SANE_Status started = sane_start(handle);
    if (started != SANE_STATUS_GOOD) {
        stopDevice();
        if (deviceGone && deviceGone())
            return fail(ScanOutcome::DeviceGone);
        return fail(cancelRequested.load() ? ScanOutcome::Cancelled : outcomeOf(started));
    }
    SANE_Parameters parameters{};
    ImageLayout layout;
    // Three-pass colour is left out: a preview has no use for the wait.
    if (sane_get_parameters(handle, &parameters) != SANE_STATUS_GOOD || !describeFrame(parameters, layout) ||
        channelOf(parameters.format) >= 0) {
        stopDevice();
        return fail(ScanOutcome::Unsupported);
    }
    DisplayImage display(layout, previewMaxSide, previewMaxSide);
    auto lastShown = std::chrono::steady_clock::now();
    const FrameReadResult read = readFrame(
        handle, layout.bytesPerLine, layout.lines, cancelRequested,
        [&](const std::uint8_t* line) {
            display.addLine(line);
            return true;
        },
        [&](long long) {
            const auto now = std::chrono::steady_clock::now();
            if (now - lastShown > std::chrono::milliseconds(100)) {
                lastShown = now;
                updated(display.image());
            }
        },
        deviceGone);
    stopDevice();
    if (read.end == FrameEnd::Cancelled)
        return fail(ScanOutcome::Cancelled);
    if (read.end != FrameEnd::Complete)
        return fail(outcomeOf(read.status));
    result.image = display.image();
    return result;
}
