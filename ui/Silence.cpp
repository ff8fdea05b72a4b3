/*
 * Drops Qt's messages and points standard error at /dev/null, which also swallows what other
 * libraries print there; only a fatal message has an effect, through fatalHandler.
 */
#include "ui/Silence.h"

#include <QtGlobal>

#include <fcntl.h>
#include <unistd.h>

namespace ui {

namespace {
// Global because Qt takes a plain function, which cannot capture onFatal.
void (*fatalHandler)() = nullptr;
}

void silenceLibraryDiagnostics(void (*onFatal)())
{
    fatalHandler = onFatal;
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString&) {
        if (type == QtFatalMsg && fatalHandler)
            fatalHandler();
    });
    const int nothing = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nothing >= 0) {
        ::dup2(nothing, STDERR_FILENO);
        ::close(nothing);
    }
}

}
