#pragma once
#include "scan/DeviceCatalog.h"

#include <QObject>

class QProcess;

namespace sane {

// Searches for devices in separate processes, local ones and network ones
// apart, so the local list never waits for the network.
class DeviceDiscovery : public QObject {
    Q_OBJECT
public:
    explicit DeviceDiscovery(QObject* parent = nullptr);

    void searchLocal();
    void searchNetwork();
    bool searchingLocal() const { return local_ != nullptr; }
    bool searchingNetwork() const { return network_ != nullptr; }

signals:
    // found is empty also when the search failed or took too long.
    void localSearchDone(const DeviceList& found, bool succeeded);
    void networkSearchDone(const DeviceList& found, bool succeeded);

private:
    QProcess* startProbe(bool localOnly, int timeoutMs);

    QProcess* local_ = nullptr;
    QProcess* network_ = nullptr;
};

QString probeProgram();

}
