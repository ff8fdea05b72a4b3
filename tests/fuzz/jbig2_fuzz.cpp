// Codes a mask shaped by the input (its width, height and bits, rows often
// repeated so that typical prediction has work, the bits past the width
// random) as JBIG2 in either form, alone or placed as a region of a larger
// white page, and has jbig2dec read it back: every pixel must be the page's. With jbig2dec's library the decoder runs in the
// fuzzer; without it, the jbig2dec program reads each input of the
// regression run, when KORVI_JBIG2DEC names it.
#include "fuzz_input.h"
#include "pages/codecs/Jbig2Encoder.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef KORVI_JBIG2DEC_LIBRARY
#include <jbig2.h>
#else
#include <unistd.h>
#endif

namespace {

[[noreturn]] void fail(const std::string& why)
{
    std::fprintf(stderr, "%s\n", why.c_str());
    std::abort();
}

struct Mask {
    int width = 0;
    int height = 0;
    std::size_t bytesPerLine = 0;
    std::vector<std::uint8_t> bits;

    bool ink(int x, int y) const { return (bits[std::size_t(y) * bytesPerLine + std::size_t(x / 8)] >> (7 - x % 8)) & 1; }
};

// Rows of the decoded page, one bit a pixel, most significant first, set for ink.
void expectSame(const Mask& mask, std::uint32_t width, std::uint32_t height, std::size_t stride,
                const std::uint8_t* rows)
{
    if (width != std::uint32_t(mask.width) || height != std::uint32_t(mask.height))
        fail("decoded " + std::to_string(width) + " x " + std::to_string(height) + ", coded "
             + std::to_string(mask.width) + " x " + std::to_string(mask.height));
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x)
            if (((rows[std::size_t(y) * stride + std::size_t(x / 8)] >> (7 - x % 8)) & 1) != int(mask.ink(x, y)))
                fail("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") differs");
}

#ifdef KORVI_JBIG2DEC_LIBRARY
void onDecoderMessage(void*, const char* message, Jbig2Severity severity, uint32_t)
{
    if (severity == JBIG2_SEVERITY_FATAL)
        fail(std::string("jbig2dec: ") + message);
}

void decode(const std::string& coded, bool embedded, const Mask& mask)
{
    Jbig2Ctx* context = jbig2_ctx_new(nullptr, embedded ? JBIG2_OPTIONS_EMBEDDED : Jbig2Options(0), nullptr,
                                      onDecoderMessage, nullptr);
    if (!context)
        fail("jbig2dec has no context");
    if (jbig2_data_in(context, reinterpret_cast<const unsigned char*>(coded.data()), coded.size()) < 0)
        fail("jbig2dec refused the data");
    // The embedded form has no end of page; a file's page is complete already.
    if (embedded && jbig2_complete_page(context) < 0)
        fail("jbig2dec could not complete the page");
    Jbig2Image* page = jbig2_page_out(context);
    if (!page)
        fail("jbig2dec gave no page");
    expectSame(mask, page->width, page->height, page->stride, page->data);
    jbig2_release_page(context, page);
    jbig2_ctx_free(context);
}
#else
void decode(const std::string& coded, bool embedded, const Mask& mask)
{
    const char* program = std::getenv("KORVI_JBIG2DEC");
    if (!program)
        return;
    char name[] = "/tmp/jbig2-fuzz-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0 || ::write(fd, coded.data(), coded.size()) != static_cast<ssize_t>(coded.size()))
        fail("cannot write the coded page");
    ::close(fd);
    const std::string command = std::string(program) + (embedded ? " -e" : "") + " -q -t pbm -o - " + name;
    std::string pbm;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
            pbm.append(buffer, got);
        ::pclose(pipe);
    }
    ::unlink(name);
    unsigned width = 0, height = 0;
    int header = 0;
    if (std::sscanf(pbm.c_str(), "P4 %u %u%n", &width, &height, &header) != 2 || std::size_t(header) + 1 > pbm.size())
        fail("jbig2dec gave no page");
    const std::size_t stride = (width + 7) / 8;
    if (pbm.size() < std::size_t(header) + 1 + stride * height)
        fail("jbig2dec's page is short");
    expectSame(mask, width, height, stride, reinterpret_cast<const std::uint8_t*>(pbm.data()) + header + 1);
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    const std::uint8_t flags = input.byte();
    const bool embedded = flags & 1;
    const bool heightUnknown = flags & 2;
    Mask mask;
    mask.width = 1 + input.u16() % 1200;
    mask.height = 1 + input.byte() % 128;
    mask.bytesPerLine = (std::size_t(mask.width) + 7) / 8;
    mask.bits.resize(mask.bytesPerLine * std::size_t(mask.height));

    // Placed: white margins round the mask, which is then a region of the page.
    const bool placed = (flags & 4) && !heightUnknown;
    const int left = placed ? input.byte() % 64 : 0;
    const int top = placed ? input.byte() % 32 : 0;
    const int right = placed ? input.byte() % 64 : 0;
    const int bottom = placed ? input.byte() % 32 : 0;
    ImageLayout layout;
    layout.depth = 1;
    layout.pixelsPerLine = left + mask.width + right;
    layout.bytesPerLine = (layout.pixelsPerLine + 7) / 8;
    layout.lines = heightUnknown ? -1 : top + mask.height + bottom;
    layout.resolutionDpi = 300;
    std::string coded;
    Jbig2Writer writer(
        [&coded](const std::uint8_t* bytes, std::size_t count) {
            coded.append(reinterpret_cast<const char*>(bytes), count);
            return true;
        },
        embedded ? Jbig2Writer::Form::Embedded : Jbig2Writer::Form::File);
    if (!(placed ? writer.begin(layout, {left, top, mask.width, mask.height}) : writer.begin(layout)))
        fail("begin");
    // Each row: the one above again, or its bytes from the input, the bits
    // past the width as they come (the coder must not read them).
    std::vector<std::uint8_t> line(mask.bytesPerLine);
    for (int y = 0; y < mask.height; ++y) {
        if (y == 0 || input.byte() % 3 != 0)
            for (std::uint8_t& byte : line)
                byte = input.byte();
        if (!writer.writeLine(line.data()))
            fail("writeLine");
        std::uint8_t* row = mask.bits.data() + std::size_t(y) * mask.bytesPerLine;
        std::copy(line.begin(), line.end(), row);
        if (mask.width % 8 != 0)
            row[mask.bytesPerLine - 1] &= static_cast<std::uint8_t>(0xFF00 >> (mask.width % 8));
    }
    if (!writer.end())
        fail("end");
    if (!placed) {
        decode(coded, embedded, mask);
        return 0;
    }
    Mask page;
    page.width = layout.pixelsPerLine;
    page.height = layout.lines;
    page.bytesPerLine = std::size_t(layout.bytesPerLine);
    page.bits.assign(page.bytesPerLine * std::size_t(page.height), 0);
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x)
            if (mask.ink(x, y))
                page.bits[std::size_t(top + y) * page.bytesPerLine + std::size_t((left + x) / 8)]
                    |= std::uint8_t(0x80 >> ((left + x) % 8));
    decode(coded, embedded, page);
    return 0;
}
