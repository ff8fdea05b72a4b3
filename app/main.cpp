#include "app/ArgumentContract.h"
#include "app/ParentWatch.h"
#include "app/ProcessExit.h"
#include "platform/Application.h"
#include "platform/Silence.h"
#include "scan/ScanController.h"

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace {
std::vector<std::string> arguments;
ParentWatch* parentExit = nullptr;
platform::Application* app = nullptr;
ScanController* controller = nullptr;
}

int main(int argc, char** argv)
{
    arguments = argumentsFrom(argc, argv);
    if (!hasExpectedArgumentCount(arguments)) {
        writeAllTo(2, usageLine);
        endProcess(ExitStatus::WrongArgumentCount);
    }

    parentExit = new ParentWatch([] { endProcess(ExitStatus::ParentGone); });
    parentExit->arm();
    if (parentExit->parentIsGone())
        endProcess(ExitStatus::ParentGone);

    platform::silenceLibraryDiagnostics();
    // A network scanner's connection can close under the scanner library while
    // it writes; that must be an error it sees, not a signal that ends us.
    std::signal(SIGPIPE, SIG_IGN);
    app = &platform::Application::sharedApplication();
    app->setActivationPolicy(platform::ActivationPolicy::Accessory);
    parentExit->deliverOnMainThread();

    std::error_code ignored;
    const std::filesystem::path given(arguments[1]);
    const std::filesystem::path folder = given.empty() ? given : std::filesystem::absolute(given, ignored);
    controller = new ScanController(folder, arguments[2], arguments[3]);
    controller->show();
    app->run();
    return static_cast<int>(ExitStatus::EventLoopReturned);
}
