#include "pages/PageOutput.h"

#include "pages/DocumentEncoder.h"
#include "pages/OutputFile.h"
#include "pages/PagesWithText.h"
#include "scan/FormatChoice.h"

#include <utility>

namespace {

class SeparateFiles final : public PageOutput {
public:
    explicit SeparateFiles(const ScanRequest& request) : request_(request) {}

    bool preparePage() override
    {
        // create() first discards whatever the previous page left unpublished, so a failed page
        // needs no cleanup of its own.
        if (file_.create(request_.folder))
            return true;
        error_ = file_.errorNumber();
        return false;
    }

    ImageEncoder& beginPage(const ImageLayout& layout) override
    {
        format_ = formatForPage(request_.format, layout);
        encoder_ = makeImageEncoder(format_, file_.fd(), layout, request_.jpegQuality, cut_);
        return *encoder_;
    }

    bool endPage(std::filesystem::path& published) override
    {
        published = file_.publish(request_.documentName, extensionFor(format_));
        error_ = file_.errorNumber();
        return !published.empty();
    }

    bool skipPage() override
    {
        encoder_.reset();
        file_.discard();
        return true;
    }

    bool endRun(std::filesystem::path& published) override
    {
        published.clear();
        encoder_.reset();
        // Finished pages were published one by one, so at most an unfinished one is left to drop.
        file_.discard();
        return true;
    }

    void startWriteback() override { file_.startWriteback(); }

private:
    const ScanRequest& request_;
    OutputFile file_;
    ImageFormat format_ = ImageFormat::Png;
    std::unique_ptr<ImageEncoder> encoder_;
};

class OneDocument final : public PageOutput {
public:
    explicit OneDocument(const ScanRequest& request) : request_(request) {}

    bool preparePage() override
    {
        // Later pages go on in the document opened for the first.
        if (document_)
            return true;
        if (!file_.create(request_.folder)) {
            error_ = file_.errorNumber();
            return false;
        }
        document_ = makeDocumentEncoder(request_.format, file_.fd(), request_.jpegQuality);
        return true;
    }

    // Needs a preparePage() that succeeded, since document_ is null before that.
    ImageEncoder& beginPage(const ImageLayout& layout) override { return document_->beginPage(layout); }

    bool endPage(std::filesystem::path& published) override
    {
        published.clear();
        return true;
    }

    bool skipPage() override { return document_->skipPage(); }

    bool endRun(std::filesystem::path& published) override
    {
        published.clear();
        if (!document_ || document_->pagesEnded() == 0) {
            file_.discard();
            return true;
        }
        if (!document_->finish(readingOrder_)) {
            error_ = document_->errorNumber();
            file_.discard();
            return false;
        }
        published = file_.publish(request_.documentName, extensionFor(request_.format));
        error_ = file_.errorNumber();
        return !published.empty();
    }

    void startWriteback() override { file_.startWriteback(); }
    void setReadingOrder(std::vector<std::size_t> order) override { readingOrder_ = std::move(order); }

private:
    const ScanRequest& request_;
    OutputFile file_;
    std::unique_ptr<DocumentEncoder> document_;
    std::vector<std::size_t> readingOrder_;
};

}  // namespace

std::unique_ptr<PageOutput> makePageOutput(const ScanRequest& request, TextStage* stage, LaterPageEvents later)
{
    const bool madeAfterLastLine = !request.textLanguages.empty() || request.straighten || !request.onePicturePages;
    if (stage && madeAfterLastLine && request.format == ImageFormat::Pdf)
        return makePagesWithText(request, *stage, std::move(later));
    if (oneFileForBatch(request.format, request.batch, request.oneFile))
        return std::make_unique<OneDocument>(request);
    return std::make_unique<SeparateFiles>(request);
}
