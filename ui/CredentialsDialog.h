#pragma once
class QString;
class QWidget;

namespace ui {

// Asks for the user name and password that a scanner wants, window-modal on
// the window that holds `anchor`, and hands the answer to the scanner thread.
// Returns at once; the dialog goes away by itself.
void askForCredentials(QWidget* anchor, int job, const QString& resource);

}
