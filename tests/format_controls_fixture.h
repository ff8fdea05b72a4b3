// The format row's controls made and shown for a test, in the window's
// language, with stand-in helpers written as scripts into its own folder.
#pragma once
#include "ui/FormatControls.h"
#include "ui/ScannerDeviceView.h"
#include "test_time.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using ui::FormatControls;


const QString searchableName = "Make text searchable";
const QString onePictureName = "Keep each page as one picture";
// The language's choice is named by its label, which the walk cannot see.
const QString languageName = "textLanguage";

inline QString nameInWalk(const QWidget* widget)
{
    return widget->accessibleName().isEmpty() ? widget->objectName() : widget->accessibleName();
}
const QString noLanguage = "No text recognition language is installed.";
const QString noHelper = "Text recognition is not available: its helper program could not be run.";

inline std::string realHelper()
{
    const char* path = std::getenv("KORVI_OCR_HELPER");
    return path ? path : Recognizer::defaultHelperPath();
}

// A wait for Qt's test functions, in their milliseconds.
inline int scaledMs(int ms)
{
    return static_cast<int>(test_time::scaled(std::chrono::milliseconds(ms)).count());
}

inline QLabel* labelOf(QWidget& root, QWidget* control)
{
    for (QLabel* label : root.findChildren<QLabel*>()) {
        if (label->buddy() == control)
            return label;
    }
    return nullptr;
}

inline QStringList itemTexts(const QComboBox& combo)
{
    QStringList texts;
    for (int i = 0; i < combo.count(); ++i)
        texts << combo.itemText(i);
    return texts;
}

// The window's language for one test: its locale, and its translation where
// the program has one.
class WindowLanguage {
public:
    explicit WindowLanguage(const QString& locale)
    {
        QLocale::setDefault(QLocale(locale));
        if (translator_.load(QLocale(locale), "korvi-scan", "_", KORVI_TEST_TRANSLATIONS))
            QCoreApplication::installTranslator(&translator_);
    }
    ~WindowLanguage()
    {
        QCoreApplication::removeTranslator(&translator_);
        QLocale::setDefault(QLocale::c());
    }

private:
    QTranslator translator_;
};

class TextControls : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() / ("korvi-format-controls-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override
    {
        controls.reset();
        fs::remove_all(folder_);
    }

    // Made and shown at once; the languages come later.
    void make(const std::string& helper)
    {
        controls = std::make_unique<FormatControls>(nullptr, helper);
        known = std::make_unique<QSignalSpy>(controls.get(), &FormatControls::languagesKnown);
        controls->show();
        searchable = controls->findChild<QCheckBox*>("textSearchable");
        language = controls->findChild<QComboBox*>("textLanguage");
        ASSERT_NE(searchable, nullptr);
        ASSERT_NE(language, nullptr);
        for (QComboBox* combo : controls->findChildren<QComboBox*>())
            if (combo != language)
                format = combo;
    }

    void makeAndWait(const std::string& helper)
    {
        ASSERT_NO_FATAL_FAILURE(make(helper));
        ASSERT_TRUE(known->wait(scaledMs(30000))) << "the languages never came";
        ASSERT_EQ(known->count(), 1);
    }

    void choose(const QString& text)
    {
        const int index = format->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        format->setCurrentIndex(index);
    }

    std::string script(const std::string& name, const std::string& body)
    {
        const fs::path path = folder_ / name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0755);
        return path.string();
    }

    fs::path folder_;
    std::unique_ptr<FormatControls> controls;
    std::unique_ptr<QSignalSpy> known;
    QCheckBox* searchable = nullptr;
    QComboBox* language = nullptr;
    QComboBox* format = nullptr;
};
