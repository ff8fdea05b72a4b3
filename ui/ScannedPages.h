#pragma once
#include "ui/PageCopy.h"

#include <QString>

#include <cstddef>
#include <filesystem>
#include <list>
#include <vector>

namespace ui {

// The pages saved in this run, matched with their files. The scanner thread
// tells each page a job keeps (with its small copy) when it is read, and the
// file it went into later: at once for a file of its own, after its text for
// a searchable page, at the batch's end for a document of many pages, and
// for a two-sided stack after the second pass, in reading order. What
// comes out is one named page per page saved, in the order the report
// lists their files, and within a document in the document's order.
class ScannedPages {
public:
    enum class Into {
        Files,     // each page a file of its own
        Document,  // the job's pages in one file
        Fronts,    // a two-sided stack's fronts: the document waits for the backs
        Backs      // its backs, completing the document the fronts began
    };
    struct Named {
        QString name;
        PageCopy copy;
    };

    void scanBegun(int job, Into into);
    // The job completes the two-sided document that waits for its backs.
    void completing(int job);
    void pageKept(int job, PageCopy copy);
    void pageSkipped(int job);
    // The job's file is complete and reported: the pages it holds.
    std::vector<Named> fileSaved(int job, const std::filesystem::path& file);
    // The job's next file could not be saved: its pages are dropped.
    void fileFailed(int job);
    // The job's scan is over; its document may wait for the backs.
    void scanEnded(int job, bool documentWaits);

    int skipped() const { return skipped_; }
    // The pages read and still waiting for their file.
    qsizetype waitingBytes() const;

private:
    struct Pages {
        std::vector<int> jobs;
        Into into;
        // As read: for a two-sided stack, the fronts kept, then the backs kept.
        std::vector<PageCopy> read;
        // Per sheet of each pass, whether its side was kept.
        std::vector<bool> frontsKept;
        std::vector<bool> backsKept;
        int backsJob = 0;
    };
    Pages* readingInto(int job);
    std::list<Pages>::iterator savedFrom(int job);
    Pages* waitingForBacks();

    std::list<Pages> pages_;
    int skipped_ = 0;
};

}
