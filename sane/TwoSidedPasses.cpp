#include "sane/TwoSidedPasses.h"

#include "scan/FormatChoice.h"
#include "scan/ScanErrors.h"

namespace sane {

namespace {

bool readsTwoSides(const ScanRequest& request)
{
    return request.sides != ScanRequest::Sides::One
        && twoSidedDocumentFor(request.format, request.batch, request.oneFile);
}

}

PageOutput* TwoSidedPasses::continueWith(const ScanRequest& request)
{
    if (!readsTwoSides(request) || request.sides != ScanRequest::Sides::Backs || !document_ || document_->ended())
        return nullptr;
    document_->startBacks();
    return document_.get();
}

PageOutput* TwoSidedPasses::startWith(const ScanRequest& request, TextStage* stage, const LaterPageEvents& later)
{
    if (!readsTwoSides(request))
        return nullptr;
    document_ = std::make_unique<TwoSidedDocument>(request, stage, later);
    return document_.get();
}

TwoSidedPasses::PassEnd TwoSidedPasses::passEnded(ScanOutcome outcome)
{
    PassEnd end;
    if (!document_)
        return end;
    if (!document_->ended()) {
        end.backsAwaited = true;
        return end;
    }
    // A stop of the person's own or a failure of the device is told as it is;
    // a pass that ran to the end and read another number of sheets is told here.
    if (document_->readingBacks() && outcome == ScanOutcome::FeederEmpty
        && document_->backSheets() != document_->frontSheets())
        end.error = twoSidedMismatchError(document_->frontSheets(), document_->backSheets());
    document_.reset();
    return end;
}

TwoSidedPasses::Completion TwoSidedPasses::complete()
{
    Completion completion;
    if (!document_)
        return completion;
    const std::unique_ptr<TwoSidedDocument> document = std::move(document_);
    if (document->ended())
        return completion;
    const bool saved = document->endRun(completion.file);
    if (!saved)
        completion.error = folderError(document->errorNumber(), document->request().folder);
    return completion;
}

}
