#include "QuirkDevice.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace quirk {
namespace {

constexpr std::size_t stringSize = 64;

SANE_Option_Descriptor fixedMm(const char* name, const char* title, const SANE_Range* range)
{
    SANE_Option_Descriptor d{};
    d.name = name;
    d.title = title;
    d.desc = title;
    d.type = SANE_TYPE_FIXED;
    d.unit = SANE_UNIT_MM;
    d.size = sizeof(SANE_Word);
    d.cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
    d.constraint_type = SANE_CONSTRAINT_RANGE;
    d.constraint.range = range;
    return d;
}

SANE_Option_Descriptor stringList(const char* name, const char* title, const SANE_String_Const* list)
{
    SANE_Option_Descriptor d{};
    d.name = name;
    d.title = title;
    d.desc = title;
    d.type = SANE_TYPE_STRING;
    d.size = stringSize;
    d.cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
    d.constraint_type = SANE_CONSTRAINT_STRING_LIST;
    d.constraint.string_list = list;
    return d;
}

double mm(SANE_Word fixed)
{
    return SANE_UNFIX(fixed);
}

int pixels(double millimetres, int dpi)
{
    return static_cast<int>(std::lround(millimetres / 25.4 * dpi));
}

}

Device::Device(const DeviceConfig& config) : config_(config), askedResolution_(config.resolution)
{
    for (const Mode& mode : config_.modes)
        modeList_.push_back(mode.word.c_str());
    modeList_.push_back(nullptr);
    for (const Source& source : config_.sources)
        sourceList_.push_back(source.word.c_str());
    sourceList_.push_back(nullptr);
    modeValue_ = config_.modes.front().word;
    sourceValue_ = config_.sources.front().word;

    SANE_Option_Descriptor count{};
    count.name = SANE_NAME_NUM_OPTIONS;
    count.title = SANE_TITLE_NUM_OPTIONS;
    count.desc = SANE_DESC_NUM_OPTIONS;
    count.type = SANE_TYPE_INT;
    count.size = sizeof(SANE_Word);
    count.cap = SANE_CAP_SOFT_DETECT;
    descriptors_[NumOptions] = count;
    words_[NumOptions] = config_.pageSizeOptions ? OptionCount : PageWidth;
    descriptors_[ModeOption] = stringList(SANE_NAME_SCAN_MODE, SANE_TITLE_SCAN_MODE, modeList_.data());
    descriptors_[SourceOption] = stringList(SANE_NAME_SCAN_SOURCE, SANE_TITLE_SCAN_SOURCE, sourceList_.data());
    SANE_Option_Descriptor resolution{};
    resolution.name = SANE_NAME_SCAN_RESOLUTION;
    resolution.title = SANE_TITLE_SCAN_RESOLUTION;
    resolution.desc = SANE_DESC_SCAN_RESOLUTION;
    resolution.type = SANE_TYPE_INT;
    resolution.unit = SANE_UNIT_DPI;
    resolution.size = sizeof(SANE_Word);
    resolution.cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
    resolution.constraint_type = SANE_CONSTRAINT_RANGE;
    resolution.constraint.range = &resolutionRange_;
    descriptors_[Resolution] = resolution;
    words_[Resolution] = config_.resolutionReported ? config_.resolutionReported : askedResolution_;
    descriptors_[TlX] = fixedMm(SANE_NAME_SCAN_TL_X, SANE_TITLE_SCAN_TL_X, &xRange_);
    descriptors_[TlY] = fixedMm(SANE_NAME_SCAN_TL_Y, SANE_TITLE_SCAN_TL_Y, &yRange_);
    descriptors_[BrX] = fixedMm(SANE_NAME_SCAN_BR_X, SANE_TITLE_SCAN_BR_X, &xRange_);
    descriptors_[BrY] = fixedMm(SANE_NAME_SCAN_BR_Y, SANE_TITLE_SCAN_BR_Y, &yRange_);
    SANE_Option_Descriptor loaded{};
    loaded.name = SANE_NAME_PAGE_LOADED;
    loaded.title = SANE_TITLE_PAGE_LOADED;
    loaded.desc = SANE_DESC_PAGE_LOADED;
    loaded.type = SANE_TYPE_BOOL;
    loaded.size = sizeof(SANE_Word);
    loaded.cap = SANE_CAP_HARD_SELECT | SANE_CAP_SOFT_DETECT | (config_.pageLoadedSensor ? 0 : SANE_CAP_INACTIVE);
    descriptors_[PageLoaded] = loaded;
    pageWidthRange_ = {SANE_FIX(0), SANE_FIX(config_.bedWidth), 0};
    pageHeightRange_ = {SANE_FIX(0), SANE_FIX(config_.pageHeightMax), 0};
    descriptors_[PageWidth] = fixedMm(SANE_NAME_PAGE_WIDTH, SANE_TITLE_PAGE_WIDTH, &pageWidthRange_);
    descriptors_[PageHeight] = fixedMm(SANE_NAME_PAGE_HEIGHT, SANE_TITLE_PAGE_HEIGHT, &pageHeightRange_);
    words_[PageWidth] = SANE_FIX(config_.bedWidth);
    words_[PageHeight] = SANE_FIX(config_.pageHeightDefault);
    updateRanges();
    words_[TlX] = words_[TlY] = 0;
    words_[BrX] = xRange_.max;
    words_[BrY] = std::min(yRange_.max, SANE_FIX(config_.bedLength));
}

