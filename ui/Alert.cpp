/*
 * Turns a ScanError into a warning box over a window, with the message first and the failure
 * reason and recovery suggestion below it when they aren't empty.
 */
#include "ui/Alert.h"

#include "ui/Window.h"

#include <QMessageBox>
#include <QWidget>

namespace ui {

std::unique_ptr<Alert> Alert::alertWithError(const ScanError& error)
{
    return std::unique_ptr<Alert>(new Alert(error));
}

void Alert::beginSheetModalForWindow(Window& window)
{
    // The box holds its own copies of the texts and deletes itself on closing, so the Alert may go
    // first.
    auto* box = new QMessageBox(window.widget());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowModality(Qt::WindowModal);
    // Device and folder names come from outside: never interpreted as markup.
    box->setTextFormat(Qt::PlainText);
    QString text = QString::fromStdString(error_.message);
    for (const std::string* part : {&error_.failureReason, &error_.recoverySuggestion}) {
        if (!part->empty())
            text += (part == &error_.failureReason ? "\n\n" : "\n") + QString::fromStdString(*part);
    }
    box->setText(text);
    box->setStandardButtons(QMessageBox::Ok);
    box->setAccessibleName(QString::fromStdString(error_.message));
    box->open();
}

}
