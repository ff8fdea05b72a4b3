#pragma once
#include "ui/ScannedPages.h"

#include <QImage>
#include <QWidget>

#include <filesystem>

class QLabel;
class QListWidget;
class QListWidgetItem;

namespace ui {

// "Scanned pages": a small picture of each page saved in this run, in the
// order the report lists their files, each named by its file and, for a
// page of a document, its page ("scan.pdf, page 2"); and how many blank
// pages were left out. A page shows up once its file is named. Choosing
// one asks for it to be shown large. Hidden until there is something to show.
class ScannedPagesStrip : public QWidget {
    Q_OBJECT
public:
    explicit ScannedPagesStrip(QWidget* parent = nullptr);

    // What the scanner thread tells of the view's scans (see ScannedPages).
    void scanBegun(int job, ScannedPages::Into into);
    void completing(int job) { pages_.completing(job); }
    void pageKept(int job, const QImage& copy);
    void pageSkipped(int job);
    void fileSaved(int job, const std::filesystem::path& file);
    void fileFailed(int job) { pages_.fileFailed(job); }
    // After a scan the last page it saved is shown; while one runs the page
    // being scanned is.
    void scanEnded(int job, bool documentWaits);

    QListWidget* list() const { return list_; }
    int count() const;
    QString nameAt(int row) const;
    // Memory held for the pages, those waiting for their file included.
    qsizetype bytes() const;
    // The item chosen no longer shows.
    void forgetChoice();

signals:
    void pageChosen(const QImage& page, const QString& name);

private:
    void choose(QListWidgetItem* item);
    void showSkipped();

    ScannedPages pages_;
    QLabel* title_;
    QListWidget* list_;
    QLabel* skipped_;
    std::vector<PageCopy> copies_;
    bool scanning_ = false;
    bool savedThisScan_ = false;
};

}
