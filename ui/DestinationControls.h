#pragma once
#include <QWidget>

#include <filesystem>

class QCheckBox;
class QLabel;
class QPushButton;

namespace ui {

// Where the scans go, and whether each saved scan is opened in the desktop's
// application for its kind. Both controls are the owner's to offer: a parent
// that names the folder hides them, and they stay hidden until asked for.
class DestinationControls : public QWidget {
    Q_OBJECT
public:
    explicit DestinationControls(QWidget* parent = nullptr);

    void setFolder(const std::filesystem::path& folder);
    const std::filesystem::path& folder() const { return folder_; }
    void setDisplaysFolderControl(bool displays);
    void setDisplaysOpenControl(bool displays);
    void scanSaved(const std::filesystem::path& file) const;

private:
    void chooseFolder();
    void updateVisibility();

    std::filesystem::path folder_;
    bool displaysFolder_ = false;
    bool displaysOpen_ = false;
    QLabel* folderLabel_;
    QPushButton* chooseButton_;
    QCheckBox* openEach_;
};

}
