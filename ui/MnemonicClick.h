#pragma once

class QAbstractButton;

namespace ui {

// The button's mnemonic clicks it at once. Qt would first show the button
// held down for a tenth of a second, and the scan a person asked for would
// wait that long; the button's own change of state is feedback enough.
void clickOnMnemonic(QAbstractButton& button);

}
