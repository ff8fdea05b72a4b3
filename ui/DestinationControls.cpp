/*
 * Shows the folder for saved scans with a button to change it, and a box that has each saved scan
 * opened on the desktop. The owner switches the two parts on separately, reads the folder back
 * with folder(), and calls scanSaved() after a file is written. No signal tells the owner that the
 * person chose another folder.
 */
#include "ui/DestinationControls.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

namespace ui {

namespace {

// Folder names are the file system's bytes, whatever their encoding.
QString displayed(const std::filesystem::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

}

DestinationControls::DestinationControls(QWidget* parent)
    : QWidget(parent),
      folderLabel_(new QLabel),
      chooseButton_(new QPushButton(tr("Choose\u2026"))),
      openEach_(new QCheckBox(tr("Open each scan when it is saved")))
{
    folderLabel_->setTextFormat(Qt::PlainText);
    folderLabel_->setAccessibleName(tr("Save scans in"));
    chooseButton_->setAccessibleName(tr("Choose a folder"));
    openEach_->setAccessibleName(openEach_->text());

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(folderLabel_, 1);
    layout->addWidget(chooseButton_);
    layout->addWidget(openEach_);
    connect(chooseButton_, &QPushButton::clicked, this, &DestinationControls::chooseFolder);
    updateVisibility();
}

void DestinationControls::setFolder(const std::filesystem::path& folder)
{
    folder_ = folder;
    folderLabel_->setText(tr("Save scans in %1").arg(displayed(folder)));
}

void DestinationControls::setDisplaysFolderControl(bool displays)
{
    displaysFolder_ = displays;
    updateVisibility();
}

void DestinationControls::setDisplaysOpenControl(bool displays)
{
    displaysOpen_ = displays;
    // A box that is not offered must not stay ticked; when offered again it starts unticked.
    if (!displays)
        openEach_->setChecked(false);
    updateVisibility();
}

void DestinationControls::updateVisibility()
{
    folderLabel_->setVisible(displaysFolder_);
    chooseButton_->setVisible(displaysFolder_);
    openEach_->setVisible(displaysOpen_);
    // With both parts off the whole row hides, so it takes up no space in a surrounding layout.
    setVisible(displaysFolder_ || displaysOpen_);
}

void DestinationControls::scanSaved(const std::filesystem::path& file) const
{
    if (displaysOpen_ && openEach_->isChecked())
        QDesktopServices::openUrl(QUrl::fromLocalFile(displayed(file)));
}

void DestinationControls::chooseFolder()
{
    const QString chosen = QFileDialog::getExistingDirectory(this, tr("Save scans in"), displayed(folder_));
    // An empty answer means that the person cancelled, and the old folder stays. encodeName()
    // reverses the decoding in displayed(), giving back the bytes of the file system.
    if (!chosen.isEmpty())
        setFolder(QFile::encodeName(chosen).toStdString());
}

}
