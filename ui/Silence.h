#pragma once

namespace ui {

// Standard error belongs to the usage line alone, and the parent may read
// it: the toolkit's and the scanner libraries' own diagnostics go nowhere.
// A fatal one (no display to show a window on) calls onFatal, which must not
// return: the toolkit would abort the process after it.
void silenceLibraryDiagnostics(void (*onFatal)());

}
