// The sentence an empty scanner list shows: the likely cause and its fix.
#include "ui/DeviceBrowserPanel.h"

#include "scan/AbsenceHint.h"

namespace ui {

QString DeviceBrowserPanel::emptyListText() const
{
    AbsenceHint hint = absenceHint(presence_);
    if (hint.cause == AbsenceCause::NoDriverlessBackend && !filter.networkScanners)
        hint = {};
    const std::string title = usbDeviceTitle(hint.device);
    // The device's own words, shown as plain text like every device string.
    const QString device = title.empty() ? tr("USB device %1:%2")
                                               .arg(QString::fromStdString(hint.device.vendorId),
                                                    QString::fromStdString(hint.device.productId))
                                         : QString::fromStdString(title);
    switch (hint.cause) {
    case AbsenceCause::UsbPermission:
        return tr("No scanners found: \u201C%1\u201D is plugged in, but you may not open it; add your user to the scanner "
                  "group, or check the device's permissions.")
            .arg(device);
    case AbsenceCause::UsbDriverMissing:
        switch (hint.driver) {
        case DriverSource::EpsonScan2:
            return tr("No scanners found: \u201C%1\u201D needs its maker's driver; install Epson Scan 2 from Epson's "
                      "website, then press Refresh.")
                .arg(device);
        case DriverSource::BrotherBrscan:
            return tr("No scanners found: \u201C%1\u201D needs its maker's driver; install Brother's scanner driver "
                      "(brscan) from Brother's website, then press Refresh.")
                .arg(device);
        case DriverSource::HplipPackage:
            return tr("No scanners found: \u201C%1\u201D needs the HP driver; install the libsane-hpaio package, then "
                      "press Refresh.")
                .arg(device);
        }
        break;
    case AbsenceCause::NoDriverlessBackend:
        return tr("No scanners found: network scanners without a driver of their own need the sane-airscan "
                  "package; install it, then press Refresh.");
    case AbsenceCause::Unknown:
        break;
    }
    return tr("No scanners found. Check that the scanner is switched on and connected to this computer or the "
              "network, then press Refresh.");
}

}
