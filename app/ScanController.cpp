/*
 * Builds the scan window and ties its views together through delegate callbacks. A device picked
 * in the browser is handed to the scanner view; each file that view delivers without an error goes
 * into one list, which feeds the insert button's caption and, once the button is pressed, the
 * report on standard output. A completed insert and a closed window both end the process, with
 * different statuses.
 */
#include "app/ScanController.h"

#include "app/ProcessExit.h"
#include "ui/Alert.h"
#include "ui/Application.h"
#include "ui/View.h"
#include "scan/DeviceClassification.h"
#include "scan/FrameLayout.h"

using namespace ui;

ScanController::ScanController(const std::filesystem::path& folder, const std::string& title,
                               const std::string& insertLabelText)
{
    // Every field is set before the controller is handed to any view.
    browser = std::make_unique<DeviceBrowserView>();
    scanner = std::make_unique<ScannerDeviceView>();
    scanned.clear();
    insertLabel = insertLabelText;
    window = std::make_unique<Window>(Frame{0, 0, ScanWindowLayout::contentSize.width,
                                            ScanWindowLayout::contentSize.height},
                                      WindowStyle::Titled | WindowStyle::Closable | WindowStyle::Resizable);
    insertButton = PushButton::buttonWithTitle(insertLabel);

    window->setTitle(title);
    window->setDelegate(this);

    auto content = std::make_unique<ContentView>(window->contentLayoutRect());
    const Frame bounds = content->bounds();
    // The layout functions place the views inside the content view, so they get its size and not
    // the window's outer one.
    const FrameSize size{bounds.width, bounds.height};

    browser->setFrame(ScanWindowLayout::browserFrame(size));
    browser->setAutoresizingMask(ScanWindowLayout::browserMask);
    browser->setDisplaysLocalCameras(false);
    browser->setDisplaysNetworkCameras(false);
    browser->setDisplaysLocalScanners(true);
    browser->setDisplaysNetworkScanners(true);
    browser->setDelegate(this);

    scanner->setFrame(ScanWindowLayout::scannerFrame(size));
    scanner->setAutoresizingMask(ScanWindowLayout::scannerMask);
    scanner->setTransferMode(ScannerTransferMode::FileBased);
    scanner->setDownloadsDirectory(folder);
    scanner->setDocumentName("scan");
    scanner->setDisplaysDownloadsDirectoryControl(false);
    scanner->setDisplaysPostProcessApplicationControl(false);
    scanner->setHasDisplayModeSimple(true);
    scanner->setHasDisplayModeAdvanced(true);
    scanner->setDelegate(this);

    insertButton->setAction([this] { insert(); });
    insertButton->setKeyEquivalent("\r");
    // There is nothing to insert yet; the first file recorded in scannerDeviceViewDidScanToURL
    // enables the button.
    insertButton->setEnabled(false);
    // The label comes from the command line and can have any length, so the button is measured
    // before it is placed.
    insertButton->sizeToFit();
    const Frame fitted = insertButton->frame();
    insertButton->setFrame(ScanWindowLayout::insertButtonFrame(size, {fitted.width, fitted.height}));
    insertButton->setAutoresizingMask(ScanWindowLayout::insertButtonMask);

    // Added by reference: the three views stay owned by this controller's pointers, while the
    // content view itself moves into the window.
    content->addSubview(*browser);
    content->addSubview(*scanner);
    content->addSubview(*insertButton);
    window->setContentView(std::move(content));
    window->center();
}

ScanController::~ScanController() = default;

void ScanController::show()
{
    window->makeKeyAndOrderFront();
    Application::sharedApplication().activate();
}

void ScanController::windowWillClose()
{
    // No report is written on this way out. Status 1 tells the caller so, where an insert ends
    // with 0.
    endProcess(ExitStatus::WindowClosed);
}

void ScanController::deviceBrowserViewSelectionDidChange(DeviceBrowserView&, const ScannerDevice* device)
{
    // No selection, or a device that isScannerDevice turns down, passes null on, so the view does
    // not keep the device chosen before.
    scanner->setScannerDevice(device && isScannerDevice(*device) ? device : nullptr);
}

void ScanController::deviceBrowserViewDidEncounterError(DeviceBrowserView&, const ScanError& error)
{
    showError(error);
}

void ScanController::scannerDeviceViewDidScanToURL(ScannerDeviceView&, const std::filesystem::path& file,
                                                   const ScanError* error)
{
    // A failed scan leaves the list, the caption and the button's state as they were.
    if (error) {
        showError(*error);
        return;
    }
    const std::size_t count = recordScan(scanned, file);
    insertButton->setTitle(insertCaption(insertLabel, count));
    // The new caption can have another width, so the button is measured again and placed from the
    // current content width, which a resize may have changed since the constructor ran.
    insertButton->sizeToFit();
    const double contentWidth = window->contentLayoutRect().width;
    insertButton->setFrame(ScanWindowLayout::repinnedInsertButton(contentWidth, insertButton->frame()));
    insertButton->setEnabled(true);
}

void ScanController::scannerDeviceViewDidEncounterError(ScannerDeviceView&, const ScanError& error)
{
    showError(error);
}

void ScanController::insert()
{
    // A file still taking the pages of a batch is completed first, so that
    // the report names it.
    scanner->finishWhatIsFinished([this] {
        // The report has to go out before endProcess, which does not return.
        writeAllTo(1, insertReport(scanned));
        endProcess(ExitStatus::Inserted);
    });
}

void ScanController::showError(const ScanError& error)
{
    Alert::alertWithError(error)->beginSheetModalForWindow(*window);
}