const Source& Device::source() const
{
    for (const Source& source : config_.sources)
        if (source.word == sourceValue_)
            return source;
    return config_.sources.front();
}

const Mode& Device::mode() const
{
    for (const Mode& mode : config_.modes)
        if (mode.word == modeValue_)
            return mode;
    return config_.modes.front();
}

bool Device::onFeeder() const
{
    return source().kind != SourceKind::Flatbed;
}

int Device::dpiSent() const
{
    return config_.resolutionSent ? config_.resolutionSent : askedResolution_;
}

// As a feeder with page-size options does, the scan area cannot reach past
// the page size set: the area is clamped to it until it is raised.
void Device::updateRanges()
{
    const bool pageSized = config_.pageSizeOptions && onFeeder();
    xRange_ = {0, pageSized ? words_[PageWidth] : SANE_FIX(config_.bedWidth), 0};
    yRange_ = {0, pageSized ? words_[PageHeight] : SANE_FIX(onFeeder() ? config_.pageHeightMax : config_.bedLength), 0};
    for (int option : {TlX, BrX})
        words_[option] = std::clamp(words_[option], xRange_.min, xRange_.max);
    for (int option : {TlY, BrY})
        words_[option] = std::clamp(words_[option], yRange_.min, yRange_.max);
    const SANE_Int pageCap = pageSized ? 0 : SANE_CAP_INACTIVE;
    for (int option : {PageWidth, PageHeight})
        descriptors_[option].cap = (descriptors_[option].cap & ~SANE_CAP_INACTIVE) | pageCap;
}

const SANE_Option_Descriptor* Device::descriptor(int option) const
{
    if (option < 0 || option >= words_[NumOptions])
        return nullptr;
    return &descriptors_[option];
}

