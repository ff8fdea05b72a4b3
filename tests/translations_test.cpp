/*
 * Runs the interface's text lookups in a process set to German and compares them with the expected
 * wording. The language variables are set in main first; each test then calls sharedApplication,
 * which builds the application and installs the translations on the first call and returns the
 * same object afterwards, so the tests can run in any order or alone. Between them they cover
 * plain interface texts, the toolkit's own buttons, error messages and language names.
 */
#include "ui/Application.h"
#include "ui/RecognitionLanguageNames.h"
#include "scan/ScanErrors.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

namespace {

QString cancelButtonText()
{
    // The box is never shown; only its label is read, with the & shortcut marker removed, so
    // "&Cancel" would give "Cancel".
    QDialogButtonBox buttons(QDialogButtonBox::Cancel);
    return buttons.button(QDialogButtonBox::Cancel)->text().remove('&');
}

}

// One language per process: the toolkit reads the environment once.
TEST(Translations, GermanDesktopGetsGermanTextsAndGermanDialogButtons)
{
    ui::Application::sharedApplication();
    EXPECT_EQ(QCoreApplication::translate("ui::ScannerPanel", "Scan"), "Scannen");
    EXPECT_EQ(QCoreApplication::translate("ui::DeviceBrowserPanel", "This computer"), "Dieser Computer");
    EXPECT_EQ(cancelButtonText(), "Abbrechen");
}

TEST(Translations, ErrorSheetsAreGermanAndKeepTheDevicesOwnName)
{
    ui::Application::sharedApplication();
    // The name holds markup and a "%1" to show that it comes through untouched: substituting again
    // into the filled-in text would replace that "%1".
    const ScanError error = scannerError(ScanOutcome::Jammed, ScannerStage::Scanning, "<b>%1 Acme</b>");
    EXPECT_EQ(error.message, "Der Scanner \u201E<b>%1 Acme</b>\u201C konnte den Scan nicht abschlie\u00DFen.");
    EXPECT_EQ(error.failureReason, "Im Scanner ist Papier gestaut.");
    const ScanError folder = folderError(ENOSPC, "/home/me/Scans");
    EXPECT_EQ(folder.message, "Der Scan konnte nicht im Ordner \u201E/home/me/Scans\u201C gespeichert werden.");
    EXPECT_EQ(folder.recoverySuggestion,
              "Geben Sie Speicherplatz auf dem Datentr\u00E4ger frei, und scannen Sie dann erneut.");
}

TEST(Translations, RecognitionLanguagesAreNamedInGerman)
{
    ui::Application::sharedApplication();
    EXPECT_EQ(ui::recognitionLanguageName("deu"), "Deutsch");
    EXPECT_EQ(ui::recognitionLanguageName("fra"), "Franz\u00F6sisch");
    EXPECT_EQ(ui::recognitionLanguageName("eng"), "Englisch");
    // Beyond the translated ones, a language is named in its own.
    EXPECT_EQ(ui::recognitionLanguageName("est"), "eesti");
    EXPECT_EQ(ui::recognitionLanguageName("jpn_vert"), "Japanese (vertical)");
    // An unknown code comes back unchanged.
    EXPECT_EQ(ui::recognitionLanguageName("xyz"), "xyz");
}

int main(int argc, char** argv)
{
    // LANGUAGE names the first choice, as on a desktop set to German with an
    // English fallback.
    setenv("LANGUAGE", "de:en", 1);
    setenv("LC_ALL", "", 1);
    setenv("LANG", "C.UTF-8", 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
