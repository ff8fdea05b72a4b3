/*
 * Forwards the view's public calls to the panel, which is the view's widget and holds the
 * controls, the delegate and the device. The view keeps no settings of its own, just a typed
 * pointer to that panel, and it also routes the session's requests for credentials to a dialog for
 * the panel.
 */
#include "ui/ScannerDeviceView.h"

#include "ui/CredentialsDialog.h"
#include "ui/DestinationControls.h"
#include "ui/ScannerPanel.h"
#include "sane/SaneSession.h"

namespace ui {

ScannerDeviceView::ScannerDeviceView() : View(new ScannerPanel(*this))
{
    // The base class was given this very panel, so the cast is exact.
    panel_ = static_cast<ScannerPanel*>(widget());
    // With the panel as context, the connection ends when the panel is destroyed, and the captured
    // pointer is not used after that.
    QObject::connect(&sane::SaneSession::instance(), &sane::SaneSession::credentialsRequested, panel_,
                     [panel = panel_](int job, const QString& resource) { askForCredentials(panel, job, resource); });
}

ScannerDeviceView::~ScannerDeviceView() = default;

void ScannerDeviceView::setTransferMode(ScannerTransferMode)
{
    // Files are the one transfer the view offers, so there is nothing to switch.
}

void ScannerDeviceView::setDownloadsDirectory(const std::filesystem::path& folder)
{
    panel_->destination().setFolder(folder);
}

void ScannerDeviceView::setDocumentName(const std::string& name)
{
    panel_->documentName = name;
}

void ScannerDeviceView::setDisplaysDownloadsDirectoryControl(bool displays)
{
    panel_->destination().setDisplaysFolderControl(displays);
}

void ScannerDeviceView::setDisplaysPostProcessApplicationControl(bool displays)
{
    panel_->destination().setDisplaysOpenControl(displays);
}

// The panel takes both modes together, so the other one is read back and passed on unchanged.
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
