#pragma once

namespace ui {

// The program's texts and the toolkit's own (dialog buttons) in the language
// the desktop asks for. Texts the parent reads are never translated.
void installTranslations();

}
