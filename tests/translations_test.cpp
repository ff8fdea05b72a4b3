#include "ui/Application.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

QString cancelButtonText()
{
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
