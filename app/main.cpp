#include "app/ArgumentContract.h"
#include "app/ParentWatch.h"
#include "app/ProcessExit.h"
#include "ui/Application.h"
#include "ui/Silence.h"
#include "app/ScanController.h"
#include "app/SignalWatch.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {
std::vector<std::string> arguments;
ParentWatch* parentExit = nullptr;
SignalWatch* endRequest = nullptr;
ui::Application* app = nullptr;
ScanController* controller = nullptr;
}

int main(int argc, char** argv)
{
    endRequest = new SignalWatch([] { endProcessAtOnce(ExitStatus::EndRequested); });
    endRequest->arm();
    arguments = argumentsFrom(argc, argv);
    if (!hasExpectedArgumentCount(arguments)) {
        writeAllTo(2, usageLine);
        endProcess(ExitStatus::WrongArgumentCount);
    }

    parentExit = new ParentWatch([] { endProcessAtOnce(ExitStatus::ParentGone); });
    parentExit->arm();
    if (parentExit->parentIsGone())
        endProcessAtOnce(ExitStatus::ParentGone);

    ui::silenceLibraryDiagnostics([] { endProcessAtOnce(ExitStatus::DisplayGone); });
    // A network scanner's connection can close under the scanner library while
    // it writes; that must be an error it sees, not a signal that ends us.
    std::signal(SIGPIPE, SIG_IGN);
    app = &ui::Application::sharedApplication();
    app->setActivationPolicy(ui::ActivationPolicy::Accessory);
    parentExit->deliverOnMainThread();
    endRequest->deliverOnMainThread();

    std::error_code ignored;
    const std::filesystem::path given(arguments[1]);
    const std::filesystem::path folder = given.empty() ? given : std::filesystem::absolute(given, ignored);
    controller = new ScanController(folder, arguments[2], arguments[3]);
    controller->show();
    // The toolkit calls exit() when the display server goes away. Registered
    // last, this runs before any destructor of a static object, which could
    // crash under the scanner thread and turn the status into a signal.
    std::atexit([] { endProcessAtOnce(ExitStatus::DisplayGone); });
    app->run();
    endProcess(ExitStatus::EventLoopReturned);
}
