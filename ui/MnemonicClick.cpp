#include "ui/MnemonicClick.h"

#include <QAbstractButton>
#include <QEvent>
#include <QShortcutEvent>

namespace ui {

namespace {

class MnemonicClick final : public QObject {
public:
    explicit MnemonicClick(QAbstractButton& button) : QObject(&button), button_(button)
    {
        button_.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != &button_ || event->type() != QEvent::Shortcut)
            return false;
        // A mnemonic two controls share only moves the focus between them;
        // Qt's own handling does that.
        if (static_cast<QShortcutEvent*>(event)->isAmbiguous() || !button_.isEnabled())
            return false;
        button_.click();
        return true;
    }

private:
    QAbstractButton& button_;
};

}  // namespace

void clickOnMnemonic(QAbstractButton& button)
{
    new MnemonicClick(button);
}

}
