#pragma once
#include "ui/ScannerControls.h"
#include "scan/OptionModel.h"
#include "scan/ScanArea.h"

#include <QScrollArea>

#include <optional>
#include <vector>

class QComboBox;
class QFormLayout;
class QLabel;

namespace ui {

using PaperChosen = std::function<void(PaperSize size)>;

// The device's options as controls: the few everyday ones and a paper size
// in simple mode, every one in advanced mode. Both are filters over the same
// list, so a change of mode keeps every value.
//
// A new state of the options updates the controls in place: a person's focus,
// place in the tab order and scroll position stay. A control is replaced
// only when its option needs another kind of control.
class OptionsForm : public QScrollArea {
    Q_OBJECT
public:
    OptionsForm(OptionEdited edited, PaperChosen paperChosen, QWidget* parent = nullptr);

    // paper: the size the person chose last, shown while the area still is it.
    void showOptions(const OptionList& options, bool advanced, std::optional<PaperSize> paper = std::nullopt);
    // The controls that take the focus, top to bottom.
    std::vector<QWidget*> tabStops() const;
    // While the device works its options are not to be changed: in simple
    // mode the controls are drawn disabled, each keeping its own state for
    // afterwards (ui/HeldControls). An edit that comes in all the same is
    // refused by the form's owner.
    void setEditable(bool editable);

signals:
    // Controls were added or replaced: the window's tab order needs them.
    void controlsReplaced();

private:
    // The everyday options' captions in simple mode, with their mnemonics.
    static QString mnemonicFor(const std::string& key);
    struct Row {
        std::string key;
        QLabel* caption = nullptr;
        QWidget* field = nullptr;
        OptionControl control;  // none for the paper size
    };
    struct Wanted {
        std::string key;
        QString label;
        const OptionDescriptor* option = nullptr;
        // The program's own labels carry mnemonics; a device's titles are
        // plain text.
        QString mnemonic;
    };

    std::vector<Wanted> wantedRows(const OptionList& options, bool advanced) const;
    Row makeRow(const Wanted& wanted);
    void insertRow(int index, const Row& row);
    void updateRow(Row& row, const Wanted& wanted);
    static void showCaption(QLabel* caption, const Wanted& wanted);
    void showPaper(QComboBox* combo);
    int rowOf(const std::string& key, int from) const;
    void holdRows();

    OptionEdited edited_;
    PaperChosen paperChosen_;
    QWidget* form_;
    QFormLayout* layout_;
    std::vector<Row> rows_;
    OptionList options_;
    std::optional<PaperSize> paper_;
    bool advanced_ = false;
    bool editable_ = true;
};

}