SANE_Status Device::control(int option, SANE_Action action, void* value, SANE_Int* info)
{
    if (info)
        *info = 0;
    if (option < 0 || option >= words_[NumOptions] || !value)
        return SANE_STATUS_INVAL;
    SANE_Option_Descriptor& d = descriptors_[option];
    if (action == SANE_ACTION_GET_VALUE) {
        if (d.type == SANE_TYPE_STRING) {
            const std::string& text = option == ModeOption ? modeValue_ : sourceValue_;
            std::strncpy(static_cast<char*>(value), text.c_str(), stringSize - 1);
            static_cast<char*>(value)[stringSize - 1] = '\0';
        } else if (option == PageLoaded) {
            const int sheetsTaken = source().kind == SourceKind::Duplex ? pagesOfStack_ / 2 : pagesOfStack_;
            *static_cast<SANE_Word*>(value) = !stackEndTold_ && sheetsTaken < config_.sheets ? SANE_TRUE : SANE_FALSE;
        } else {
            *static_cast<SANE_Word*>(value) = words_[option];
        }
        return SANE_STATUS_GOOD;
    }
    if (action != SANE_ACTION_SET_VALUE || !(d.cap & SANE_CAP_SOFT_SELECT) || (d.cap & SANE_CAP_INACTIVE))
        return SANE_STATUS_INVAL;
    if (scanning_)
        return SANE_STATUS_DEVICE_BUSY;
    SANE_Int changes = 0;
    if (d.type == SANE_TYPE_STRING) {
        const char* text = static_cast<const char*>(value);
        const auto& list = option == ModeOption ? modeList_ : sourceList_;
        if (std::none_of(list.begin(), list.end() - 1, [&](const char* word) { return std::strcmp(word, text) == 0; }))
            return SANE_STATUS_INVAL;
        (option == ModeOption ? modeValue_ : sourceValue_) = text;
        changes = SANE_INFO_RELOAD_PARAMS | (option == SourceOption ? SANE_INFO_RELOAD_OPTIONS : 0);
    } else {
        const SANE_Word asked = *static_cast<SANE_Word*>(value);
        const SANE_Range* range = d.constraint.range;
        SANE_Word taken = std::clamp(asked, range->min, range->max);
        if (option == Resolution) {
            askedResolution_ = taken;
            // A device that reports a resolution of its own, whatever it scans at.
            if (config_.resolutionReported)
                taken = config_.resolutionReported;
        }
        words_[option] = taken;
        changes = SANE_INFO_RELOAD_PARAMS | (taken != asked ? SANE_INFO_INEXACT : 0)
            | (option == PageWidth || option == PageHeight ? SANE_INFO_RELOAD_OPTIONS : 0);
    }
    updateRanges();
    if (info)
        *info = changes;
    return SANE_STATUS_GOOD;
}

SANE_Status Device::parameters(SANE_Parameters* out) const
{
    if (!out)
        return SANE_STATUS_INVAL;
    const int dpi = dpiSent();
    const ModeKind kind = mode().kind;
    out->format = kind == ModeKind::Color ? SANE_FRAME_RGB : SANE_FRAME_GRAY;
    out->last_frame = SANE_TRUE;
    out->depth = kind == ModeKind::Lineart ? 1 : 8;
    out->pixels_per_line = std::max(1, pixels(mm(words_[BrX]) - mm(words_[TlX]), dpi));
    const int channels = kind == ModeKind::Color ? 3 : 1;
    out->bytes_per_line = out->depth == 1 ? (out->pixels_per_line + 7) / 8 : out->pixels_per_line * channels;
    out->lines = scanning_ ? announcedLines_
        : config_.unknownLength && onFeeder() ? -1
                                              : std::max(1, pixels(mm(words_[BrY]) - mm(words_[TlY]), dpi));
    return SANE_STATUS_GOOD;
}

