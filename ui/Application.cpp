/*
 * Keeps one shared instance whose constructor creates the toolkit's application if there is none,
 * then installs translations and accessibility support; run enters the event loop.
 */
#include "ui/Application.h"

#include "ui/Translations.h"
#include "ui/ChoiceAccessible.h"

#include <QApplication>
#include <QWidget>

namespace ui {

namespace {
// QApplication refers to these for its whole life, so they can't be locals.
int toolkitArgc = 1;
char toolkitProgramName[] = "korvi-scan";
char* toolkitArgv[] = {toolkitProgramName, nullptr};
}

Application& Application::sharedApplication()
{
    static Application application;
    return application;
}

Application::Application()
{
    if (!QApplication::instance())
        new QApplication(toolkitArgc, toolkitArgv);
    QApplication::setApplicationName("korvi-scan");
    // Closing the last window doesn't make run return.
    QApplication::setQuitOnLastWindowClosed(false);
    installTranslations();
    announceChoiceValues();
}

void Application::setActivationPolicy(ActivationPolicy)
{
    // No dock or menu bar exists here for an accessory to stay out of.
}

void Application::activate()
{
    if (QWidget* window = QApplication::activeWindow() ? QApplication::activeWindow()
                                                       : QApplication::topLevelWidgets().value(0))
        window->activateWindow();
}

int Application::run()
{
    return QApplication::exec();
}

}
