#include "pages/layers/LayeringProtocol.h"

#include "pages/layers/LayeredDrawingCheck.h"
#include "pages/text/RecognitionProtocol.h"

#include <cstring>

namespace lp = layering_protocol;

namespace {

void putU32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void putU64(std::vector<std::uint8_t>& out, std::uint64_t value)
{
    for (int shift = 0; shift < 64; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void putBytes(std::vector<std::uint8_t>& out, const std::string& bytes)
{
    putU32(out, static_cast<std::uint32_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Magic and length before a payload that starts at headerSize.
std::vector<std::uint8_t> withHeader(std::vector<std::uint8_t> answer)
{
    const std::size_t length = answer.size() - lp::answerHeaderSize;
    std::memcpy(answer.data(), lp::answerMagic, 4);
    for (int i = 0; i < 4; ++i)
        answer[4 + std::size_t(i)] = static_cast<std::uint8_t>(length >> (8 * i));
    return answer;
}

// The reader of a payload: every read is bounded by what is left, and a read
// past the end marks the whole payload broken.
class Payload {
public:
    Payload(const std::uint8_t* data, std::size_t size) : data_(data), left_(size) {}
    bool broken() const { return broken_; }
    bool finished() const { return left_ == 0; }
    std::size_t left() const { return left_; }

    std::uint64_t number(int bytes)
    {
        if (!take(std::size_t(bytes)))
            return 0;
        std::uint64_t value = 0;
        for (int i = bytes - 1; i >= 0; --i)
            value = value << 8 | at_[i];
        return value;
    }
    std::string bytes(std::size_t count)
    {
        if (!take(count))
            return {};
        return std::string(reinterpret_cast<const char*>(at_), count);
    }

private:
    bool take(std::size_t count)
    {
        if (broken_ || count > left_) {
            broken_ = true;
            return false;
        }
        at_ = data_;
        data_ += count;
        left_ -= count;
        return true;
    }

    const std::uint8_t* data_;
    const std::uint8_t* at_ = nullptr;
    std::size_t left_;
    bool broken_ = false;
};

std::string cleanedReason(const std::string& reason)
{
    std::string cleaned;
    for (std::size_t i = 0; i < reason.size() && cleaned.size() < lp::maxReasonLength;) {
        std::size_t length = 1;
        while (length <= 4 && !recognition_protocol::cleanText(reason.substr(i, length)))
            ++length;
        if (length > 4 || i + length > reason.size()) {
            cleaned += ' ';
            ++i;
            continue;
        }
        if (cleaned.size() + length > lp::maxReasonLength)
            break;
        cleaned += reason.substr(i, length);
        i += length;
    }
    return cleaned;
}

}  // namespace

std::vector<std::uint8_t> encodeLayeringRefusal(const std::string& reason)
{
    std::vector<std::uint8_t> answer(lp::answerHeaderSize);
    putU32(answer, lp::refusedStatus);
    putBytes(answer, cleanedReason(reason));
    return withHeader(std::move(answer));
}

std::vector<std::uint8_t> encodeLayeringAnswer(const PdfLayeredDrawing& drawing)
{
    if (drawing.images.size() > lp::maxImages)
        return encodeLayeringRefusal("the page has " + std::to_string(drawing.images.size())
                                     + " layers, more than an answer carries");
    if (drawing.content.size() > lp::maxContent)
        return encodeLayeringRefusal("the page's drawing is longer than an answer carries");
    std::size_t size = 4 + 4 + 4 + drawing.content.size() + 3 * 8;
    for (const std::string& image : drawing.images)
        size += 4 + image.size();
    if (size > lp::maxPayload)
        return encodeLayeringRefusal("the page's layers weigh more than an answer carries");

    std::vector<std::uint8_t> answer(lp::answerHeaderSize);
    answer.reserve(lp::answerHeaderSize + size);
    putU32(answer, lp::drawingStatus);
    putU32(answer, static_cast<std::uint32_t>(drawing.images.size()));
    for (const std::string& image : drawing.images)
        putBytes(answer, image);
    putBytes(answer, drawing.content);
    putU64(answer, drawing.backgroundBytes);
    putU64(answer, drawing.maskBytes);
    putU64(answer, drawing.photoBytes);
    return withHeader(std::move(answer));
}

std::optional<std::size_t> lp::decodeAnswerHeader(const std::uint8_t* header, std::string& error)
{
    if (std::memcmp(header, answerMagic, 4) != 0) {
        error = "the layering helper's answer does not begin as one";
        return std::nullopt;
    }
    const std::size_t length = recognition_protocol::readU32(header + 4);
    if (length > maxPayload) {
        error = "the layering helper promised an answer of " + std::to_string(length) + " bytes";
        return std::nullopt;
    }
    return length;
}

lp::DecodedAnswer lp::decodeAnswerPayload(const std::uint8_t* data, std::size_t size)
{
    DecodedAnswer answer;
    const auto garbage = [&](const std::string& why) {
        answer.drawing.reset();
        answer.refused = false;
        answer.reason = "the layering helper's answer is garbage: " + why;
        return answer;
    };
    if (size > maxPayload)
        return garbage("it is longer than an answer may be");
    Payload in(data, size);
    const std::uint64_t status = in.number(4);
    if (in.broken())
        return garbage("it ends before its status");
    if (status == refusedStatus) {
        const std::uint64_t length = in.number(4);
        if (in.broken() || length > maxReasonLength)
            return garbage("its reason is cut short or too long");
        std::string reason = in.bytes(length);
        if (in.broken() || !in.finished())
            return garbage("its reason is not as long as it says");
        if (!recognition_protocol::cleanText(reason))
            return garbage("its reason is not clean UTF-8");
        answer.refused = true;
        answer.reason = std::move(reason);
        return answer;
    }
    if (status != drawingStatus)
        return garbage("status " + std::to_string(status));

    PdfLayeredDrawing drawing;
    const std::uint64_t count = in.number(4);
    if (in.broken() || count > maxImages)
        return garbage("its count of images is missing or beyond " + std::to_string(maxImages));
    std::uint64_t imageBytes = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t length = in.number(4);
        std::string image = in.bytes(std::size_t(length));
        if (in.broken())
            return garbage("image " + std::to_string(i) + " is cut short");
        if (!layered_drawing::plainImageObject(image))
            return garbage("image " + std::to_string(i) + " is not a plain image object");
        imageBytes += length;
        drawing.images.push_back(std::move(image));
    }
    const std::uint64_t contentLength = in.number(4);
    if (in.broken() || contentLength > maxContent)
        return garbage("its content is missing or longer than " + std::to_string(maxContent) + " bytes");
    drawing.content = in.bytes(std::size_t(contentLength));
    const std::uint64_t layerBytes[3] = {in.number(8), in.number(8), in.number(8)};
    if (in.broken())
        return garbage("it ends before its byte counts");
    if (!in.finished())
        return garbage(std::to_string(in.left()) + " bytes follow its end");
    if (!layered_drawing::plainContent(drawing.content, drawing.images.size()))
        return garbage("its content is not a plain drawing of its images");
    // Each count is checked alone first, so that their sum cannot overflow.
    for (std::uint64_t bytes : layerBytes)
        if (bytes > imageBytes)
            return garbage("its layers weigh more than its images");
    if (layerBytes[0] + layerBytes[1] + layerBytes[2] > imageBytes)
        return garbage("its layers weigh more than its images");
    drawing.backgroundBytes = std::size_t(layerBytes[0]);
    drawing.maskBytes = std::size_t(layerBytes[1]);
    drawing.photoBytes = std::size_t(layerBytes[2]);
    answer.drawing = std::move(drawing);
    return answer;
}

lp::DecodedAnswer decodeLayeringAnswer(const std::uint8_t* data, std::size_t size)
{
    lp::DecodedAnswer answer;
    if (size < lp::answerHeaderSize) {
        answer.reason = "the layering helper's answer is garbage: it is shorter than its header";
        return answer;
    }
    const std::optional<std::size_t> length = lp::decodeAnswerHeader(data, answer.reason);
    if (!length)
        return answer;
    if (*length != size - lp::answerHeaderSize) {
        answer.reason = "the layering helper's answer is garbage: its payload is not as long as its header says";
        return answer;
    }
    return lp::decodeAnswerPayload(data + lp::answerHeaderSize, *length);
}
