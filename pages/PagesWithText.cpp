#include "pages/PagesWithText.h"

#include "pages/DocumentEncoder.h"
#include "pages/OutputFile.h"
#include "pages/layers/HeldPage.h"
#include "pages/text/RecognitionImage.h"
#include "pages/text/TextStage.h"
#include "scan/FormatChoice.h"

#include <cerrno>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace {

// Hands each line to the page's encoder and, where its text is read or its
// turn measured, to its grey copy. A page in a document shares the document's writer with the stage, which gives it the
// text of earlier pages: those writes take the document's lock. The copy is
// made outside it.
class ReadingEncoder final : public ImageEncoder {
public:
    ReadingEncoder(ImageEncoder& page, const ImageLayout& layout, bool greyCopy, std::mutex* document)
        : page_(page), document_(document)
    {
        if (greyCopy)
            grey_.emplace(layout);
    }

    bool writeLine(const std::uint8_t* line) override
    {
        if (grey_ && grey_->valid())
            grey_->addLine(line);
        return track(locked([&] { return page_.writeLine(line); }));
    }

    // The image only: the page then waits for its text.
    bool finish() override { return track(locked([&] { return page_.finishImage(); })); }

    GreyImage takeGrey() { return grey_ && grey_->valid() ? grey_->finish() : GreyImage{}; }

private:
    template <class Call>
    bool locked(Call call)
    {
        if (!document_)
            return call();
        std::lock_guard lock(*document_);
        return call();
    }
    bool track(bool ok)
    {
        lines_ = page_.linesWritten();
        error_ = page_.errorNumber();
        return ok;
    }

    ImageEncoder& page_;
    std::optional<RecognitionImage> grey_;
    std::mutex* document_;
};

struct Naming {
    std::string stem;
    std::string extension;
};

// What the stage gave a page: its text where text was asked for and read,
// and the turn that makes it read as printed where that was measured.
struct PageFinish {
    const RecognizedPage* text = nullptr;
    PageTurn turn;
};

PageFinish finishOf(const RecognitionResult& result, bool textAsked, const LaterPageEvents& later, int page)
{
    // Given up on purpose (the person would not wait): nothing to tell. A
    // turn that could not be measured leaves the page as scanned, unsaid.
    if (textAsked && !result.ok() && result.failure != RecognitionFailure::Cancelled && later.textMissing)
        later.textMissing(page);
    if (!result.ok())
        return {};
    return {textAsked ? &result.page : nullptr, result.turn};
}

void publishOrDrop(OutputFile& file, bool complete, int encoderError, const Naming& naming,
                   const LaterPageEvents& later)
{
    std::filesystem::path published;
    if (complete)
        published = file.publish(naming.stem, naming.extension);
    if (!published.empty()) {
        later.saved(published);
        return;
    }
    const int error = !complete ? encoderError : file.errorNumber();
    file.discard();
    later.failed(error ? error : EIO);
}

bool greyCopyFor(const ScanRequest& request)
{
    return !request.textLanguages.empty() || request.straighten;
}

// Each page the writer holds for its layers lands here, on the scanner's
// thread as its image ends, and goes with the page to the stage.
PageHolder holderInto(std::shared_ptr<HeldPage>& slot, const ScanRequest& request)
{
    if (request.onePicturePages)
        return {};
    return [&slot](std::shared_ptr<HeldPage> held) { slot = std::move(held); };
}

// The page just read, for the stage: its grey copy, what is asked of it, its
// rows held for its layers, and the news that the engine starts on it. `done`
// completes it.
TextPage pageFor(ReadingEncoder& reading, const ScanRequest& request, const LaterPageEvents& later, int number,
                 std::shared_ptr<HeldPage> held, std::function<void(const PageFinish&)> done)
{
    TextPage page;
    page.image = reading.takeGrey();
    page.languages = request.textLanguages;
    page.straighten = request.straighten;
    page.beside = held;
    page.reading = [later, number] {
        if (later.reading)
            later.reading(number);
    };
    page.done = [later, number, textAsked = !page.languages.empty(), held = std::move(held),
                 done = std::move(done)](const RecognitionResult& result) {
        // Told before the page's file, which the news goes with.
        if (held && held->failed() && later.layersMissing)
            later.layersMissing(number);
        done(finishOf(result, textAsked, later, number));
    };
    return page;
}

class SeparateFilesWithText final : public PageOutput {
public:
    SeparateFilesWithText(const ScanRequest& request, TextStage& stage, LaterPageEvents later)
        : request_(request),
          stage_(stage),
          later_(std::move(later)),
          naming_{request.documentName, extensionFor(request.format)}
    {
    }

    bool preparePage() override
    {
        if (file_.create(request_.folder))
            return true;
        error_ = file_.errorNumber();
        return false;
    }

    ImageEncoder& beginPage(const ImageLayout& layout) override
    {
        held_.reset();
        encoder_ = makeImageEncoder(request_.format, file_.fd(), layout, request_.jpegQuality, cut_,
                                    holderInto(held_, request_));
        reading_ = std::make_unique<ReadingEncoder>(*encoder_, layout, greyCopyFor(request_), nullptr);
        return *reading_;
    }

