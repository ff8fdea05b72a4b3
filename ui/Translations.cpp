#include "ui/Translations.h"

#include "scan/TranslatedText.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace ui {

namespace {

void install(const QString& name, const QString& folder)
{
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QLocale(), name, "_", folder))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

std::string translate(const char* context, const char* text)
{
    return QCoreApplication::translate(context, text).toStdString();
}

}

void installTranslations()
{
    // QLocale() follows LANGUAGE, LC_ALL, LC_MESSAGES and LANG, as desktop
    // programs do; the files sit where the program was installed or built.
    const QString ours =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + "/" KORVI_TRANSLATIONS_FROM_PROGRAM);
    install("korvi-scan", ours);
    install("qtbase", QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    setTextTranslator(translate);
}

}
