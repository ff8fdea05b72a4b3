#pragma once
#include "scan/FormatChoice.h"
#include "pages/codecs/ImageEncoder.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>
#include <vector>

// The line-by-line page encoding that every format writer shares. A writer
// has begin(layout), writeLine(line) and end(); one that holds a whole file
// of pages also has close(), which completes the file after the last page.

// JPEG takes any depth it can be handed, even colour line art, when forced.
inline bool encodable(ImageFormat format, const ImageLayout& layout)
{
    return (layout.depth == 1 || layout.depth == 8 || layout.depth == 16)
        && (format == ImageFormat::Jpeg || losslessFormatsHold(layout)) && layout.pixelsPerLine > 0
        && layout.bytesPerLine >= 0 && static_cast<std::size_t>(layout.bytesPerLine) >= layout.packedBytesPerLine()
        && (layout.lines > 0 || layout.lines == -1);
}

inline bool writeAll(int fd, const std::uint8_t* data, std::size_t size, int& error)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        if (written == 0) {
            error = EIO;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Writers that learn the height only at the end need no spool.
template <class Writer>
constexpr bool takesUnknownHeight = requires { requires Writer::kTakesUnknownHeight; };

// Takes lines as the scanner sends them and feeds a format writer, which
// mostly needs the page height before the first line. A page of unknown
// height is then held in an unnamed temporary file until it ends, so memory
// stays one line.
template <class Writer>
class PageEncoder final : public ImageEncoder {
public:
    template <class... WriterOptions>
    PageEncoder(int fd, const ImageLayout& layout, bool layoutEncodable, WriterOptions... options)
        : fd_(fd),
          layout_(layout),
          writer_([this](const std::uint8_t* data, std::size_t size) { return writeAll(fd_, data, size, outputError_); },
                  options...)
    {
        if (!layoutEncodable) {
            error_ = EINVAL;
        } else if (layout_.lines == -1 && !takesUnknownHeight<Writer>) {
            spool_ = std::tmpfile();
            if (!spool_)
                error_ = errno ? errno : EIO;
        } else if (!writer_.begin(layout_)) {
            fail();
        }
    }

    ~PageEncoder() override
    {
        if (spool_)
            std::fclose(spool_);
    }

    bool writeLine(const std::uint8_t* line) override
    {
        if (error_ != 0)
            return false;
        if (finished_ || (layout_.lines != -1 && lines_ >= layout_.lines)) {
            error_ = EOVERFLOW;  // more lines than the page has: the scan went wrong somewhere
            return false;
        }
        if (spool_) {
            if (std::fwrite(line, 1, layout_.packedBytesPerLine(), spool_) != layout_.packedBytesPerLine()) {
                error_ = errno ? errno : EIO;
                return false;
            }
        } else if (!writer_.writeLine(line)) {
            fail();
            return false;
        }
        ++lines_;
        return true;
    }

    bool finish() override { return complete(false); }

    bool finishImage() override
    {
        if constexpr (requires { writer_.endImage(); })
            return complete(true);
        else
            return complete(false);
    }

    bool giveText(const RecognizedPage* text, const PageTurn& turn = {}) override
    {
        if constexpr (requires { writer_.endPage(text, turn); writer_.close(); }) {
            if (error_ != 0 || !waiting_) {
                error_ = error_ ? error_ : EINVAL;
                return false;
            }
            waiting_ = false;
            if (!writer_.endPage(text, turn) || !writer_.close()) {
                fail();
                return false;
            }
        }
        return error_ == 0;
    }

private:
    bool complete(bool imageOnly)
    {
        imageOnly_ = imageOnly;
        if (error_ != 0)
            return false;
        if (finished_) {
            error_ = EINVAL;
            return false;
        }
        finished_ = true;
        if (spool_)
            return encodeSpool();
        if (lines_ == 0 || lines_ < layout_.lines) {
            error_ = EIO;  // the scan was cut short: the page is incomplete
            return false;
        }
        if (!endWriter()) {
            fail();
            return false;
        }
        return true;
    }

    bool encodeSpool()
    {
        if (lines_ == 0) {
            error_ = EIO;
            return false;
        }
        if (std::fflush(spool_) != 0 || std::fseek(spool_, 0, SEEK_SET) != 0) {
            error_ = errno ? errno : EIO;
            return false;
        }
        ImageLayout complete = layout_;
        complete.lines = lines_;
        complete.bytesPerLine = static_cast<int>(layout_.packedBytesPerLine());
        if (!writer_.begin(complete)) {
            fail();
            return false;
        }
        std::vector<std::uint8_t> line(layout_.packedBytesPerLine());
        for (int i = 0; i < lines_; ++i) {
            if (std::fread(line.data(), 1, line.size(), spool_) != line.size()) {
                error_ = EIO;
                return false;
            }
            if (!writer_.writeLine(line.data())) {
                fail();
                return false;
            }
        }
        if (!endWriter()) {
            fail();
            return false;
        }
        return true;
    }

    // A page of its own: a file that could hold more pages is complete with
    // this one, unless the page waits for its text.
    bool endWriter()
    {
        if constexpr (requires { writer_.endImage(); }) {
            if (imageOnly_) {
                waiting_ = true;
                return writer_.endImage();
            }
        }
        if constexpr (requires { writer_.close(); })
            return writer_.end() && writer_.close();
        else
            return writer_.end();
    }

    void fail()
    {
        int writerError = 0;
        if constexpr (requires { writer_.errorNumber(); })
            writerError = writer_.errorNumber();
        error_ = outputError_ != 0 ? outputError_ : writerError != 0 ? writerError : EIO;
    }

    int fd_;
    ImageLayout layout_;
    int outputError_ = 0;
    Writer writer_;
    std::FILE* spool_ = nullptr;
    bool finished_ = false;
    bool imageOnly_ = false;
    bool waiting_ = false;
};
