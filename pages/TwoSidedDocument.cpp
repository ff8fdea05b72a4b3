#include "pages/TwoSidedDocument.h"

#include "scan/TwoSidedOrder.h"

#include <utility>

namespace {

ScanRequest oneDocument(ScanRequest request)
{
    request.batch = true;
    request.oneFile = true;
    return request;
}

}  // namespace

TwoSidedDocument::TwoSidedDocument(const ScanRequest& request, TextStage* stage, LaterPageEvents later)
    : request_(oneDocument(request)), inner_(makePageOutput(request_, stage, std::move(later)))
{
}

bool TwoSidedDocument::endPage(std::filesystem::path& published)
{
    if (!track(inner_->endPage(published)))
        return false;
    pass().push_back(true);
    return true;
}

bool TwoSidedDocument::skipPage()
{
    if (!track(inner_->skipPage()))
        return false;
    pass().push_back(false);
    return true;
}

bool TwoSidedDocument::endRun(std::filesystem::path& published)
{
    ended_ = true;
    inner_->setReadingOrder(twoSidedReadingOrder(fronts_, backs_));
    return track(inner_->endRun(published));
}

bool TwoSidedDocument::staysOpen(ScanOutcome outcome) const
{
    if (ended_)
        return false;
    if (!backsPass_)
        return outcome == ScanOutcome::FeederEmpty && !fronts_.empty();
    return outcome == ScanOutcome::NoDocuments && backs_.empty();
}
