#pragma once
#include "scan/DeviceCatalog.h"
#include "scan/UsbPresence.h"

#include <QObject>

class QProcess;

namespace sane {

// Searches for devices in separate processes, local ones and network ones
// apart, so the local list never waits for the network. A search makes
// backends talk to their devices, so none runs while a device of this
// computer scans or previews: a search asked for meanwhile, or cut short by
// the scan, starts when it is done.
class DeviceDiscovery : public QObject {
    Q_OBJECT
public:
    explicit DeviceDiscovery(QObject* parent = nullptr);

    void searchLocal();
    void searchNetwork();
    // Asked for and not done, whether its process runs or waits for a scan.
    bool searchingLocal() const { return local_ != nullptr || localWaiting_; }
    bool searchingNetwork() const { return network_ != nullptr || networkWaiting_; }

signals:
    // found is empty also when the search failed or took too long; presence
    // is what else this computer has (plugged-in scanners, drivers), the
    // defaults when the search failed.
    void localSearchDone(const DeviceList& found, const LocalPresence& presence, bool succeeded);
    void networkSearchDone(const DeviceList& found, bool succeeded);

private:
    QProcess* startProbe(bool localOnly, int timeoutMs);
    void holdForLocalJob();
    void resumeAfterLocalJob();

    QProcess* local_ = nullptr;
    QProcess* network_ = nullptr;
    bool localWaiting_ = false;
    bool networkWaiting_ = false;
};

QString probeProgram();

}