// Until the release file exists or the time is up, whichever comes first; a
// device with a release file and no time waits for the file alone.
SANE_Status Device::warmUp()
{
    warmedUp_ = true;
    const auto until = std::chrono::steady_clock::now()
        + std::chrono::milliseconds(static_cast<long long>(config_.warmUpSeconds * 1000));
    const bool timed = config_.warmUpSeconds > 0;
    const std::string& file = config_.warmUpReleaseFile;
    while (!cancelled_.load()) {
        if (!file.empty() && ::access(file.c_str(), F_OK) == 0)
            return SANE_STATUS_GOOD;
        if (timed && std::chrono::steady_clock::now() >= until)
            return SANE_STATUS_GOOD;
        if (!timed && file.empty())
            return SANE_STATUS_GOOD;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return SANE_STATUS_CANCELLED;
}

// The stack is put back once its end was told, so that every Scan finds it.
SANE_Status Device::endOfStack(SANE_Status status)
{
    pagesOfStack_ = 0;
    stackEndTold_ = true;
    scanning_ = false;
    return status;
}

PageDrawing Device::pageNumbered(int number, bool turned) const
{
    PageDrawing page;
    page.paperWidth = config_.paperWidth;
    page.paperLength = config_.paperLength;
    page.number = number;
    page.turned = turned;
    page.left = mm(words_[TlX]);
    page.top = mm(words_[TlY]);
    page.dpi = dpiSent();
    SANE_Parameters p{};
    parameters(&p);
    page.pixelsPerLine = p.pixels_per_line;
    page.depth = p.depth;
    page.channels = p.format == SANE_FRAME_RGB ? 3 : 1;
    if (!config_.sheetImages.empty())
        page.image = readSheetImage(config_.sheetImages + "/" + std::to_string(number) + ".pgm");
    return page;
}

SANE_Status Device::start()
{
    cancelled_ = false;
    stackEndTold_ = false;
    statusAtRead_ = SANE_STATUS_GOOD;
    const bool wantsWarmUp = !warmedUp_ && (config_.warmUpSeconds > 0 || !config_.warmUpReleaseFile.empty());
    warmUpAtRead_ = wantsWarmUp && config_.warmUpInRead;
    if (wantsWarmUp && !config_.warmUpInRead && warmUp() != SANE_STATUS_GOOD)
        return SANE_STATUS_CANCELLED;
    const SourceKind kind = source().kind;
    int number = 1, sheet = 0;
    bool turned = false;
    if (kind == SourceKind::Flatbed) {
        number = ++flatbedPages_;
    } else {
        const int index = pagesOfStack_++;
        sheet = kind == SourceKind::Duplex ? index / 2 : index;
        const bool back = kind == SourceKind::Back || (kind == SourceKind::Duplex && index % 2 == 1);
        number = kind == SourceKind::Feeder ? sheet + 1 : 2 * sheet + (back ? 2 : 1);
        turned = back && config_.backsTurned;
        if (sheet >= config_.sheets) {
            switch (config_.emptyFeeder) {
            case EmptyFeeder::NoDocs:
                return endOfStack(SANE_STATUS_NO_DOCS);
            case EmptyFeeder::JammedAtStart:
                return endOfStack(SANE_STATUS_JAMMED);
            case EmptyFeeder::NoDocsAtRead:
                statusAtRead_ = SANE_STATUS_NO_DOCS;
                break;
            case EmptyFeeder::JammedAtRead:
                statusAtRead_ = SANE_STATUS_JAMMED;
                break;
            }
        }
    }
    SANE_Parameters p{};
    parameters(&p);
    page_ = pageNumbered(number, turned);
    announcedLines_ = p.lines;
    linesToSend_ = p.lines < 0 ? std::max(1, pixels(config_.paperLength - page_.top, page_.dpi))
                               : std::max(1, p.lines + config_.extraLines);
    jamAtLine_ = onFeeder() && sheet + 1 == config_.jamInSheet ? linesToSend_ / 2 : -1;
    line_ = 0;
    lineBytes_.clear();
    lineOffset_ = 0;
    scanning_ = true;
    return SANE_STATUS_GOOD;
}

SANE_Status Device::read(SANE_Byte* data, SANE_Int maxLength, SANE_Int* length)
{
    if (!length || !data)
        return SANE_STATUS_INVAL;
    *length = 0;
    if (!scanning_)
        return cancelled_.load() ? SANE_STATUS_CANCELLED : SANE_STATUS_EOF;
    if (warmUpAtRead_) {
        warmUpAtRead_ = false;
        if (warmUp() != SANE_STATUS_GOOD)
            return endOfStack(SANE_STATUS_CANCELLED);
    }
    if (cancelled_.load()) {
        scanning_ = false;
        return SANE_STATUS_CANCELLED;
    }
    if (statusAtRead_ != SANE_STATUS_GOOD)
        return endOfStack(statusAtRead_);
    while (*length < maxLength) {
        if (lineOffset_ == lineBytes_.size()) {
            if (line_ == jamAtLine_ && *length == 0)
                return endOfStack(SANE_STATUS_JAMMED);
            if (line_ == jamAtLine_ || line_ >= linesToSend_)
                break;
            page_.drawLine(line_++, lineBytes_);
            lineOffset_ = 0;
        }
        const std::size_t piece = std::min<std::size_t>(lineBytes_.size() - lineOffset_, maxLength - *length);
        std::memcpy(data + *length, lineBytes_.data() + lineOffset_, piece);
        lineOffset_ += piece;
        *length += static_cast<SANE_Int>(piece);
    }
    if (*length == 0) {
        scanning_ = false;
        return SANE_STATUS_EOF;
    }
    return SANE_STATUS_GOOD;
}

void Device::cancel()
{
    cancelled_ = true;
    scanning_ = false;
}

}
