#include "sane/DeviceDiscovery.h"

#include "sane/SaneSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTimer>

#include <utility>

namespace sane {

namespace {
constexpr int localTimeoutMs = 20'000;
constexpr int networkTimeoutMs = 60'000;
}

QString probeProgram()
{
    // Relative to the running program, wherever it was installed or built.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + "/" KORVI_PROBE_FROM_PROGRAM "/korvi-scan-probe");
}

DeviceDiscovery::DeviceDiscovery(QObject* parent) : QObject(parent)
{
    connect(&SaneSession::instance(), &SaneSession::localDeviceBusyChanged, this, [this](bool busy) {
        if (busy)
            holdForLocalJob();
        else
            resumeAfterLocalJob();
    });
}

// Each probe is disconnected before the kill, so its end does not reach done and no failed search
// is announced. The wait blocks the calling thread for up to a second per probe, to have the
// process gone before the scan goes on.
void DeviceDiscovery::holdForLocalJob()
{
    // Even the network search lists this computer's devices on its way.
    for (QProcess** probe : {&local_, &network_}) {
        if (!*probe)
            continue;
        (probe == &local_ ? localWaiting_ : networkWaiting_) = true;
        (*probe)->disconnect(this);
        (*probe)->kill();
        (*probe)->waitForFinished(1000);
        (*probe)->deleteLater();
        *probe = nullptr;
    }
}

void DeviceDiscovery::resumeAfterLocalJob()
{
    // The flag is cleared before the call, because searchLocal sets it again if the device has
    // become busy once more.
    if (std::exchange(localWaiting_, false))
        searchLocal();
    if (std::exchange(networkWaiting_, false))
        searchNetwork();
}

QProcess* DeviceDiscovery::startProbe(bool localOnly, int timeoutMs)
{
    auto* probe = new QProcess(this);
    probe->setProgram(probeProgram());
    probe->setArguments({localOnly ? QStringLiteral("local") : QStringLiteral("all")});
    probe->setStandardInputFile(QProcess::nullDevice());
    probe->setStandardErrorFile(QProcess::nullDevice());
    auto* deadline = new QTimer(probe);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, probe, [probe] { probe->kill(); });
    deadline->start(timeoutMs);

    const auto done = [this, probe, localOnly](bool succeeded) {
        const std::string listing = succeeded ? probe->readAllStandardOutput().toStdString() : std::string();
        const DeviceList found = decodeDeviceLines(listing);
        (localOnly ? local_ : network_) = nullptr;
        probe->deleteLater();
        if (localOnly)
            emit localSearchDone(found, succeeded ? decodePresenceLines(listing) : LocalPresence{}, succeeded);
        else
            emit networkSearchDone(found, succeeded);
    };
    connect(probe, &QProcess::finished, this, [done](int code, QProcess::ExitStatus status) {
        done(status == QProcess::NormalExit && code == 0);
    });
    connect(probe, &QProcess::errorOccurred, this, [done](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            done(false);
    });
    probe->start();
    return probe;
}

void DeviceDiscovery::searchLocal()
{
    if (SaneSession::instance().localDeviceBusy())
        localWaiting_ = true;
    else if (!local_)
        local_ = startProbe(true, localTimeoutMs);
}

void DeviceDiscovery::searchNetwork()
{
    if (SaneSession::instance().localDeviceBusy())
        networkWaiting_ = true;
    else if (!network_)
        network_ = startProbe(false, networkTimeoutMs);
}

}
