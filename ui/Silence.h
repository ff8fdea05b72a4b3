#pragma once

namespace ui {

// Standard error belongs to the usage line alone, and the parent may read
// it: the toolkit's and the scanner libraries' own diagnostics go nowhere.
void silenceLibraryDiagnostics();

}
