#pragma once
#include <QString>

#include <string>

namespace ui {

// The name of a recognition language (the engine's code, "deu") for the
// window's language choice: in the window's language for the languages
// people scan most ("German", "Deutsch", "allemand"), else in the language's
// own ("Eesti"), else in English; never the bare code where a name is known.
QString recognitionLanguageName(const std::string& code);

}
