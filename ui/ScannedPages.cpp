#include "ui/ScannedPages.h"

#include "scan/TwoSidedOrder.h"

#include <QCoreApplication>

#include <algorithm>
#include <utility>

namespace ui {

namespace {

bool holds(const std::vector<int>& jobs, int job)
{
    return std::find(jobs.begin(), jobs.end(), job) != jobs.end();
}

QString fileName(const std::filesystem::path& file)
{
    return QString::fromStdString(file.filename().string());
}

}

void ScannedPages::scanBegun(int job, Into into)
{
    if (into == Into::Backs) {
        if (Pages* document = waitingForBacks()) {
            document->jobs.push_back(job);
            document->backsJob = job;
            return;
        }
        // The fronts' document was completed meanwhile: the scanner begins another.
        into = Into::Fronts;
    }
    // A document still waiting is completed by the next job, should the
    // window not have asked for it first.
    if (Pages* document = waitingForBacks())
        document->jobs.push_back(job);
    pages_.push_back({{job}, into, {}, {}, {}, 0});
}

void ScannedPages::completing(int job)
{
    if (Pages* document = waitingForBacks())
        document->jobs.push_back(job);
}

ScannedPages::Pages* ScannedPages::waitingForBacks()
{
    for (Pages& pages : pages_)
        if (pages.into == Into::Fronts)
            return &pages;
    return nullptr;
}

ScannedPages::Pages* ScannedPages::readingInto(int job)
{
    // The job's own pages go to the newest: an older one holds it only to be completed by it.
    for (auto it = pages_.rbegin(); it != pages_.rend(); ++it)
        if (holds(it->jobs, job))
            return &*it;
    return nullptr;
}

std::list<ScannedPages::Pages>::iterator ScannedPages::savedFrom(int job)
{
    return std::find_if(pages_.begin(), pages_.end(), [job](const Pages& pages) { return holds(pages.jobs, job); });
}

void ScannedPages::pageKept(int job, PageCopy copy)
{
    Pages* pages = readingInto(job);
    if (!pages)
        return;
    if (pages->into == Into::Fronts)
        (pages->backsJob == job ? pages->backsKept : pages->frontsKept).push_back(true);
    pages->read.push_back(std::move(copy));
}

void ScannedPages::pageSkipped(int job)
{
    Pages* pages = readingInto(job);
    if (!pages)
        return;
    ++skipped_;
    if (pages->into == Into::Fronts)
        (pages->backsJob == job ? pages->backsKept : pages->frontsKept).push_back(false);
}

std::vector<ScannedPages::Named> ScannedPages::fileSaved(int job, const std::filesystem::path& file)
{
    std::vector<Named> named;
    const QString name = fileName(file);
    const auto found = savedFrom(job);
    if (found == pages_.end())
        return {{name, {}}};
    Pages& pages = *found;
    if (pages.into == Into::Files) {
        if (pages.read.empty())
            return {{name, {}}};
        named.push_back({name, std::move(pages.read.front())});
        pages.read.erase(pages.read.begin());
        return named;
    }
    std::vector<std::size_t> order(pages.read.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    if (pages.into == Into::Fronts) {
        const std::vector<std::size_t> reading = twoSidedReadingOrder(pages.frontsKept, pages.backsKept);
        if (reading.size() == order.size())
            order = reading;
    }
    if (order.empty())
        named.push_back({name, {}});
    for (std::size_t i = 0; i < order.size(); ++i)
        named.push_back({QCoreApplication::translate("ui::ScannedPages", "%1, page %2")
                             .arg(name, QString::number(i + 1)),
                         std::move(pages.read[order[i]])});
    pages_.erase(found);
    return named;
}

void ScannedPages::fileFailed(int job)
{
    const auto found = savedFrom(job);
    if (found == pages_.end())
        return;
    if (found->into == Into::Files && !found->read.empty()) {
        found->read.erase(found->read.begin());
        return;
    }
    if (found->into != Into::Files)
        pages_.erase(found);
}

void ScannedPages::scanEnded(int job, bool documentWaits)
{
    // What has nothing left to name: no file will come for it.
    pages_.remove_if([&](const Pages& pages) {
        return pages.jobs.front() == job && pages.read.empty() && !(pages.into == Into::Fronts && documentWaits);
    });
}

qsizetype ScannedPages::waitingBytes() const
{
    qsizetype bytes = 0;
    for (const Pages& pages : pages_)
        for (const PageCopy& copy : pages.read)
            bytes += copy.bytes();
    return bytes;
}

}