    bool endPage(std::filesystem::path& published) override
    {
        published.clear();
        // Destroyed in reverse: the encoder lets go of the file first.
        struct Waiting {
            OutputFile file;
            std::unique_ptr<ImageEncoder> encoder;
        };
        auto waiting = std::make_shared<Waiting>(Waiting{std::move(file_), std::move(encoder_)});
        TextPage page = pageFor(*reading_, request_, later_, ++pages_, std::move(held_),
                                [waiting, later = later_, naming = naming_](const PageFinish& finish) {
                                    const bool complete = waiting->encoder->giveText(finish.text, finish.turn);
                                    publishOrDrop(waiting->file, complete, waiting->encoder->errorNumber(), naming,
                                                  later);
                                });
        reading_.reset();
        stage_.read(std::move(page));
        return true;
    }

    bool skipPage() override
    {
        reading_.reset();
        encoder_.reset();
        file_.discard();
        return true;
    }

    bool endRun(std::filesystem::path& published) override
    {
        published.clear();
        reading_.reset();
        encoder_.reset();
        file_.discard();
        return true;
    }

    void startWriteback() override { file_.startWriteback(); }

private:
    const ScanRequest& request_;
    TextStage& stage_;
    LaterPageEvents later_;
    Naming naming_;
    OutputFile file_;
    std::unique_ptr<ImageEncoder> encoder_;
    std::unique_ptr<ReadingEncoder> reading_;
    std::shared_ptr<HeldPage> held_;
    int pages_ = 0;
};

class OneDocumentWithText final : public PageOutput {
public:
    OneDocumentWithText(const ScanRequest& request, TextStage& stage, LaterPageEvents later)
        : request_(request),
          stage_(stage),
          later_(std::move(later)),
          naming_{request.documentName, extensionFor(request.format)}
    {
    }

    bool preparePage() override
    {
        if (shared_)
            return true;
        auto shared = std::make_shared<Shared>();
        if (!shared->file.create(request_.folder)) {
            error_ = shared->file.errorNumber();
            return false;
        }
        shared->document = makeDocumentEncoder(request_.format, shared->file.fd(), request_.jpegQuality,
                                               holderInto(shared->held, request_));
        shared_ = std::move(shared);
        return true;
    }

    ImageEncoder& beginPage(const ImageLayout& layout) override
    {
        reading_.reset();
        std::unique_lock lock(shared_->mutex);
        shared_->held.reset();
        ImageEncoder& page = shared_->document->beginPage(layout);
        lock.unlock();
        reading_ = std::make_unique<ReadingEncoder>(page, layout, greyCopyFor(request_), &shared_->mutex);
        return *reading_;
    }

    bool endPage(std::filesystem::path& published) override
    {
        published.clear();
        std::shared_ptr<HeldPage> held;
        {
            std::lock_guard lock(shared_->mutex);
            held = std::move(shared_->held);
        }
        TextPage page = pageFor(*reading_, request_, later_, ++pages_, std::move(held),
                                [shared = shared_](const PageFinish& finish) {
            std::lock_guard lock(shared->mutex);
            // A page the document could not take leaves it broken: its
            // completion says so.
            shared->document->pageText(finish.text, finish.turn);
        });
        reading_.reset();
        stage_.read(std::move(page));
        return true;
    }

    bool skipPage() override
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->document->skipPage())
            return false;
        reading_.reset();
        return true;
    }

    bool endRun(std::filesystem::path& published) override
    {
        published.clear();
        reading_.reset();
        if (!shared_)
            return true;
        // After the last page's text: the stage takes pages in order.
        stage_.after([shared = std::move(shared_), later = later_, naming = naming_, order = readingOrder_] {
            std::lock_guard lock(shared->mutex);
            if (shared->document->pagesEnded() == 0) {
                shared->file.discard();
                return;
            }
            const bool complete = shared->document->finish(order);
            publishOrDrop(shared->file, complete, shared->document->errorNumber(), naming, later);
        });
        return true;
    }

    void startWriteback() override
    {
        if (shared_)
            shared_->file.startWriteback();
    }

    void setReadingOrder(std::vector<std::size_t> order) override { readingOrder_ = std::move(order); }

private:
    struct Shared {
        std::mutex mutex;
        OutputFile file;
        std::unique_ptr<DocumentEncoder> document;
        std::shared_ptr<HeldPage> held;  // the page whose image just ended
    };

    const ScanRequest& request_;
    TextStage& stage_;
    LaterPageEvents later_;
    Naming naming_;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<ReadingEncoder> reading_;
    int pages_ = 0;
    std::vector<std::size_t> readingOrder_;
};

}  // namespace

std::unique_ptr<PageOutput> makePagesWithText(const ScanRequest& request, TextStage& stage, LaterPageEvents later)
{
    if (oneFileForBatch(request.format, request.batch, request.oneFile))
        return std::make_unique<OneDocumentWithText>(request, stage, std::move(later));
    return std::make_unique<SeparateFilesWithText>(request, stage, std::move(later));
}
