#include "ui/ScannerDeviceView.h"

#include "ui/ScannerPanel.h"

namespace ui {

ScannerDeviceView::ScannerDeviceView() : View(new ScannerPanel(*this))
{
    panel_ = static_cast<ScannerPanel*>(widget());
}

ScannerDeviceView::~ScannerDeviceView() = default;

void ScannerDeviceView::setTransferMode(ScannerTransferMode)
{
    // Every scan becomes a file; there is no in-memory transfer to offer.
}

void ScannerDeviceView::setDownloadsDirectory(const std::filesystem::path& folder)
{
    panel_->downloadsDirectory = folder;
}

void ScannerDeviceView::setDocumentName(const std::string& name)
{
    panel_->documentName = name;
}

void ScannerDeviceView::setDisplaysDownloadsDirectoryControl(bool)
{
    // The folder is the caller's to choose; no control for it exists.
}

void ScannerDeviceView::setDisplaysPostProcessApplicationControl(bool)
{
    // Scans are never handed to another application from here.
}

void ScannerDeviceView::setHasDisplayModeSimple(bool has)
{
    panel_->setDisplayModes(has, panel_->hasAdvancedMode());
}

void ScannerDeviceView::setHasDisplayModeAdvanced(bool has)
{
    panel_->setDisplayModes(panel_->hasSimpleMode(), has);
}

void ScannerDeviceView::setDelegate(ScannerDeviceViewDelegate* delegate)
{
    panel_->delegate = delegate;
}

void ScannerDeviceView::setScannerDevice(const ScannerDevice* device)
{
    panel_->setDevice(device);
}

void ScannerDeviceView::finishWhatIsFinished(std::function<void()> done)
{
    panel_->finishWhatIsFinished(std::move(done));
}

}
