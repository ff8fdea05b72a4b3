// One open device of the quirk backend: its options, made from its
// configuration, and the state of its feeder and of the page being sent.
// sane_cancel may come from another thread than the scan's, as SANE
// allows, so the flags it touches are atomic.
#pragma once

#include "QuirkConfig.h"
#include "QuirkPage.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <array>
#include <atomic>
#include <string>
#include <vector>

namespace quirk {

enum Option { NumOptions, ModeOption, SourceOption, Resolution, TlX, TlY, BrX, BrY, PageLoaded, PageWidth, PageHeight, OptionCount };

class Device {
public:
    explicit Device(const DeviceConfig& config);

    const SANE_Option_Descriptor* descriptor(int option) const;
    SANE_Status control(int option, SANE_Action action, void* value, SANE_Int* info);
    SANE_Status parameters(SANE_Parameters* out) const;
    SANE_Status start();
    SANE_Status read(SANE_Byte* data, SANE_Int maxLength, SANE_Int* length);
    void cancel();

private:
    const Source& source() const;
    const Mode& mode() const;
    bool onFeeder() const;
    int dpiSent() const;
    void updateRanges();
    SANE_Status warmUp();
    SANE_Status endOfStack(SANE_Status status);
    PageDrawing pageNumbered(int number, bool turned) const;

    DeviceConfig config_;
    std::array<SANE_Option_Descriptor, OptionCount> descriptors_{};
    std::array<SANE_Word, OptionCount> words_{};
    std::string modeValue_, sourceValue_;
    std::vector<SANE_String_Const> modeList_, sourceList_;
    SANE_Range resolutionRange_{50, 1200, 1};
    SANE_Range xRange_{}, yRange_{}, pageWidthRange_{}, pageHeightRange_{};
    int askedResolution_;

    std::atomic<bool> cancelled_{false};
    bool warmedUp_ = false;
    std::atomic<bool> scanning_{false};
    int pagesOfStack_ = 0;
    // Told that the stack ran out; the sensor reads empty until the next start.
    bool stackEndTold_ = false;
    int flatbedPages_ = 0;
    PageDrawing page_;
    int announcedLines_ = 0;
    int linesToSend_ = 0;
    int jamAtLine_ = -1;
    SANE_Status statusAtRead_ = SANE_STATUS_GOOD;
    bool warmUpAtRead_ = false;
    int line_ = 0;
    std::vector<std::uint8_t> lineBytes_;
    std::size_t lineOffset_ = 0;
};

}
