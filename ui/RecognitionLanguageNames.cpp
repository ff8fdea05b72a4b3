#include "ui/RecognitionLanguageNames.h"

#include "pages/text/RecognitionLanguages.h"

#include <QCoreApplication>
#include <QLocale>

namespace ui {

namespace {

// Must equal the context literal in the table's entries: the translation tools file the texts
// under that one, and the lookup below uses this one. If they differ, the lookup misses and the
// English source text is shown.
constexpr const char* context = "ui::RecognitionLanguageNames";

// Named in the window's language. Qt names languages only in English or in
// their own, so these are translated here.
const char* const translated[] = {
    QT_TRANSLATE_NOOP("ui::RecognitionLanguageNames", "English"),
    QT_TRANSLATE_NOOP("ui::RecognitionLanguageNames", "German"),
    QT_TRANSLATE_NOOP("ui::RecognitionLanguageNames", "German (Fraktur)"),
    QT_TRANSLATE_NOOP("ui::RecognitionLanguageNames", "French"),
    QT_TRANSLATE_NOOP("ui::RecognitionLanguageNames", "Spanish"),
    QT_TRANSLATE_NOOP("ui::RecognitionLanguageNames", "Italian"),
    QT_TRANSLATE_NOOP("ui::RecognitionLanguageNames", "Portuguese"),
    QT_TRANSLATE_NOOP("ui::RecognitionLanguageNames", "Dutch"),
    QT_TRANSLATE_NOOP("ui::RecognitionLanguageNames", "Danish"),
    QT_TRANSLATE_NOOP("ui::RecognitionLanguageNames", "Swedish"),
    QT_TRANSLATE_NOOP("ui::RecognitionLanguageNames", "Norwegian"),
    QT_TRANSLATE_NOOP("ui::RecognitionLanguageNames", "Finnish"),
    QT_TRANSLATE_NOOP("ui::RecognitionLanguageNames", "Polish"),
    QT_TRANSLATE_NOOP("ui::RecognitionLanguageNames", "Czech"),
    QT_TRANSLATE_NOOP("ui::RecognitionLanguageNames", "Slovak"),
    QT_TRANSLATE_NOOP("ui::RecognitionLanguageNames", "Hungarian"),
    QT_TRANSLATE_NOOP("ui::RecognitionLanguageNames", "Romanian"),
    QT_TRANSLATE_NOOP("ui::RecognitionLanguageNames", "Greek"),
    QT_TRANSLATE_NOOP("ui::RecognitionLanguageNames", "Turkish"),
    QT_TRANSLATE_NOOP("ui::RecognitionLanguageNames", "Russian"),
    QT_TRANSLATE_NOOP("ui::RecognitionLanguageNames", "Ukrainian"),
    QT_TRANSLATE_NOOP("ui::RecognitionLanguageNames", "Bulgarian"),
    QT_TRANSLATE_NOOP("ui::RecognitionLanguageNames", "Croatian"),
    QT_TRANSLATE_NOOP("ui::RecognitionLanguageNames", "Serbian"),
    QT_TRANSLATE_NOOP("ui::RecognitionLanguageNames", "Slovenian"),
    QT_TRANSLATE_NOOP("ui::RecognitionLanguageNames", "Catalan"),
    QT_TRANSLATE_NOOP("ui::RecognitionLanguageNames", "Latin"),
    QT_TRANSLATE_NOOP("ui::RecognitionLanguageNames", "Arabic"),
    QT_TRANSLATE_NOOP("ui::RecognitionLanguageNames", "Hebrew"),
    QT_TRANSLATE_NOOP("ui::RecognitionLanguageNames", "Chinese (Simplified)"),
    QT_TRANSLATE_NOOP("ui::RecognitionLanguageNames", "Chinese (Traditional)"),
    QT_TRANSLATE_NOOP("ui::RecognitionLanguageNames", "Japanese"),
    QT_TRANSLATE_NOOP("ui::RecognitionLanguageNames", "Korean"),
};

}

QString recognitionLanguageName(const std::string& code)
{
    const RecognitionLanguage language = recognitionLanguage(code);
    // The whole name must match, so "German (Fraktur)" finds its own entry and not the one for
    // "German".
    for (const char* name : translated)
        if (language.englishName == name)
            return QCoreApplication::translate(context, name);
    // A variant ("Japanese (vertical)") keeps its English name, so that it
    // never reads the same as the plain language.
    if (!language.localeName.empty() && language.englishName.find('(') == std::string::npos) {
        // QLocale falls back to the C locale for a name it does not know, and that must not pass
        // for a language.
        const QLocale locale(QString::fromStdString(language.localeName));
        if (locale.language() != QLocale::C && !locale.nativeLanguageName().isEmpty())
            return locale.nativeLanguageName();
    }
    return QString::fromStdString(language.englishName);
}

}
