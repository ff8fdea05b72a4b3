#include "pages/DocumentEncoder.h"

#include "pages/codecs/PageEncoder.h"
#include "pages/pdf/PdfEncoder.h"
#include "pages/codecs/TiffEncoder.h"

#include <type_traits>
#include <utility>

namespace {

// What the document's writer holds besides the writer itself: where its
// bytes went wrong, and whether the file is beyond saving.
template <class Writer>
struct DocumentState {
    Writer* writer = nullptr;
    int outputError = 0;
    bool broken = false;
};

// One page of the document, as the page encoder sees a writer: beginning and
// ending it are the document's, and its bytes go to the document's sink.
template <class Writer>
class PageOf {
public:
    static constexpr bool kTakesUnknownHeight = takesUnknownHeight<Writer>;

    template <class Sink>
    PageOf(Sink&&, DocumentState<Writer>* document) : document_(*document) {}

    bool begin(const ImageLayout& layout) { return document_.writer->begin(layout); }
    bool writeLine(const std::uint8_t* line) { return document_.writer->writeLine(line); }
    bool endImage()
        requires requires(Writer writer) { writer.endImage(); }
    {
        if (document_.writer->endImage())
            return true;
        document_.broken = true;
        return false;
    }
    bool end()
    {
        // A page that failed while being closed may have left half a
        // directory or index entry: the file cannot be trusted after that.
        if (document_.writer->end())
            return true;
        document_.broken = true;
        return false;
    }
    int errorNumber() const
    {
        if (document_.outputError)
            return document_.outputError;
        if constexpr (requires { document_.writer->errorNumber(); })
            return document_.writer->errorNumber();
        return 0;
    }

private:
    DocumentState<Writer>& document_;
};

template <class Writer>
class DocumentEncoderOf final : public DocumentEncoder {
public:
    template <class... WriterOptions>
    DocumentEncoderOf(ImageFormat format, int fd, WriterOptions... options)
        : format_(format),
          fd_(fd),
          base_(::lseek(fd, 0, SEEK_CUR)),
          writer_([this](const std::uint8_t* data, std::size_t size) {
              return writeAll(fd_, data, size, state_.outputError);
          }, options...)
    {
        state_.writer = &writer_;
        if (base_ < 0)
            base_ = 0;
    }

    ImageEncoder& beginPage(const ImageLayout& layout) override
    {
        dropOpenPage();
        // A dropped page may have taken the writer's state with it: the
        // document takes no page after one.
        page_ = std::make_unique<PageEncoder<PageOf<Writer>>>(fd_, layout, !dropped_ && encodable(format_, layout),
                                                              &state_);
        return *page_;
    }

    bool finish(const std::vector<std::size_t>& readingOrder) override
    {
        dropOpenPage();
        page_.reset();
        if (state_.broken || writer_.pages() == 0) {
            error_ = state_.outputError ? state_.outputError : EIO;
            return false;
        }
        bool closed = false;
        if constexpr (std::is_same_v<Writer, PdfWriter>)
            closed = writer_.close(readingOrder);
        else
            closed = writer_.close();
        if (!closed) {
            int writerError = 0;
            if constexpr (requires { writer_.errorNumber(); })
                writerError = writer_.errorNumber();
            error_ = state_.outputError ? state_.outputError : writerError ? writerError : EIO;
            return false;
        }
        return true;
    }

    int pagesEnded() const override { return writer_.pages(); }

    bool skipPage() override
    {
        if constexpr (!std::is_same_v<Writer, PdfWriter>) {
            return false;
        } else {
            // A page whose height came only at its end is not in the writer yet.
            if (state_.broken || !writer_.pageOpen())
                return false;
            const off_t kept = base_ + static_cast<off_t>(writer_.dropPage());
            if (::ftruncate(fd_, kept) != 0 || ::lseek(fd_, kept, SEEK_SET) != kept) {
                state_.outputError = errno;
                state_.broken = true;
            }
            return true;
        }
    }

    bool pageText(const RecognizedPage* text, const PageTurn& turn = {}) override
    {
        if constexpr (requires { writer_.endPage(text, turn); }) {
            if (state_.broken)
                return false;
            if (!writer_.endPage(text, turn)) {
                state_.broken = true;
                error_ = state_.outputError ? state_.outputError : EIO;
                return false;
            }
        }
        return !state_.broken;
    }

private:
    void dropOpenPage()
    {
        if (!writer_.pageOpen())
            return;
        dropped_ = true;
        const off_t kept = base_ + static_cast<off_t>(writer_.dropPage());
        if (::ftruncate(fd_, kept) != 0 || ::lseek(fd_, kept, SEEK_SET) != kept) {
            state_.outputError = errno;
            state_.broken = true;
        }
    }

    ImageFormat format_;
    int fd_;
    off_t base_;
    DocumentState<Writer> state_;
    Writer writer_;
    std::unique_ptr<ImageEncoder> page_;
    bool dropped_ = false;
};

}  // namespace

std::unique_ptr<DocumentEncoder> makeDocumentEncoder(ImageFormat format, int fd, int jpegQuality, PageHolder holder)
{
    switch (format) {
    case ImageFormat::Pdf:
        return std::make_unique<DocumentEncoderOf<PdfWriter>>(format, fd, jpegQuality, ItemCut{}, std::move(holder));
    case ImageFormat::Tiff:
        return std::make_unique<DocumentEncoderOf<TiffWriter>>(format, fd, fd);
    case ImageFormat::Png:
    case ImageFormat::Jpeg:
        break;
    }
    return nullptr;
}
