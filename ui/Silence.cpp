#include "ui/Silence.h"

#include <QtGlobal>

#include <fcntl.h>
#include <unistd.h>

namespace ui {

void silenceLibraryDiagnostics()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    const int nothing = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nothing >= 0) {
        ::dup2(nothing, STDERR_FILENO);
        ::close(nothing);
    }
}

}
