#pragma once

namespace ui {

// Makes screen readers say a choice's value with its label. The toolkit's
// own description of a combo box offers the chosen entry neither as text nor
// as a selection, so a screen reader announced "Format combo box" and never
// "PNG". Installed once, before the first window shows.
void announceChoiceValues();

}
