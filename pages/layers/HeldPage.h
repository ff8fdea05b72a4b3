#pragma once
#include "pages/SideWork.h"
#include "pages/layers/LayerHelper.h"
#include "pages/pdf/PdfLayeredPage.h"
#include "scan/ImageLayout.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A PDF page of 8-bit grey or colour held whole until it is split into
// layers: its rows go to an unnamed temporary file as the scanner sends them,
// so that memory holds a line and not the page, and the helper
// (korvi-scan-layers) maps that file to split it beside the page's text. Its
// drawing is the layers once they are in; a page whose split failed, or was
// never made because the person would not wait, is drawn from the same rows
// as one picture, as every page was before layers.
class HeldPage final : public SideWork {
public:
    HeldPage(const ImageLayout& layout, int jpegQuality);
    ~HeldPage() override;
    HeldPage(const HeldPage&) = delete;
    HeldPage& operator=(const HeldPage&) = delete;

    // False when the unnamed file could not be made: the page is then not held.
    bool valid() const { return fd_ >= 0; }
    bool addLine(const std::uint8_t* line);
    int errorNumber() const { return error_; }
    // Every row the layout promises is held.
    bool complete() const;
    const ImageLayout& layout() const { return layout_; }
    // Row y as it came, packed; false when it cannot be read back.
    bool readRow(int y, std::vector<std::uint8_t>& row) const;

    // The helper to split it with, before start(); the one installed beside
    // the program otherwise.
    void setHelperPath(std::string path) { helperPath_ = std::move(path); }

    void start() override;
    void finish() override;
    void cancel() override;
    std::uint64_t helperBytes() const override;

    // After finish(): the layers as PDF draws them, null when there are none.
    const PdfLayeredDrawing* drawing() const { return drawing_ ? &*drawing_ : nullptr; }
    // The split was made and failed; a page given up is not a failure.
    bool failed() const { return failed_; }

private:
    // Rows go to the file a few hundred kilobytes at a time: a write a row
    // would cost the scanner's thread thousands of system calls a page.
    static constexpr std::size_t kWrittenAtOnce = std::size_t(256) << 10;
    bool writePending();

    ImageLayout layout_;
    int jpegQuality_;
    std::size_t rowBytes_;
    int fd_ = -1;
    int rows_ = 0;  // taken, the last of them perhaps still in pending_
    std::vector<std::uint8_t> pending_;
    int error_ = 0;
    std::string helperPath_ = LayerHelper::defaultHelperPath();
    std::mutex mutex_;  // between start() and a cancel() from elsewhere
    std::unique_ptr<LayerHelper> helper_;
    bool cancelled_ = false;
    bool failed_ = false;
    std::optional<PdfLayeredDrawing> drawing_;
};
